import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The analysis section against the real Camera and Misc controllers, persisting into this test's
// own settings folder.
Item {
    id: top
    width: 420
    height: 300

    MiscMenu {
        id: menu
        width: 400
        isModel: Scene.isModel
    }

    SignalSpy {
        id: spy
    }

    MenuTestCase {
        name: "MiscMenu"

        function init() {
            Shell.setIsModel(true)
            moveAway(top)
        }

        function cleanup() {
            Camera.showFocusPlane = false
            Misc.frustumViewEnabled = false
            Misc.showRenderStats = false
        }

        // "GPU Render Stats" serves images and videos too.
        function test_enabledStates_data() {
            return [
                { tag: "model", isModel: true, states: { zeroPlane: "on", showFrustum: "on", renderStats: "on" } },
                { tag: "image or video", isModel: false,
                  states: { zeroPlane: "off", showFrustum: "off", renderStats: "on" } },
            ]
        }

        function test_enabledStates(data) {
            Shell.setIsModel(data.isModel)
            compareStates(menu, data.states)
        }

        // Each switch writes its controller, which saves the whole group in the settings file.
        function test_switchesWriteAndPersist_data() {
            return [
                { tag: "Zero Plane", name: "zeroPlane", controller: Camera, property: "showFocusPlane",
                  key: "camera/show_focus_plane" },
                { tag: "Show Frustum", name: "showFrustum", controller: Misc, property: "frustumViewEnabled",
                  key: "misc/frustum_view_enabled" },
                { tag: "GPU Render Stats", name: "renderStats", controller: Misc, property: "showRenderStats",
                  key: "misc/show_render_stats" },
            ]
        }

        function test_switchesWriteAndPersist(data) {
            spy.signalName = ""
            spy.target = data.controller
            spy.signalName = data.property + "Changed"
            spy.clear()
            const box = control(menu, data.name)
            clickBox(box)
            verify(data.controller[data.property])
            compare(spy.count, 1)
            compare(Shell.settingsValue(data.key), "true")
            clickBox(box)
            verify(!data.controller[data.property])
            compare(spy.count, 2)
            compare(Shell.settingsValue(data.key), "false")
        }

        function test_renderStatsSwitchWorksForImages() {
            Shell.setIsModel(false)
            clickBox(control(menu, "renderStats"))
            verify(Misc.showRenderStats)
            clickBox(control(menu, "zeroPlane"))
            clickBox(control(menu, "showFrustum"))
            verify(!Camera.showFocusPlane)
            verify(!Misc.frustumViewEnabled)
        }

        // The shell's F key reaches the box.
        function test_boxesFollowTheControllers() {
            Misc.frustumViewEnabled = true
            verify(control(menu, "showFrustum").isChecked)
            Camera.showFocusPlane = true
            verify(control(menu, "zeroPlane").isChecked)
        }

        function test_texts_data() {
            return [
                { tag: "Zero Plane", name: "zeroPlane", caption: "Zero Plane", toolTip: "Shows the focus plane" },
                { tag: "Show Frustum", name: "showFrustum", caption: "Show Frustum",
                  toolTip: "Display the Camera Frustum Overlay. \nF" },
                { tag: "GPU Render Stats", name: "renderStats", caption: "GPU Render Stats",
                  toolTip: "Display the Render Stats Overlay." },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            compare(item.title, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }
    }
}
