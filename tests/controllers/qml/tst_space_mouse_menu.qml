import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The 3D-mouse section, which the main menu does not place, against the real SpaceMouse controller.
Item {
    id: top
    width: 420
    height: 200

    SpaceMouseMenu {
        id: menu
        width: 400
    }

    SignalSpy {
        id: spy
        target: SpaceMouse
    }

    MenuTestCase {
        name: "SpaceMouseMenu"

        function init() {
            SpaceMouse.tracking = false
            SpaceMouse.sensitivity = SpaceMouse.defaultSensitivity
            moveAway(top)
        }

        function test_trackingBoxWritesAndFollows() {
            spy.signalName = "trackingChanged"
            spy.clear()
            const box = control(menu, "tracking")
            clickBox(box)
            verify(SpaceMouse.tracking)
            compare(spy.count, 1)
            SpaceMouse.tracking = false
            verify(!box.isChecked)
            compare(spy.count, 2)
        }

        // The sensitivity is written as proposed, and shown without decimals.
        function test_sensitivityFromDragDoubleClickAndField() {
            spy.signalName = "sensitivityChanged"
            spy.clear()
            const row = control(menu, "sensitivity")
            const position = drag(row, sliderOf(row).width * 0.61)
            fuzzyCompare(SpaceMouse.sensitivity, 1 + 9 * position, 1e-5)
            compare(fieldOf(row).text, SpaceMouse.sensitivity.toFixed(0))
            compare(spy.count, 1)

            SpaceMouse.sensitivity = 8
            doubleClick(row)
            compare(SpaceMouse.sensitivity, 5)

            typeInto(row, "12")
            compare(SpaceMouse.sensitivity, 10)
            compare(fieldOf(row).text, "10")
            typeInto(row, "2.4")
            fuzzyCompare(SpaceMouse.sensitivity, 2.4, 1e-6)
            compare(fieldOf(row).text, "2")
        }

        // The shell reports whether the driver is there; the section says so.
        function test_deviceStateFollowsTheDriver() {
            const state = control(menu, "deviceState")
            Shell.setSpaceMouseConnected(true)
            compare(state.text, "3D mouse driver (spacenavd) connected")
            Shell.setSpaceMouseConnected(false)
            compare(state.text, "No 3D mouse driver: start spacenavd to use a 3D mouse")
        }

        function test_texts_data() {
            return [
                { tag: "Tracking Camera", name: "tracking", caption: "Tracking Camera",
                  toolTip: "Tracking Camera is constrained to track scene, otherwise we have a Free Camera" },
                { tag: "Sensitivity", name: "sensitivity", caption: "Sensitivity:",
                  toolTip: "Adjust SpaceMouse movement sensitivity" },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            compare(item.title, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }
    }
}
