import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The image and light section against the real Misc controller.
Item {
    id: top
    width: 420
    height: 400

    ImageLightMenu {
        id: menu
        width: 400
    }

    SignalSpy {
        id: miscSpy
        target: Misc
    }

    MenuTestCase {
        name: "ImageLightMenu"

        function init() {
            menu.isModel = true
            Misc.evGain = 0
            Misc.contrast = 0.5
            Misc.lightIntensity = 0.5
            Misc.wireframeEnabled = false
            moveAway(top)
        }

        // Gain and contrast serve every kind of media; the scene's lights only models.
        function test_enabledStates_data() {
            return [
                { tag: "a model", isModel: true,
                  states: { gain: "on", contrast: "on", lightIntensity: "on", wireframe: "on" } },
                { tag: "a photo or a video", isModel: false,
                  states: { gain: "on", contrast: "on", lightIntensity: "off", wireframe: "on" } },
            ]
        }

        function test_enabledStates(data) {
            menu.isModel = data.isModel
            compareStates(menu, data.states)
        }

        // A proposal reaches the controller unrounded, from a drag, a double click or the field.
        function test_slidersWriteTheProposal_data() {
            return [
                { tag: "Gain", name: "gain", property: "evGain", from: -2, to: 2, start: 1.3, defaultValue: 0,
                  typed: "5", typedValue: 2, typedText: "2.0ev" },
                { tag: "Contrast", name: "contrast", property: "contrast", from: 0, to: 1, start: 0.9, defaultValue: 0.5,
                  typed: "0.333", typedValue: 0.333, typedText: "0.33" },
                { tag: "Light Intensity", name: "lightIntensity", property: "lightIntensity", from: 0, to: 1, start: 0.1,
                  defaultValue: 0.5, typed: "-1", typedValue: 0, typedText: "0.00" },
            ]
        }

        function test_slidersWriteTheProposal(data) {
            miscSpy.signalName = data.property + "Changed"
            miscSpy.clear()
            const row = control(menu, data.name)
            const position = drag(row, sliderOf(row).width * 0.37)
            fuzzyCompare(Misc[data.property], data.from + (data.to - data.from) * position, 1e-6)
            compare(miscSpy.count, 1)

            Misc[data.property] = data.start
            doubleClick(row)
            compare(Misc[data.property], data.defaultValue)

            typeInto(row, data.typed)
            fuzzyCompare(Misc[data.property], data.typedValue, 1e-6)
            compare(fieldOf(row).text, data.typedText)
        }

        function test_valueFieldFormat_data() {
            return [
                { tag: "gain 0", name: "gain", property: "evGain", value: 0, text: "0.0ev" },
                { tag: "gain -1.25", name: "gain", property: "evGain", value: -1.25, text: "-1.3ev" },
                { tag: "contrast 0.5", name: "contrast", property: "contrast", value: 0.5, text: "0.50" },
                { tag: "light intensity 0.125", name: "lightIntensity", property: "lightIntensity", value: 0.125,
                  text: "0.13" },
            ]
        }

        // Values set elsewhere (the shell restoring a file's sidecar) show at once.
        function test_valueFieldFormat(data) {
            Misc[data.property] = data.value
            const row = control(menu, data.name)
            compare(row.value, data.value)
            compare(fieldOf(row).text, data.text)
        }

        function test_wireframeBoxWritesAndFollows() {
            miscSpy.signalName = "wireframeEnabledChanged"
            miscSpy.clear()
            const box = control(menu, "wireframe")
            clickBox(box)
            verify(Misc.wireframeEnabled)
            compare(miscSpy.count, 1)
            // The shell's W key.
            Misc.wireframeEnabled = false
            verify(!box.isChecked)
            compare(miscSpy.count, 2)
        }

        function test_texts_data() {
            return [
                { tag: "Gain", name: "gain", caption: "Gain:",
                  toolTip: "Adjust brightness of the scene.\nUse negative values to darken the scene.\n"
                           + "Use positive values to brighten the scene.\n" },
                { tag: "Contrast", name: "contrast", caption: "Contrast:", toolTip: "Adjust contrast of the scene.\n" },
                { tag: "Light Intensity", name: "lightIntensity", caption: "Light Intensity:",
                  toolTip: "Adjust brightness of the scene lights.\n" },
                { tag: "Wireframe", name: "wireframe", caption: "Wireframe", toolTip: "Enable WireFrame Rendering. \nW" },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            compare(item.title, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }

        // Disabled for a photo or a video, light intensity still answers the pointer with the reason.
        function test_lightIntensityToolTipSaysItActsOnModelsOnly() {
            menu.isModel = false
            const item = control(menu, "lightIntensity")
            compare(item.ToolTip.text, "Light intensity acts on models only:\nphotos and videos have no scene lights.\n")
            verify(!item.ToolTip.visible)
            mouseMove(item, item.width / 2, item.height / 2)
            tryVerify(() => item.ToolTip.visible)
            moveAway(top)
            tryVerify(() => !item.ToolTip.visible)
        }
    }
}
