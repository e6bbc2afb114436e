import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The cursor section against the real Cursor controller, enabled as the main menu enables it.
Item {
    id: top
    width: 420
    height: 700

    CursorMenu {
        id: menu
        width: 400
        enabled: Scene.isModel
    }

    SignalSpy {
        id: cursorSpy
        target: Cursor
    }

    MenuTestCase {
        name: "CursorMenu"

        function spyOn(signalName) {
            cursorSpy.signalName = signalName
            cursorSpy.clear()
            return cursorSpy
        }

        function init() {
            Shell.setIsModel(true)
            Cursor.displayMode = Cursor.CursorDisplayMode.Both
            Cursor.cursor = Cursor.CursorType.Ball
            Cursor.hue = 167
            Cursor.scaleFactor = 1
            Scene.shiftPressed = false
            moveAway(top)
        }

        function test_enabledAndVisibleStates_data() {
            const shown = state => ({
                displayMode: state, cursorLayout: state, propertiesLabel: state, type: state, hue: state, size: state
            })
            const hiddenProperties = state => ({
                displayMode: state, cursorLayout: state + " hidden", propertiesLabel: state + " hidden",
                type: state + " hidden", hue: state + " hidden", size: state + " hidden"
            })
            return [
                { tag: "both cursors", isModel: true, mode: Cursor.CursorDisplayMode.Both, states: shown("on") },
                { tag: "3D cursor only", isModel: true, mode: Cursor.CursorDisplayMode.ThreeDimensionalOnly,
                  states: shown("on") },
                { tag: "system cursor only", isModel: true, mode: Cursor.CursorDisplayMode.SystemCursorOnly,
                  states: hiddenProperties("on") },
                { tag: "image, both cursors", isModel: false, mode: Cursor.CursorDisplayMode.Both, states: shown("off") },
                { tag: "image, 3D cursor only", isModel: false, mode: Cursor.CursorDisplayMode.ThreeDimensionalOnly,
                  states: shown("off") },
                { tag: "image, system cursor only", isModel: false, mode: Cursor.CursorDisplayMode.SystemCursorOnly,
                  states: hiddenProperties("off") },
            ]
        }

        function test_enabledAndVisibleStates(data) {
            Shell.setIsModel(data.isModel)
            Cursor.displayMode = data.mode
            compareStates(menu, data.states)
            // A disabled section still shows the controller's values.
            compare(control(menu, "displayMode").currentIndex, data.mode)
            compare(control(menu, "size").value, 1)
        }

        function test_cyclingTheDisplayModeElsewhereHidesAndShowsTheProperties() {
            const properties = control(menu, "cursorLayout")
            const combo = control(menu, "displayMode")
            const expected = [
                { mode: Cursor.CursorDisplayMode.ThreeDimensionalOnly, shown: true },
                { mode: Cursor.CursorDisplayMode.SystemCursorOnly, shown: false },
                { mode: Cursor.CursorDisplayMode.Both, shown: true },
            ]
            for (const step of expected) {
                Shell.cycleCursorDisplayMode()
                compare(Cursor.displayMode, step.mode)
                compare(combo.currentIndex, step.mode)
                compare(properties.visible, step.shown)
            }
        }

        function test_comboBoxEntriesWriteTheirValue_data() {
            return [
                { tag: "3D Cursor only", name: "displayMode", property: "displayMode", signal: "displayModeChanged",
                  held: 0, index: 1, value: Cursor.CursorDisplayMode.ThreeDimensionalOnly },
                { tag: "System mouse cursor only", name: "displayMode", property: "displayMode",
                  signal: "displayModeChanged", held: 0, index: 2, value: Cursor.CursorDisplayMode.SystemCursorOnly },
                { tag: "Both Cursors", name: "displayMode", property: "displayMode", signal: "displayModeChanged",
                  held: 1, index: 0, value: Cursor.CursorDisplayMode.Both },
                { tag: "Default", name: "type", property: "cursor", signal: "cursorChanged", held: 4, index: 0,
                  value: Cursor.CursorType.Ball },
                { tag: "Cross", name: "type", property: "cursor", signal: "cursorChanged", held: 0, index: 1,
                  value: Cursor.CursorType.Cross },
                { tag: "Cross Hair", name: "type", property: "cursor", signal: "cursorChanged", held: 0, index: 2,
                  value: Cursor.CursorType.CrossHair },
                { tag: "Dot", name: "type", property: "cursor", signal: "cursorChanged", held: 0, index: 3,
                  value: Cursor.CursorType.Dot },
                { tag: "Sphere", name: "type", property: "cursor", signal: "cursorChanged", held: 0, index: 4,
                  value: Cursor.CursorType.Sphere },
            ]
        }

        function test_comboBoxEntriesWriteTheirValue(data) {
            Cursor[data.property] = data.held
            const combo = control(menu, data.name)
            compare(combo.currentIndex, data.held)
            const spy = spyOn(data.signal)
            choose(combo, data.index)
            compare(spy.count, 1)
            compare(Cursor[data.property], data.value)
            compare(combo.valueAt(data.index), data.value)
        }

        function test_choosingTheHeldEntryWritesNothing_data() {
            return [
                { tag: "display mode", name: "displayMode", property: "displayMode", signal: "displayModeChanged", held: 1 },
                { tag: "type", name: "type", property: "cursor", signal: "cursorChanged", held: 3 },
            ]
        }

        function test_choosingTheHeldEntryWritesNothing(data) {
            Cursor[data.property] = data.held
            const spy = spyOn(data.signal)
            choose(control(menu, data.name), data.held)
            compare(spy.count, 0)
            compare(Cursor[data.property], data.held)
        }

        function test_slidersWriteDragsAndDoubleClicks_data() {
            return [
                { tag: "Hue", name: "hue", property: "hue", from: 1, to: 360, start: 300, defaultValue: 167 },
                { tag: "Size", name: "size", property: "scaleFactor", from: 0.1, to: 5.0, start: 3, defaultValue: 1 },
            ]
        }

        function test_slidersWriteDragsAndDoubleClicks(data) {
            const row = control(menu, data.name)
            const position = drag(row, sliderOf(row).width * 0.7)
            fuzzyCompare(Cursor[data.property], data.from + (data.to - data.from) * position, 1e-4)
            Cursor[data.property] = data.start
            doubleClick(row)
            compare(Cursor[data.property], data.defaultValue)
        }

        function test_typedSizeIsClampedAndShownWithTwoDecimals() {
            const row = control(menu, "size")
            typeInto(row, "7")
            compare(Cursor.scaleFactor, 5)
            compare(fieldOf(row).text, "5.00")
            typeInto(row, "2.5")
            compare(Cursor.scaleFactor, 2.5)
            compare(fieldOf(row).text, "2.50")
        }

        function test_hueBarCarriesTheGradientWithoutFieldOrFill() {
            const row = control(menu, "hue")
            verify(!fieldOf(row).visible)
            verify(!row.fillSliderBar)
            const bar = row.background
            const fill = bar.children[0]
            verify(!fill.visible)
            const stops = bar.gradient.stops
            const expected = [
                { position: 0.0, color: "#FF3A37" }, { position: 0.25, color: "#9BFF37" },
                { position: 0.5, color: "#37FCFF" }, { position: 0.75, color: "#9B37FF" },
                { position: 1.0, color: "#FF3A37" },
            ]
            compare(stops.length, expected.length)
            for (let index = 0; index < expected.length; ++index) {
                compare(stops[index].position, expected[index].position)
                verify(Qt.colorEqual(stops[index].color, expected[index].color), "stop " + index)
            }
            compare(bar.gradient.orientation, Gradient.Horizontal)
            // The size slider keeps its field and its fill.
            verify(fieldOf(control(menu, "size")).visible)
            verify(control(menu, "size").background.children[0].visible)
        }

        // Shift held over a whole control width moves the size by its factor times the range.
        function test_aFineDragOverTheWholeSizeSlider() {
            const slider = sliderOf(control(menu, "size"))
            settle(slider)
            const y = slider.height / 2
            const start = Math.round(slider.width / 4)
            Scene.shiftPressed = true
            Scene.mousePressedX = Math.round(slider.mapToGlobal(start, y).x)
            mousePress(slider, start, y)
            mouseMove(slider, start + slider.width, y, -1, Qt.LeftButton)
            mouseRelease(slider, start + slider.width, y)
            fuzzyCompare(Cursor.scaleFactor, 1 + 0.001 * (5.0 - 0.1), 1e-5)
        }

        function test_texts_data() {
            return [
                { tag: "Display Mode", name: "displayModeLabel", caption: "Display Mode", toolTip: "" },
                { tag: "3D Cursor Properties", name: "propertiesLabel", caption: "3D Cursor Properties", toolTip: "" },
                { tag: "Type", name: "typeLabel", caption: "Type", toolTip: "" },
                { tag: "Hue", name: "hue", caption: "Hue", toolTip: "Set cursor Hue." },
                { tag: "Size", name: "size", caption: "Size", toolTip: "" },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            compare(item.title !== undefined ? item.title : item.text, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }

        function test_comboBoxEntries_data() {
            return [
                { tag: "display mode", name: "displayMode",
                  texts: ["Both Cursors", "3D Cursor only", "System mouse cursor only"] },
                { tag: "type", name: "type", texts: ["Default", "Cross", "Cross Hair", "Dot", "Sphere"] },
            ]
        }

        function test_comboBoxEntries(data) {
            const combo = control(menu, data.name)
            compare(combo.count, data.texts.length)
            for (let index = 0; index < data.texts.length; ++index) {
                compare(combo.textAt(index), data.texts[index])
                compare(combo.valueAt(index), index)
            }
        }
    }
}
