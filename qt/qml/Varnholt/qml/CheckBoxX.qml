import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// A caption on the left and a check box on the right. The box follows `initial` one way and
// reports every change of its state through `checked`.
RowLayout {
    id: root

    property alias title: label.text
    property bool initial: false
    readonly property bool isChecked: checkbox.checked
    readonly property bool hovered: checkbox.hovered || label.hovered

    signal checked(bool checkValue)

    spacing: 5

    ToolTip.visible: hovered && ToolTip.text !== ""
    ToolTip.timeout: -1
    ToolTip.delay: Application.styleHints.mousePressAndHoldInterval

    Label {
        id: label

        readonly property bool hovered: labelMa.containsMouse

        text: "Slider"
        font: Style.fontDefault
        Layout.alignment: Qt.AlignLeft
        // A caption longer than its row wraps, rather than widening the row and with it every row of
        // the column it stands in.
        Layout.fillWidth: true
        wrapMode: Text.WordWrap

        // For hovering only; it also keeps clicks on the caption from reaching anything.
        MouseArea {
            id: labelMa
            anchors.fill: parent
            hoverEnabled: true
        }
    }

    Item {
        Layout.fillWidth: true
    }

    CheckBox {
        id: checkbox
        Layout.alignment: Qt.AlignRight
        checked: root.initial
        onCheckedChanged: root.checked(checked)
    }
}
