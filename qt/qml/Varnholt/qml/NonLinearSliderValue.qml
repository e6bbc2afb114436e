import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The row of SliderValue over an exponential mapping for settings that span orders of magnitude:
// the slider's position 0, 0.5 and 1 give `from`, `mid` and `to`. Values are in display units.
RowLayout {
    id: root

    property alias title: label.text
    property real from: 0
    property real mid: 0
    property real to: 0
    property real value: 0
    property real defaultValue: 0
    property int precision: 2
    property string unit: ""
    readonly property bool hovered: slider.hovered || label.hovered
    readonly property real cA: (from * to - mid * mid) / (from - 2 * mid + to)
    readonly property real cB: (mid - from) * (mid - from) / (from - 2 * mid + to)
    readonly property real cC: 2.0 * Math.log((to - mid) / (mid - from))

    signal moved(real fvalue)

    function fromSliderValue(position: real): real {
        return cA + cB * Math.exp(cC * position)
    }

    function toSliderValue(value: real): real {
        return Math.log((value - cA) / cB) / cC
    }

    function formattedValue(): string {
        return fromSliderValue(slider.value).toFixed(precision) + unit
    }

    ToolTip.visible: hovered && ToolTip.text !== ""
    ToolTip.timeout: -1
    ToolTip.delay: Application.styleHints.mousePressAndHoldInterval

    Label {
        id: label

        readonly property bool hovered: labelMa.containsMouse

        text: "Slider"
        font: Style.fontDefault
        Layout.alignment: Qt.AlignLeft
        enabled: root.enabled

        MouseArea {
            id: labelMa
            anchors.fill: parent
            hoverEnabled: true
        }
    }

    CustomSlider {
        id: slider
        objectName: "slider"
        from: 0
        to: 1
        value: root.toSliderValue(root.value)
        defaultValue: root.toSliderValue(root.defaultValue)
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignRight
        enabled: root.enabled
        onMoved: proposedValue => root.moved(root.fromSliderValue(proposedValue))
    }

    // Typed values are in display units, as `moved` proposes them.
    ValueField {
        objectName: "valueField"
        Layout.alignment: Qt.AlignRight
        Layout.preferredWidth: 80
        font: Style.fontDefault
        enabled: root.enabled
        from: root.from
        to: root.to
        value: root.value
        shownText: root.formattedValue()
        onProposed: proposedValue => root.moved(proposedValue)
    }
}
