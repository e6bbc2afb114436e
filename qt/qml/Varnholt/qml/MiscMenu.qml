import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The analysis section: the convergence-plane preview and the eye frustums, for models only, and
// the render statistics, for every kind of content.
GroupBox {
    id: misc_menu

    property bool isModel: true

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 3
        columnSpacing: 10

        CheckBoxX {
            objectName: "zeroPlane"
            title: "Zero Plane"
            Layout.row: 0
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            initial: Camera.showFocusPlane
            enabled: misc_menu.isModel
            onChecked: checkValue => Camera.showFocusPlane = checkValue
            ToolTip.text: "Shows the focus plane"
        }

        CheckBoxX {
            objectName: "showFrustum"
            title: "Show Frustum"
            Layout.row: 1
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            initial: Misc.frustumViewEnabled
            enabled: misc_menu.isModel
            onChecked: checkValue => Misc.frustumViewEnabled = checkValue
            ToolTip.text: "Display the Camera Frustum Overlay. \nF"
        }

        CheckBoxX {
            objectName: "renderStats"
            title: "GPU Render Stats"
            Layout.row: 2
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            initial: Misc.showRenderStats
            onChecked: checkValue => Misc.showRenderStats = checkValue
            ToolTip.text: "Display the Render Stats Overlay."
        }
    }
}
