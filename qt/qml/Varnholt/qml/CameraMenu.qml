import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The camera section: display mode, eye swap, separation, convergence and pop-out, the dynamic
// separation and autofocus, and the field of view, set directly or from the physical screen. Every
// control shows a Camera property and writes the user's change back; most act on 3D models only.
GroupBox {
    id: camera_details

    property bool isModel: true

    // The heading of a group box in the menu's font; the main menu labels its mouse group with it.
    component GroupBoxTitleLabel: Label {
        readonly property GroupBox box: parent as GroupBox
        text: box ? box.title : ""
        font: Style.fontDefault
    }

    // A caption that shows its tool tip like the menu's check boxes and sliders do.
    component ToolTipLabel: Label {
        readonly property bool hovered: labelMa.containsMouse
        font: Style.fontDefault
        ToolTip.visible: hovered && ToolTip.text !== ""
        ToolTip.timeout: -1
        ToolTip.delay: Application.styleHints.mousePressAndHoldInterval

        MouseArea {
            id: labelMa
            anchors.fill: parent
            hoverEnabled: true
        }
    }

    // Multi-line tool tips: every line, the last included, ends with a line break.
    function join(textStrs): string {
        let joined = ""
        for (const line of textStrs)
            joined += line + "\n"
        return joined
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        ButtonX {
            objectName: "fitScene"
            text: "Fit Scene"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            enabled: camera_details.isModel
            onClicked: Camera.viewAll()
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 10

            ToolTipLabel {
                objectName: "displayModeLabel"
                text: "Display Mode"
                Layout.row: 0
                Layout.column: 0
                Layout.alignment: Qt.AlignLeft
                ToolTip.text: camera_details.join([
                    "Select the display mode:",
                    "- Stereo: renders in stereo with left and right eye cameras.",
                    "- Mono: render using a centered camera between left and right eyes.",
                    "- Left Eye: render using the left eye camera only.",
                    "- Right Eye: render using the right eye camera only."])
            }

            ComboBox {
                objectName: "displayMode"
                Layout.row: 0
                Layout.column: 1
                Layout.columnSpan: 2
                Layout.fillWidth: true
                textRole: "text"
                valueRole: "value"
                // The row index is the enumeration's value.
                model: [
                    { text: "Stereo", value: Camera.DisplayMode.Stereo },
                    { text: "Mono", value: Camera.DisplayMode.Mono },
                    { text: "Left Eye", value: Camera.DisplayMode.Left },
                    { text: "Right Eye", value: Camera.DisplayMode.Right }
                ]
                currentIndex: Camera.displayMode
                onCurrentIndexChanged: {
                    if (currentIndex !== -1 && currentIndex !== Camera.displayMode)
                        Camera.displayMode = currentIndex
                }
            }

            CheckBoxX {
                objectName: "switchEyesGlobal"
                title: "Switch Eyes Global"
                Layout.row: 1
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                initial: Camera.flipped
                onChecked: checkValue => Camera.flipped = checkValue
                ToolTip.text: "Flip the Right and Left cameras."
            }

            NonLinearSliderValue {
                objectName: "cameraSeparation"
                title: "Camera Separation"
                Layout.row: 2
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                from: 0.1
                mid: 6.5
                to: 50
                precision: 2
                // Shown in hundredths of the stored eye distance.
                value: Camera.eyeDistance * 100
                defaultValue: Camera.eyeDistanceDefaultValue * 100
                enabled: !_1_30th_separation_mode_checkbox.isChecked && camera_details.isModel
                onMoved: fvalue => Camera.eyeDistance = fvalue * 0.01
                ToolTip.text: camera_details.join([
                    "Sets the virtual distance between the cameras for the left and the right eye.",
                    "(Shift) F7 -",
                    "(Shift) F8 +"])
            }

            SliderValue {
                objectName: "convergenceDistance"
                title: "Convergence Distance:"
                Layout.row: 3
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                from: 0.1
                to: 100
                precision: 0
                unit: "%"
                value: Camera.focusDistance
                defaultValue: Camera.focusDistanceDefaultValue
                enabled: !Camera.autoFocus && camera_details.isModel
                onMoved: fvalue => Camera.focusDistance = fvalue
                ToolTip.text: camera_details.join([
                    "Sets the focus plane distance as a % of the camera near and far planes.",
                    "(Shift) F3 -",
                    "(Shift) F4 +",
                    "Auto set distance to 3D Cursor intersection with Ctrl+RMB"])
            }

            SliderValue {
                objectName: "popOut"
                title: "Pop Out:"
                Layout.row: 4
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                from: -100
                to: 100
                precision: 0
                unit: "%"
                value: Camera.popOut
                defaultValue: Camera.popOutDefaultValue
                enabled: camera_details.isModel
                onMoved: fvalue => Camera.popOut = fvalue
                ToolTip.text: camera_details.join([
                    "Controls if the object appears inside the screen or pops out of the screen.",
                    "(Shift) F5 -",
                    "(Shift) F6 +"])
            }
        }

        GroupBox {
            objectName: "dynamicCamera"
            title: "Dynamic Camera"
            Layout.fillWidth: true
            label: GroupBoxTitleLabel {}

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                CheckBoxX {
                    id: _1_30th_separation_mode_checkbox
                    objectName: "separationMode"
                    title: "Camera Sep. depends on Conv. Dist."
                    Layout.fillWidth: true
                    enabled: camera_details.isModel
                    initial: Camera.separationBasedOnFocusDistance
                    onChecked: checkValue => Camera.separationBasedOnFocusDistance = checkValue
                    ToolTip.text: "Automatically set the separation as 1/30th of the focus distance."
                }

                SliderValue {
                    objectName: "divider"
                    title: "Divider:"
                    Layout.fillWidth: true
                    from: 10
                    to: 50
                    precision: 0
                    value: Camera.separationBasedOnFocusDistanceDivider
                    defaultValue: Camera.separationBasedOnFocusDistanceDividerDefaultValue
                    enabled: camera_details.isModel
                    visible: Camera.separationBasedOnFocusDistance
                    // The divider is a whole number; halves round up.
                    onMoved: fvalue => Camera.separationBasedOnFocusDistanceDivider = Math.round(fvalue)
                    ToolTip.text: "Dividers by which we device the focusDistance to obtain the eyeSeparation"
                }

                CheckBoxX {
                    objectName: "autoConvergence"
                    title: "Auto Convergence"
                    Layout.fillWidth: true
                    enabled: camera_details.isModel
                    initial: Camera.autoFocus
                    onChecked: checkValue => Camera.autoFocus = checkValue
                    ToolTip.text: camera_details.join([
                        "Automatically adjusts focus within the auto focus area.",
                        "Use Ctrl+RMB to focus manually, when switched off.",
                        "F2"])
                }

                CheckBoxX {
                    objectName: "showAutoConvergenceArea"
                    title: "Show Auto Convergence Area"
                    Layout.fillWidth: true
                    enabled: Camera.autoFocus && camera_details.isModel
                    visible: enabled
                    initial: Camera.showAutoFocusArea
                    onChecked: checkValue => Camera.showAutoFocusArea = checkValue
                    ToolTip.text: camera_details.join([
                        "Shows the auto focus area handle.",
                        "Shift + F2"])
                }
            }
        }

        GroupBox {
            objectName: "screenDimensions"
            title: "Screen Dimensions / Field of View"
            Layout.fillWidth: true
            label: GroupBoxTitleLabel {}
            enabled: camera_details.isModel

            // Enabled states below are the effective ones: the group's switches them all off, and
            // the rows shown only while enabled then hide.
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                CheckBoxX {
                    id: fovByPhysicalDimCheckBox
                    objectName: "byPhysicalDimension"
                    title: "By Physical Dimension"
                    Layout.fillWidth: true
                    initial: Camera.fovByPhysicalDim
                    onChecked: checkValue => Camera.fovByPhysicalDim = checkValue
                    ToolTip.text: "Set FOV by physical dimension of projection area and viewer distance."
                }

                NonLinearSliderValue {
                    objectName: "screenHeight"
                    title: "Screen Height"
                    Layout.fillWidth: true
                    from: 0.1
                    mid: 0.5
                    to: 10
                    precision: 2
                    unit: "m"
                    value: Camera.screenHeight
                    defaultValue: Camera.screenHeightDefaultValue
                    enabled: fovByPhysicalDimCheckBox.isChecked
                    visible: enabled
                    onMoved: fvalue => Camera.screenHeight = fvalue
                    ToolTip.text: "The physical HEIGHT of the screen or projection area respectively in meters."
                }

                NonLinearSliderValue {
                    objectName: "viewerDistance"
                    title: "Viewer Distance"
                    Layout.fillWidth: true
                    from: 0.1
                    mid: 2
                    to: 50
                    precision: 2
                    unit: "m"
                    value: Camera.viewerDistance
                    defaultValue: Camera.viewerDistanceDefaultValue
                    enabled: fovByPhysicalDimCheckBox.isChecked
                    visible: enabled
                    onMoved: fvalue => Camera.viewerDistance = fvalue
                    ToolTip.text: "The physical viewer distance to the screenin meters."
                }

                SliderValue {
                    objectName: "fov"
                    title: "FOV"
                    Layout.fillWidth: true
                    from: 10
                    to: 170
                    precision: 1
                    unit: "°"
                    value: Camera.fov
                    defaultValue: Camera.fovDefaultValue
                    enabled: !fovByPhysicalDimCheckBox.isChecked
                    onMoved: fvalue => Camera.fov = fvalue
                    ToolTip.text: "Set field of view (vertical angle) directly."
                }
            }
        }
    }
}
