import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The whole side menu loaded by its URL, as the host loads it: its headers and sections, what the
// main menu enables for each kind of content, its commands and its two mouse sliders.
Item {
    id: top
    width: 380
    height: 1400

    Loader {
        id: loader
        anchors.fill: parent
        source: "qrc:/qt/qml/common/qml/side_menu.qml"
    }

    Component {
        id: pageComponent
        PageBase {
            title: "Settings"
        }
    }

    SignalSpy {
        id: sceneSpy
        target: Scene
    }

    MenuTestCase {
        name: "SideMenu"

        property var menu: loader.item
        readonly property var sections: [
            { name: "video", title: "Video Control", property: "videoVisible", key: "menu_pane/video_visible" },
            { name: "imageLight", title: "Image & Light Settings", property: "imageLightVisible",
              key: "menu_pane/image_light_visible" },
            { name: "camera", title: "Camera", property: "cameraVisible", key: "menu_pane/camera_visible" },
            { name: "cursor", title: "Cursor", property: "cursorVisible", key: "menu_pane/cursor_visible" },
            { name: "navigation", title: "System Mouse", property: "navigationVisible",
              key: "menu_pane/navigation_visible" },
            { name: "misc", title: "Analysis Tool", property: "miscVisible", key: "menu_pane/misc_visible" },
        ]

        function header(section) {
            return control(menu, section.name + "Header")
        }

        function content(section) {
            return control(menu, section.name + "Section")
        }

        function clickToggle(section) {
            const toggle = header(section).toggle
            settle(toggle)
            mouseClick(toggle)
        }

        function section(name) {
            return sections.find(section => section.name === name)
        }

        // Opens or closes by a click, as a user does: once clicked, a header no longer follows MenuPane.
        function setOpen(name, open) {
            if (header(section(name)).isVisible !== open)
                clickToggle(section(name))
            compare(header(section(name)).isVisible, open)
        }

        function spyOnScene(signalName) {
            sceneSpy.signalName = signalName
            sceneSpy.clear()
            return sceneSpy
        }

        function init() {
            verify(menu, "the menu did not load")
            Shell.setIsModel(true)
            moveAway(top)
        }

        // Headers in order, all closed at a first start; content shows only under an open header.
        // Runs first: the settings folder is still empty.
        function test_aFirstStartShowsOnlyClosedHeaders() {
            let previousY = -1
            for (const section of sections) {
                const item = header(section)
                compare(item.title, section.title)
                verify(item.visible)
                compare(item.isVisible, false, section.name)
                compare(item.toggle.text, "▶")
                verify(!content(section).visible, section.name)
                const y = item.mapToItem(menu, 0, 0).y
                verify(y > previousY, section.name + " is out of order")
                previousY = y
            }
        }

        function test_headerClicksOpenAndCloseTheirSection() {
            for (const section of sections) {
                const item = header(section)
                clickToggle(section)
                verify(item.isVisible)
                verify(MenuPane[section.property])
                verify(content(section).visible, section.name)
                compare(Shell.settingsValue(section.key), "true")
                clickToggle(section)
                verify(!MenuPane[section.property])
                verify(!content(section).visible, section.name)
                compare(Shell.settingsValue(section.key), "false")
            }
        }

        // Closing hides only the content: its values stay and keep acting.
        function test_closingASectionKeepsItsValues() {
            const camera = sections[2]
            clickToggle(camera)
            const popOut = control(content(camera), "popOut")
            popOut.moved(30)
            compare(Camera.popOut, 30)
            clickToggle(camera)
            verify(!popOut.visible)
            compare(Camera.popOut, 30)
            Camera.popOut = -15
            compare(popOut.value, -15)
        }

        function test_enabledStatesFollowTheContent_data() {
            return [
                { tag: "model", isModel: true, states: {
                    stereoLayout: "off", gain: "on", lightIntensity: "on", wireframe: "on", fitScene: "on", popOut: "on",
                    switchEyesGlobal: "on", cursorSection: "on", navigationSection: "on", mouseSensitivity: "on",
                    zeroPlane: "on", showFrustum: "on", renderStats: "on" } },
                { tag: "image or video", isModel: false, states: {
                    stereoLayout: "on", gain: "on", lightIntensity: "off", wireframe: "on", fitScene: "off", popOut: "off",
                    switchEyesGlobal: "on", cursorSection: "off", navigationSection: "off", mouseSensitivity: "off",
                    zeroPlane: "off", showFrustum: "off", renderStats: "on" } },
            ]
        }

        function test_enabledStatesFollowTheContent(data) {
            // From the bottom up, so that no open section pushes a header out of the view.
            for (const section of sections.slice().reverse())
                setOpen(section.name, true)
            Shell.setIsModel(data.isModel)
            compareStates(menu, data.states)
            for (const section of sections)
                setOpen(section.name, false)
        }

        function test_browseAsksForTheRootFolderOnce() {
            const spy = spyOnScene("OpenLoadModelDialog")
            mouseClick(control(menu, "browse"))
            compare(spy.count, 1)
        }

        function test_aFileClickAsksToOpenTheRowsUrl() {
            const root = Fixtures.make(["Models/ship one.glb", "Models/a.obj"])
            Shell.setRootFolder(root)
            const folderList = control(menu, "folderList")
            const filesList = control(menu, "filesList")
            tryCompare(folderList, "count", 2)
            folderList.currentIndex = 1
            tryCompare(filesList, "count", 2)
            const spy = spyOnScene("OpenFile")
            mouseClick(filesList.itemAtIndex(1))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0].toString(), filesList.model.get(1, "fileUrl").toString())
            compare(spy.signalArguments[0][0].toString(), String(root) + "/Models/ship one.glb")
            Shell.setRootFolder("")
        }

        function test_mouseSliders() {
            setOpen("navigation", true)
            const sensitivity = control(menu, "mouseSensitivity")
            const zoom = control(menu, "zoomSpeed")

            // Unrounded, shown without decimals.
            let position = drag(sensitivity, sliderOf(sensitivity).width * 0.26)
            fuzzyCompare(Scene.mouseSensitivity, 1 + 9 * position, 1e-5)
            verify(Scene.mouseSensitivity !== Math.round(Scene.mouseSensitivity))
            compare(fieldOf(sensitivity).text, Scene.mouseSensitivity.toFixed(0))
            sensitivity.moved(3.37)
            fuzzyCompare(Scene.mouseSensitivity, 3.37, 1e-6)
            compare(fieldOf(sensitivity).text, "3")
            doubleClick(sensitivity)
            compare(Scene.mouseSensitivity, 5)

            // Whole numbers, halves up, shown with two decimals.
            position = drag(zoom, sliderOf(zoom).width * 0.41)
            compare(Scene.zoomAmount, Math.round(1 + 24 * position))
            zoom.moved(6.5)
            compare(Scene.zoomAmount, 7)
            compare(fieldOf(zoom).text, "7.00")
            zoom.moved(6.49)
            compare(Scene.zoomAmount, 6)
            Scene.zoomAmount = 12
            doubleClick(zoom)
            compare(Scene.zoomAmount, Scene.defaultZoomAmount)
            setOpen("navigation", false)
        }

        function test_toolTipsUseTheSharedFont() {
            setOpen("misc", true)
            const box = control(menu, "renderStats")
            settle(box)
            // Over the caption.
            mouseMove(box, 10, box.height / 2)
            mouseMove(box, 12, box.height / 2)
            tryVerify(() => box.ToolTip.toolTip.visible, 5000)
            const toolTip = box.ToolTip.toolTip
            compare(toolTip.text, "Display the Render Stats Overlay.")
            compare(toolTip.font.family, "Open Sans")
            compare(toolTip.font.pointSize, 12)
            // One tool tip for the whole menu.
            compare(control(menu, "popOut").ToolTip.toolTip, toolTip)
            moveAway(top)
            setOpen("misc", false)
        }

        function test_aPageCanBeCreatedWithATitle() {
            const page = createTemporaryObject(pageComponent, top)
            verify(page)
            compare(page.title, "Settings")
            verify(Qt.colorEqual(page.color, Style.background))
            compare(page.stack, null)
        }
    }
}
