import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// Caption, slider and a value field for a linear setting. Dragging, a double click and a typed
// number all propose a value through `moved`; the value shown is always the one bound to `value`.
RowLayout {
    id: root

    property alias title: label.text
    property alias from: slider.from
    property alias to: slider.to
    property alias value: slider.value
    property alias defaultValue: slider.defaultValue
    property alias fineAdjustmentFactor: slider.fineAdjustmentFactor
    property alias fillSliderBar: slider.fillSliderBar
    property alias background: slider.background
    property bool enableTextField: true
    property int precision: 2
    property string unit: ""
    readonly property bool hovered: slider.hovered || label.hovered

    signal moved(real fvalue)

    function formattedValue(): string {
        return slider.value.toFixed(precision) + unit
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
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignRight
        enabled: root.enabled
        onMoved: proposedValue => root.moved(proposedValue)
    }

    ValueField {
        objectName: "valueField"
        Layout.alignment: Qt.AlignRight
        Layout.preferredWidth: 80
        padding: 0
        font: Style.fontDefault
        enabled: root.enabled
        visible: root.enableTextField
        from: root.from
        to: root.to
        value: root.value
        shownText: root.formattedValue()
        onProposed: proposedValue => root.moved(proposedValue)
    }
}
