import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The video section: seek back, pause and seek forward, a track that seeks to the clicked point and
// the position in seconds, usable while a video decodes; below, the stereo layout of images and
// videos. The section emits Video's commands and writes Misc; the shell does the rest.
GroupBox {
    id: video

    // The played part of the video. A video without a known duration, or a time that is no finite
    // number, draws no fill rather than one of infinite or undefined width.
    readonly property real progress: Scene.isVideo && Video.isDecoding && Video.duration > 0 && isFinite(Video.duration)
                                     && isFinite(Video.currentTimestamp)
                                     ? Video.currentTimestamp / Video.duration : 0
    // What the track and the label show. A change of any item redraws the whole menu, even of one
    // in a closed section, and the time changes with every video frame: a closed section follows
    // nothing, and while the video plays the label and the fill follow it once a second, by whole
    // pixels. Paused, a second or more away, and when the section opens, they show the time at once.
    property string shownSeconds: ""
    function showPosition() {
        positionTimer.stop()
        shownSeconds = visible ? Video.currentTimestamp.toFixed(1) : ""
    }
    onVisibleChanged: showPosition()
    Timer {
        id: positionTimer
        interval: 1000
        onTriggered: video.showPosition()
    }
    Connections {
        target: Video
        function onCurrentTimestampChanged() {
            const away = Video.currentTimestamp - Number(video.shownSeconds)
            if (video.shownSeconds === "" || Video.paused || !(away >= 0 && away < 1))
                video.showPosition()
            else if (!positionTimer.running)
                positionTimer.start()
        }
        function onPausedChanged() {
            video.showPosition()
        }
    }
    readonly property real shownProgress: shownSeconds !== "" && progress !== 0 ? Number(shownSeconds) / Video.duration : 0
    readonly property string positionText: shownSeconds !== "" ? shownSeconds + " / " + Video.duration.toFixed(1) : ""
    property bool isModel: false

    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    // A round button with a one-character label that shrinks a little while pressed.
    component CircleButton: Rectangle {
        id: circle

        property alias glyph: glyphLabel.text
        readonly property alias pressed: buttonMa.pressed

        signal clicked()

        implicitHeight: implicitWidth
        height: width
        radius: width / 2
        color: "lightgray"
        border.width: 1
        border.color: "grey"
        scale: pressed ? 0.9 : 1.0

        Label {
            id: glyphLabel
            anchors.centerIn: parent
            font: Style.fontDefault
        }

        MouseArea {
            id: buttonMa
            anchors.fill: parent
            onClicked: circle.clicked()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        ColumnLayout {
            objectName: "playback"
            Layout.fillWidth: true
            enabled: Scene.isVideo && Video.isDecoding

            RowLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignHCenter

                CircleButton {
                    id: seekBackButton
                    objectName: "seekBackButton"
                    implicitWidth: 40
                    glyph: "\u00AB"
                    onClicked: Video.seekBackward()
                }

                CircleButton {
                    id: pauseButton
                    objectName: "pauseButton"
                    implicitWidth: 50
                    glyph: Video.paused ? "\u25B6" : "\u23F8"
                    onClicked: Video.paused = !Video.paused
                }

                CircleButton {
                    id: seekForwardButton
                    objectName: "seekForwardButton"
                    implicitWidth: 30
                    glyph: "\u00BB"
                    onClicked: Video.seekForward()
                }
            }

            Rectangle {
                id: track
                objectName: "track"
                Layout.fillWidth: true
                implicitHeight: 5
                color: "lightgray"
                border.width: 1
                border.color: "grey"
                radius: 5

                Rectangle {
                    id: progressBar
                    objectName: "progressBar"
                    x: 0
                    y: 0
                    height: track.height
                    width: Math.round(video.shownProgress * track.width)
                    color: Style.accent
                    radius: 5
                }

                // Its centre sits on the end of the fill.
                Rectangle {
                    objectName: "knob"
                    x: Math.round(video.shownProgress * track.width) - 5
                    anchors.verticalCenter: track.verticalCenter
                    width: 10
                    height: 10
                    radius: 5
                }

                MouseArea {
                    objectName: "trackMouseArea"
                    anchors.fill: parent
                    anchors.topMargin: -5
                    anchors.bottomMargin: -5
                    onClicked: mouse => {
                        if (Video.duration > 0)
                            Video.seekAt(mouse.x / track.width * Video.duration)
                    }
                }
            }

            Label {
                id: durationLabel
                objectName: "durationLabel"
                text: video.positionText
                font: Style.fontDefault
                // Right-aligned inside the column's whole width: a layout that places the label by
                // its width missed the width growing with the duration and drew the text past the
                // section's edge.
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
            }
        }

        GroupBox {
            objectName: "stereoLayout"
            title: "Video/Image Stereo:"
            Layout.fillWidth: true
            enabled: !video.isModel

            GridLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                columns: 3
                columnSpacing: 10

                CheckBoxX {
                    objectName: "sideBySide"
                    title: "Side by Side"
                    Layout.row: 0
                    Layout.column: 0
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    initial: Misc.sideBySide
                    onChecked: checkValue => Misc.sideBySide = checkValue
                    ToolTip.text: "Split Sidy by Side content"
                }

                CheckBoxX {
                    objectName: "topBottom"
                    title: "Top / Bottom"
                    Layout.row: 1
                    Layout.column: 0
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    initial: Misc.topBottom
                    onChecked: checkValue => Misc.topBottom = checkValue
                    ToolTip.text: "Split Top / Bottom content"
                }

                CheckBoxX {
                    objectName: "stretch"
                    title: "Stretch"
                    Layout.row: 2
                    Layout.column: 0
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    initial: Misc.stretch
                    onChecked: checkValue => Misc.stretch = checkValue
                    ToolTip.text: "Stretch content"
                }

                CheckBoxX {
                    objectName: "switchEyesForAsset"
                    title: "Switch Eyes for Asset"
                    Layout.row: 3
                    Layout.column: 0
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    initial: Misc.flipEyesForAsset
                    onChecked: checkValue => Misc.flipEyesForAsset = checkValue
                    ToolTip.text: "Flip eyes for Asset"
                }
            }
        }
    }
}
