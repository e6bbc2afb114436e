import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// Whether the 3D mouse's driver is there, the tracking switch and the sensitivity. The main menu
// does not place this section, so in the program both settings keep their initial values.
GroupBox {
    id: spaceMouse

    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        // The driver, spacenavd, speaks for whatever device is plugged in.
        Label {
            objectName: "deviceState"
            Layout.fillWidth: true
            font: Style.fontDefault
            wrapMode: Text.WordWrap
            text: SpaceMouse.connected ? "3D mouse driver (spacenavd) connected"
                                       : "No 3D mouse driver: start spacenavd to use a 3D mouse"
        }

        CheckBoxX {
            objectName: "tracking"
            title: "Tracking Camera"
            Layout.fillWidth: true
            initial: SpaceMouse.tracking
            onChecked: checkValue => SpaceMouse.tracking = checkValue
            ToolTip.text: "Tracking Camera is constrained to track scene, otherwise we have a Free Camera"
        }

        SliderValue {
            objectName: "sensitivity"
            title: "Sensitivity:"
            Layout.fillWidth: true
            from: 1
            to: 10
            precision: 0
            unit: ""
            value: SpaceMouse.sensitivity
            defaultValue: SpaceMouse.defaultSensitivity
            onMoved: fvalue => SpaceMouse.sensitivity = fvalue
            ToolTip.text: "Adjust SpaceMouse movement sensitivity"
        }
    }
}
