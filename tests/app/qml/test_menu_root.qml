import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Varnholt

// A menu root for the shell's tests: it uses the eight singletons, holds a text field that takes the
// keyboard focus, a value row of the menu on the gain, and a button that shows which Quick Controls
// style and variant the engine got.
Item {
    width: 300
    height: 600

    property var singletons: [Scene, Camera, Cursor, Misc, SpaceMouse, Video, MenuPane, Style]
    property alias probe: probe
    property alias field: field
    property alias valueRow: valueRow
    // 32 in Material's dense variant, 48 in the normal one.
    property real buttonHeight: probe.Material.buttonHeight

    Column {
        anchors.fill: parent
        TextField {
            id: field
            width: parent.width
            focus: true
        }
        SliderValue {
            id: valueRow
            width: parent.width
            from: -5
            to: 5
            value: Misc.evGain
            onMoved: fvalue => Misc.evGain = fvalue
        }
        Button {
            id: probe
            text: "Probe"
        }
    }
}
