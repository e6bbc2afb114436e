import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The image and light section: exposure gain, contrast and light intensity of the open file, and
// wireframe rendering. The values come from Misc, which the shell resets and restores per file.
// Gain and contrast act on every kind of media; light intensity only on models, so it is disabled
// for photos and videos, and its tool tip says why.
GroupBox {
    id: image_settings_menu

    // The open file is a model: enables light intensity.
    property bool isModel: true

    // Multi-line tool tips: every line, the last included, ends with a line break.
    function join(textStrs): string {
        let joined = ""
        for (const line of textStrs)
            joined += line + "\n"
        return joined
    }

    HoverHandler {
        id: sectionHover
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 3

        SliderValue {
            objectName: "gain"
            title: "Gain:"
            Layout.row: 0
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            from: -2
            to: 2
            precision: 1
            unit: "ev"
            value: Misc.evGain
            defaultValue: 0
            onMoved: fvalue => Misc.evGain = fvalue
            ToolTip.text: image_settings_menu.join([
                "Adjust brightness of the scene.",
                "Use negative values to darken the scene.",
                "Use positive values to brighten the scene."])
        }

        SliderValue {
            objectName: "contrast"
            title: "Contrast:"
            Layout.row: 1
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            from: 0.0
            to: 1.0
            precision: 2
            value: Misc.contrast
            defaultValue: 0.5
            onMoved: fvalue => Misc.contrast = fvalue
            ToolTip.text: image_settings_menu.join(["Adjust contrast of the scene."])
        }

        SliderValue {
            id: lightIntensity
            objectName: "lightIntensity"
            title: "Light Intensity:"
            Layout.row: 2
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            from: 0.0
            to: 1.0
            precision: 2
            value: Misc.lightIntensity
            defaultValue: 0.5
            enabled: image_settings_menu.isModel
            onMoved: fvalue => Misc.lightIntensity = fvalue
            // A disabled control takes no hover: the section's own hover tells when the pointer is
            // over it, so that its tool tip can say why it is disabled.
            readonly property bool hoveredWhileDisabled: !enabled && sectionHover.hovered
                    && contains(mapFromItem(image_settings_menu, sectionHover.point.position))
            ToolTip.visible: (hovered || hoveredWhileDisabled) && ToolTip.text !== ""
            ToolTip.text: image_settings_menu.isModel
                          ? image_settings_menu.join(["Adjust brightness of the scene lights."])
                          : image_settings_menu.join(["Light intensity acts on models only:",
                                                      "photos and videos have no scene lights."])
        }

        CheckBoxX {
            objectName: "wireframe"
            title: "Wireframe"
            Layout.row: 3
            Layout.column: 0
            Layout.columnSpan: 3
            Layout.fillWidth: true
            initial: Misc.wireframeEnabled
            onChecked: checkValue => Misc.wireframeEnabled = checkValue
            ToolTip.text: "Enable WireFrame Rendering. \nW"
        }
    }
}
