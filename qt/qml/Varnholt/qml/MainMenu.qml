import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The main menu: "Browse...", the media browser and, in a scrolling column, six sections that open
// and close under their headers. Which sections are open lives in MenuPane; everything else the
// sections show lives in the other controllers.
ColumnLayout {
    id: mainMenuRoot

    // A section's heading with its open/closed toggle. The toggle starts from the controller's
    // value; its first click takes over and the owner writes each change back.
    component SectionHeader: Pane {
        property alias title: heading.text
        property alias isVisible: sectionTitle.isVisible
        readonly property alias toggle: sectionTitle

        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        topPadding: 0
        bottomPadding: 0
        background: Rectangle {
            color: Style.background
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right

            SectionTitle {
                id: sectionTitle
                Layout.maximumWidth: 40
                Layout.alignment: Qt.AlignRight
            }

            Label {
                id: heading
                font: Style.fontButton
                leftPadding: 10
                Layout.fillWidth: true
            }
        }
    }

    ButtonX {
        objectName: "browse"
        text: "Browse..."
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        onClicked: Scene.OpenLoadModelDialog()
    }

    DirectoriesListView {
        objectName: "browser"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        rootFolder: Scene.rootFolder
        currentFile: Scene.currentFile
        onFileSelected: fileUrl => Scene.OpenFile(fileUrl)
    }

    ScrollView {
        id: cameraScrollView
        objectName: "sections"

        // Every tool tip of the menu is the one shared tool tip, in this font.
        readonly property font myFont: Qt.font({ family: "Open Sans", pointSize: 12 })

        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.horizontal.interactive: false
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.vertical.interactive: true

        // Opaque, in the menu's own dark colour: the tip is drawn over the browser's rows and the
        // section headers, which must not show through it.
        Component {
            id: toolTipBackground
            Rectangle {
                color: Style.background
                border.color: Style.buttonHover
                radius: 2
            }
        }

        Component.onCompleted: {
            ToolTip.toolTip.font = myFont
            ToolTip.toolTip.background = toolTipBackground.createObject(cameraScrollView)
        }

        ColumnLayout {
            // The menu fills the root's width; the column leaves room for the scroll bar.
            width: mainMenuRoot.width - 10

            SectionHeader {
                id: video_section_title
                objectName: "videoHeader"
                title: "Video Control"
                isVisible: MenuPane.videoVisible
                onIsVisibleChanged: MenuPane.videoVisible = isVisible
            }

            VideoMenu {
                objectName: "videoSection"
                visible: video_section_title.isVisible
                isModel: Scene.isModel
            }

            SectionHeader {
                id: image_light_section_title
                objectName: "imageLightHeader"
                title: "Image & Light Settings"
                isVisible: MenuPane.imageLightVisible
                onIsVisibleChanged: MenuPane.imageLightVisible = isVisible
            }

            // Gain, contrast and light act on every kind of media: isModel keeps its default.
            ImageLightMenu {
                objectName: "imageLightSection"
                Layout.fillWidth: true
                isModel: Scene.isModel
                visible: image_light_section_title.isVisible
            }

            SectionHeader {
                id: camera_section_title
                objectName: "cameraHeader"
                title: "Camera"
                isVisible: MenuPane.cameraVisible
                onIsVisibleChanged: MenuPane.cameraVisible = isVisible
            }

            CameraMenu {
                objectName: "cameraSection"
                Layout.fillWidth: true
                visible: camera_section_title.isVisible
                isModel: Scene.isModel
            }

            SectionHeader {
                id: cursor_section_title
                objectName: "cursorHeader"
                title: "Cursor"
                isVisible: MenuPane.cursorVisible
                onIsVisibleChanged: MenuPane.cursorVisible = isVisible
            }

            CursorMenu {
                objectName: "cursorSection"
                visible: cursor_section_title.isVisible
                enabled: Scene.isModel
            }

            SectionHeader {
                id: navigation_section_title
                objectName: "navigationHeader"
                title: "System Mouse"
                isVisible: MenuPane.navigationVisible
                onIsVisibleChanged: MenuPane.navigationVisible = isVisible
            }

            GroupBox {
                id: navigation
                objectName: "navigationSection"
                Layout.fillWidth: true
                // The tool does not resolve inline components of another file of the module.
                label: CameraMenu.GroupBoxTitleLabel {} // qmllint disable import type
                enabled: Scene.isModel
                visible: navigation_section_title.isVisible

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right

                    SliderValue {
                        id: mousesensitivity
                        objectName: "mouseSensitivity"
                        title: "Sensitivity"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        from: 1
                        to: 10
                        precision: 0
                        value: Scene.mouseSensitivity
                        // The controller's initial sensitivity: the slider's own default of 0
                        // would be stored and leave the mouse almost without effect.
                        defaultValue: 5
                        onMoved: current => Scene.mouseSensitivity = current
                    }

                    SliderValue {
                        objectName: "zoomSpeed"
                        title: "Zoom Speed"
                        Layout.fillWidth: true
                        from: 1
                        to: 25
                        value: Scene.zoomAmount
                        defaultValue: Scene.defaultZoomAmount
                        // Whole percentages; halves round up.
                        onMoved: current => Scene.zoomAmount = Math.round(current)
                    }
                }
            }

            SectionHeader {
                id: misc_section_title
                objectName: "miscHeader"
                title: "Analysis Tool"
                isVisible: MenuPane.miscVisible
                onIsVisibleChanged: MenuPane.miscVisible = isVisible
            }

            MiscMenu {
                objectName: "miscSection"
                Layout.fillWidth: true
                visible: misc_section_title.isVisible
                isModel: Scene.isModel
            }
        }
    }
}
