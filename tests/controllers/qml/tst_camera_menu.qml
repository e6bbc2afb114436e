import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The camera section against the real Camera controller: which controls are usable for which
// content and switches, what each control writes, and what it shows of changes made elsewhere.
Item {
    id: top
    width: 420
    height: 1100

    CameraMenu {
        id: menu
        width: 400
        isModel: Scene.isModel
    }

    // The main menu labels its mouse group with the section's heading label.
    GroupBox {
        id: otherGroup
        y: 1000
        title: "Mouse Settings"
        label: CameraMenu.GroupBoxTitleLabel {}
    }

    SignalSpy {
        id: cameraSpy
        target: Camera
    }

    MenuTestCase {
        name: "CameraMenu"

        function spyOn(signalName) {
            cameraSpy.signalName = signalName
            cameraSpy.clear()
            return cameraSpy
        }

        function setCamera(values) {
            for (const property in values)
                Camera[property] = values[property]
        }

        // Every slider enabled and shown, except the physical dimensions.
        function init() {
            Shell.setIsModel(true)
            setCamera({
                autoFocus: false, separationBasedOnFocusDistance: false, fovByPhysicalDim: false,
                flipped: false, showAutoFocusArea: true, displayMode: Camera.DisplayMode.Stereo,
                eyeDistance: 0.06, focusDistance: 10, popOut: 0, fov: 40,
                separationBasedOnFocusDistanceDivider: 30, screenHeight: 0.4, viewerDistance: 1
            })
            moveAway(top)
        }

        function test_enabledAndVisibleStates_data() {
            return [
                {
                    tag: "model, autofocus, separation mode",
                    isModel: true, autoFocus: true, separation: true, physical: false,
                    states: {
                        fitScene: "on", displayMode: "on", switchEyesGlobal: "on", cameraSeparation: "off",
                        convergenceDistance: "off", popOut: "on", separationMode: "on", divider: "on",
                        autoConvergence: "on", showAutoConvergenceArea: "on", byPhysicalDimension: "on",
                        screenHeight: "off hidden", viewerDistance: "off hidden", fov: "on"
                    }
                },
                {
                    tag: "model, physical dimensions",
                    isModel: true, autoFocus: false, separation: false, physical: true,
                    states: {
                        fitScene: "on", displayMode: "on", switchEyesGlobal: "on", cameraSeparation: "on",
                        convergenceDistance: "on", popOut: "on", separationMode: "on", divider: "on hidden",
                        autoConvergence: "on", showAutoConvergenceArea: "off hidden", byPhysicalDimension: "on",
                        screenHeight: "on", viewerDistance: "on", fov: "off"
                    }
                },
                {
                    tag: "model, autofocus, physical dimensions",
                    isModel: true, autoFocus: true, separation: false, physical: true,
                    states: {
                        fitScene: "on", displayMode: "on", switchEyesGlobal: "on", cameraSeparation: "on",
                        convergenceDistance: "off", popOut: "on", separationMode: "on", divider: "on hidden",
                        autoConvergence: "on", showAutoConvergenceArea: "on", byPhysicalDimension: "on",
                        screenHeight: "on", viewerDistance: "on", fov: "off"
                    }
                },
                {
                    tag: "image, every switch on",
                    isModel: false, autoFocus: true, separation: true, physical: true,
                    states: {
                        fitScene: "off", displayMode: "on", switchEyesGlobal: "on", cameraSeparation: "off",
                        convergenceDistance: "off", popOut: "off", separationMode: "off", divider: "off",
                        autoConvergence: "off", showAutoConvergenceArea: "off hidden", byPhysicalDimension: "off",
                        screenHeight: "off hidden", viewerDistance: "off hidden", fov: "off"
                    }
                },
                {
                    tag: "image, every switch off",
                    isModel: false, autoFocus: false, separation: false, physical: false,
                    states: {
                        fitScene: "off", displayMode: "on", switchEyesGlobal: "on", cameraSeparation: "off",
                        convergenceDistance: "off", popOut: "off", separationMode: "off", divider: "off hidden",
                        autoConvergence: "off", showAutoConvergenceArea: "off hidden", byPhysicalDimension: "off",
                        screenHeight: "off hidden", viewerDistance: "off hidden", fov: "off"
                    }
                },
            ]
        }

        function test_enabledAndVisibleStates(data) {
            Shell.setIsModel(data.isModel)
            setCamera({
                autoFocus: data.autoFocus, separationBasedOnFocusDistance: data.separation,
                fovByPhysicalDim: data.physical
            })
            compareStates(menu, data.states)
        }

        function test_checkBoxesWriteTheirProperty_data() {
            return [
                { tag: "Switch Eyes Global", name: "switchEyesGlobal", property: "flipped" },
                { tag: "separation mode", name: "separationMode", property: "separationBasedOnFocusDistance" },
                { tag: "Auto Convergence", name: "autoConvergence", property: "autoFocus" },
                { tag: "Show Auto Convergence Area", name: "showAutoConvergenceArea", property: "showAutoFocusArea",
                  camera: { autoFocus: true } },
                { tag: "By Physical Dimension", name: "byPhysicalDimension", property: "fovByPhysicalDim" },
            ]
        }

        function test_checkBoxesWriteTheirProperty(data) {
            setCamera(data.camera || {})
            const box = control(menu, data.name)
            const before = Camera[data.property]
            const spy = spyOn(data.property + "Changed")
            clickBox(box)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], !before)
            compare(Camera[data.property], !before)
            compare(box.isChecked, !before)
            clickBox(box)
            compare(spy.count, 2)
            compare(Camera[data.property], before)
        }

        function test_displayModeEntriesWriteTheirValue_data() {
            return [
                { tag: "Mono", held: Camera.DisplayMode.Stereo, index: 1, value: Camera.DisplayMode.Mono },
                { tag: "Left Eye", held: Camera.DisplayMode.Stereo, index: 2, value: Camera.DisplayMode.Left },
                { tag: "Right Eye", held: Camera.DisplayMode.Mono, index: 3, value: Camera.DisplayMode.Right },
                { tag: "Stereo", held: Camera.DisplayMode.Right, index: 0, value: Camera.DisplayMode.Stereo },
            ]
        }

        function test_displayModeEntriesWriteTheirValue(data) {
            Camera.displayMode = data.held
            const combo = control(menu, "displayMode")
            compare(combo.currentIndex, data.held)
            const spy = spyOn("displayModeChanged")
            choose(combo, data.index)
            compare(spy.count, 1)
            compare(Camera.displayMode, data.value)
            compare(combo.valueAt(data.index), data.value)
        }

        function test_choosingTheHeldDisplayModeWritesNothing() {
            Camera.displayMode = Camera.DisplayMode.Left
            const spy = spyOn("displayModeChanged")
            choose(control(menu, "displayMode"), 2)
            compare(spy.count, 0)
            compare(Camera.displayMode, Camera.DisplayMode.Left)
        }

        // What each slider writes for a proposed position: the separation in hundredths, the
        // divider rounded.
        function test_dragsWriteTheProposal_data() {
            const linear = (from, to) => position => from + (to - from) * position
            return [
                { tag: "Camera Separation", name: "cameraSeparation", property: "eyeDistance",
                  expected: position => control(menu, "cameraSeparation").fromSliderValue(position) * 0.01 },
                { tag: "Convergence Distance", name: "convergenceDistance", property: "focusDistance",
                  expected: linear(0.1, 100) },
                { tag: "Pop Out", name: "popOut", property: "popOut", expected: linear(-100, 100) },
                { tag: "Divider", name: "divider", property: "separationBasedOnFocusDistanceDivider",
                  camera: { separationBasedOnFocusDistance: true },
                  expected: position => Math.round(linear(10, 50)(position)) },
                { tag: "Screen Height", name: "screenHeight", property: "screenHeight", camera: { fovByPhysicalDim: true },
                  expected: position => control(menu, "screenHeight").fromSliderValue(position) },
                { tag: "Viewer Distance", name: "viewerDistance", property: "viewerDistance",
                  camera: { fovByPhysicalDim: true },
                  expected: position => control(menu, "viewerDistance").fromSliderValue(position) },
                { tag: "FOV", name: "fov", property: "fov", expected: linear(10, 170) },
            ]
        }

        function test_dragsWriteTheProposal(data) {
            setCamera(data.camera || {})
            const row = control(menu, data.name)
            for (const fraction of [0.3, 0.83]) {
                const position = drag(row, sliderOf(row).width * fraction)
                const expected = data.expected(position)
                fuzzyCompare(Camera[data.property], expected, Math.abs(expected) * 1e-6 + 1e-6)
            }
        }

        function test_doubleClicksWriteTheDefault_data() {
            return [
                { tag: "Camera Separation", name: "cameraSeparation", property: "eyeDistance", start: 0.2, expected: 0.06 },
                { tag: "Convergence Distance", name: "convergenceDistance", property: "focusDistance", start: 70, expected: 10 },
                { tag: "Pop Out", name: "popOut", property: "popOut", start: -40, expected: 0 },
                { tag: "Divider", name: "divider", property: "separationBasedOnFocusDistanceDivider", start: 45,
                  expected: 30, camera: { separationBasedOnFocusDistance: true } },
                { tag: "Screen Height", name: "screenHeight", property: "screenHeight", start: 3, expected: 0.4,
                  camera: { fovByPhysicalDim: true } },
                { tag: "Viewer Distance", name: "viewerDistance", property: "viewerDistance", start: 7, expected: 1,
                  camera: { fovByPhysicalDim: true } },
                { tag: "FOV", name: "fov", property: "fov", start: 90, expected: 40 },
            ]
        }

        function test_doubleClicksWriteTheDefault(data) {
            setCamera(data.camera || {})
            Camera[data.property] = data.start
            doubleClick(control(menu, data.name))
            fuzzyCompare(Camera[data.property], data.expected, 1e-5)
        }

        function test_typedEntriesAreScaledRoundedAndClamped_data() {
            return [
                { tag: "separation in hundredths", name: "cameraSeparation", text: "3", property: "eyeDistance", expected: 0.03 },
                { tag: "separation above the range", name: "cameraSeparation", text: "80", property: "eyeDistance", expected: 0.5 },
                { tag: "divider rounded down", name: "divider", text: "33.4", expected: 33,
                  property: "separationBasedOnFocusDistanceDivider", camera: { separationBasedOnFocusDistance: true } },
                { tag: "divider half rounded up", name: "divider", text: "33.5", expected: 34,
                  property: "separationBasedOnFocusDistanceDivider", camera: { separationBasedOnFocusDistance: true } },
                { tag: "convergence above the range", name: "convergenceDistance", text: "500", property: "focusDistance",
                  expected: 100 },
                { tag: "pop-out", name: "popOut", text: "-20", property: "popOut", expected: -20 },
                { tag: "field of view", name: "fov", text: "55.5", property: "fov", expected: 55.5 },
                { tag: "viewer distance below the range", name: "viewerDistance", text: "0.05", property: "viewerDistance",
                  expected: 0.1, camera: { fovByPhysicalDim: true } },
            ]
        }

        function test_typedEntriesAreScaledRoundedAndClamped(data) {
            setCamera(data.camera || {})
            typeInto(control(menu, data.name), data.text)
            fuzzyCompare(Camera[data.property], data.expected, 1e-5)
        }

        // The section writes the proposal; the controller clamps it, and the row shows the result.
        function test_valuesTheControllerClampsShowClamped_data() {
            return [
                { tag: "pop-out", name: "popOut", proposal: 250, property: "popOut", stored: 100, shown: 100, text: "100%" },
                { tag: "separation", name: "cameraSeparation", proposal: -3, property: "eyeDistance", stored: 0.001,
                  shown: 0.1, text: "0.10" },
            ]
        }

        function test_valuesTheControllerClampsShowClamped(data) {
            const row = control(menu, data.name)
            row.moved(data.proposal)
            fuzzyCompare(Camera[data.property], data.stored, 1e-6)
            fuzzyCompare(row.value, data.shown, 1e-5)
            compare(fieldOf(row).text, data.text)
        }

        function test_theDisabledSlidersFollowTheController() {
            setCamera({ autoFocus: true, separationBasedOnFocusDistance: true })
            const convergence = control(menu, "convergenceDistance")
            const separation = control(menu, "cameraSeparation")
            verify(!convergence.enabled)
            verify(!separation.enabled)
            // As the renderer reports the focus distance and the shell derives the separation.
            Camera.focusDistance = 42
            Camera.eyeDistance = 0.02
            compare(convergence.value, 42)
            compare(fieldOf(convergence).text, "42%")
            fuzzyCompare(separation.value, 2, 1e-5)
            compare(fieldOf(separation).text, "2.00")

            Camera.fovByPhysicalDim = true
            Camera.screenHeight = 1.2
            const fov = control(menu, "fov")
            verify(!fov.enabled)
            fuzzyCompare(fov.value, Camera.fov, 1e-5)
            compare(fieldOf(fov).text, Camera.fov.toFixed(1) + "°")
        }

        function test_fitSceneEmitsViewAllOnlyForModels() {
            const spy = spyOn("viewAll")
            mouseClick(control(menu, "fitScene"))
            compare(spy.count, 1)
            Shell.setIsModel(false)
            mouseClick(control(menu, "fitScene"))
            compare(spy.count, 1)
        }

        function test_texts_data() {
            return [
                { tag: "Fit Scene", name: "fitScene", caption: "Fit Scene", toolTip: "" },
                { tag: "Display Mode", name: "displayModeLabel", caption: "Display Mode",
                  toolTip: "Select the display mode:\n"
                           + "- Stereo: renders in stereo with left and right eye cameras.\n"
                           + "- Mono: render using a centered camera between left and right eyes.\n"
                           + "- Left Eye: render using the left eye camera only.\n"
                           + "- Right Eye: render using the right eye camera only.\n" },
                { tag: "Switch Eyes Global", name: "switchEyesGlobal", caption: "Switch Eyes Global",
                  toolTip: "Flip the Right and Left cameras." },
                { tag: "Camera Separation", name: "cameraSeparation", caption: "Camera Separation",
                  toolTip: "Sets the virtual distance between the cameras for the left and the right eye.\n"
                           + "(Shift) F7 -\n(Shift) F8 +\n" },
                { tag: "Convergence Distance", name: "convergenceDistance", caption: "Convergence Distance:",
                  toolTip: "Sets the focus plane distance as a % of the camera near and far planes.\n"
                           + "(Shift) F3 -\n(Shift) F4 +\n"
                           + "Auto set distance to 3D Cursor intersection with Ctrl+RMB\n" },
                { tag: "Pop Out", name: "popOut", caption: "Pop Out:",
                  toolTip: "Controls if the object appears inside the screen or pops out of the screen.\n"
                           + "(Shift) F5 -\n(Shift) F6 +\n" },
                { tag: "separation mode", name: "separationMode", caption: "Camera Sep. depends on Conv. Dist.",
                  toolTip: "Automatically set the separation as 1/30th of the focus distance." },
                { tag: "Divider", name: "divider", caption: "Divider:",
                  toolTip: "Dividers by which we device the focusDistance to obtain the eyeSeparation" },
                { tag: "Auto Convergence", name: "autoConvergence", caption: "Auto Convergence",
                  toolTip: "Automatically adjusts focus within the auto focus area.\n"
                           + "Use Ctrl+RMB to focus manually, when switched off.\nF2\n" },
                { tag: "Show Auto Convergence Area", name: "showAutoConvergenceArea",
                  caption: "Show Auto Convergence Area", toolTip: "Shows the auto focus area handle.\nShift + F2\n" },
                { tag: "By Physical Dimension", name: "byPhysicalDimension", caption: "By Physical Dimension",
                  toolTip: "Set FOV by physical dimension of projection area and viewer distance." },
                { tag: "Screen Height", name: "screenHeight", caption: "Screen Height",
                  toolTip: "The physical HEIGHT of the screen or projection area respectively in meters." },
                { tag: "Viewer Distance", name: "viewerDistance", caption: "Viewer Distance",
                  toolTip: "The physical viewer distance to the screenin meters." },
                { tag: "FOV", name: "fov", caption: "FOV", toolTip: "Set field of view (vertical angle) directly." },
                { tag: "Dynamic Camera", name: "dynamicCamera", caption: "Dynamic Camera", toolTip: "" },
                { tag: "Screen Dimensions", name: "screenDimensions", caption: "Screen Dimensions / Field of View",
                  toolTip: "" },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            const caption = item.title !== undefined ? item.title : item.text
            compare(caption, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }

        function test_displayModeEntries() {
            const combo = control(menu, "displayMode")
            compare(combo.count, 4)
            const texts = ["Stereo", "Mono", "Left Eye", "Right Eye"]
            for (let index = 0; index < texts.length; ++index) {
                compare(combo.textAt(index), texts[index])
                compare(combo.valueAt(index), index)
            }
        }

        // The group boxes' headings read their group's title in the menu's font, also from another file.
        function test_groupBoxTitleLabel() {
            for (const group of [control(menu, "dynamicCamera"), control(menu, "screenDimensions"), otherGroup]) {
                compare(group.label.text, group.title)
                compare(group.label.font.family, Style.fontDefault.family)
                compare(group.label.font.pointSize, Style.fontDefault.pointSize)
            }
            compare(otherGroup.label.text, "Mouse Settings")
        }
    }
}
