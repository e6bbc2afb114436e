import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// The video section against the real Video, Scene and Misc controllers, with the playback state
// reported through the shell's stand-in as the shell reports it.
Item {
    id: top
    width: 420
    height: 600

    VideoMenu {
        id: menu
        width: 400
        isModel: Scene.isModel
    }

    SignalSpy {
        id: seekAtSpy
        target: Video
        signalName: "seekAt"
    }

    SignalSpy {
        id: seekBackwardSpy
        target: Video
        signalName: "seekBackward"
    }

    SignalSpy {
        id: seekForwardSpy
        target: Video
        signalName: "seekForward"
    }

    SignalSpy {
        id: pausedSpy
        target: Video
        signalName: "pausedChanged"
    }

    SignalSpy {
        id: miscSpy
        target: Misc
    }

    MenuTestCase {
        name: "VideoMenu"

        property var track: control(menu, "track")

        // A video is open and decoding, as the shell reports it.
        function playing(duration, timestamp) {
            Shell.setIsModel(false)
            Shell.setIsVideo(true)
            Shell.setVideoDuration(duration)
            Shell.setVideoTimestamp(timestamp)
            Shell.setVideoDecoding(true)
        }

        function init() {
            menu.visible = true
            Shell.setIsModel(true)
            Shell.setIsVideo(false)
            Shell.setVideoDecoding(false)
            Shell.setVideoDuration(0)
            Shell.setVideoTimestamp(0)
            Video.paused = false
            for (const property of ["sideBySide", "topBottom", "stretch", "flipEyesForAsset"])
                Misc[property] = false
            for (const spy of [seekAtSpy, seekBackwardSpy, seekForwardSpy, pausedSpy])
                spy.clear()
            moveAway(top)
        }

        function test_enabledStates_data() {
            return [
                { tag: "model", isModel: true, isVideo: false, decoding: false, playback: "off", stereo: "off" },
                { tag: "model, decoder running", isModel: true, isVideo: false, decoding: true, playback: "off",
                  stereo: "off" },
                { tag: "stereo image", isModel: false, isVideo: false, decoding: false, playback: "off", stereo: "on" },
                { tag: "video not decoding", isModel: false, isVideo: true, decoding: false, playback: "off", stereo: "on" },
                { tag: "video decoding", isModel: false, isVideo: true, decoding: true, playback: "on", stereo: "on" },
                { tag: "decoder of no video", isModel: false, isVideo: false, decoding: true, playback: "off",
                  stereo: "on" },
            ].map(row => {
                // The rows of the playback column follow it, the check boxes follow their group.
                const playback = row.playback
                row.states = {
                    playback: playback, seekBackButton: playback, pauseButton: playback, seekForwardButton: playback,
                    track: playback, durationLabel: playback, stereoLayout: row.stereo, sideBySide: row.stereo,
                    topBottom: row.stereo, stretch: row.stereo, switchEyesForAsset: row.stereo
                }
                return row
            })
        }

        function test_enabledStates(data) {
            Shell.setIsModel(data.isModel)
            Shell.setIsVideo(data.isVideo)
            Shell.setVideoDecoding(data.decoding)
            compareStates(menu, data.states)
        }

        // A click at a fraction of the track seeks to that fraction of the duration, in seconds.
        function test_aClickOnTheTrackSeeks_data() {
            return [
                { tag: "left edge", fraction: 0, y: 2 },
                { tag: "a quarter", fraction: 0.25, y: 2 },
                { tag: "middle", fraction: 0.5, y: 2 },
                { tag: "middle, just above the track", fraction: 0.5, y: -4 },
                { tag: "middle, just below the track", fraction: 0.5, y: 8 },
                { tag: "near the right end", fraction: 0.9, y: 2 },
            ]
        }

        function test_aClickOnTheTrackSeeks(data) {
            playing(90, 10)
            settle(track)
            const x = Math.round(track.width * data.fraction)
            mouseClick(track, x, data.y)
            compare(seekAtSpy.count, 1)
            fuzzyCompare(seekAtSpy.signalArguments[0][0], x / track.width * 90, 1e-9)
            if (data.fraction === 0.5 && track.width % 2 === 0)
                compare(seekAtSpy.signalArguments[0][0], 45)
        }

        function test_noSeekWhileTheDurationIsZero() {
            playing(0, 3)
            settle(track)
            mouseClick(track, track.width / 2, 2)
            compare(seekAtSpy.count, 0)
        }

        function test_theButtonsSeekAndTogglePause() {
            playing(90, 10)
            const pause = control(menu, "pauseButton")
            settle(pause)
            mouseClick(control(menu, "seekBackButton"))
            compare(seekBackwardSpy.count, 1)
            mouseClick(control(menu, "seekForwardButton"))
            compare(seekForwardSpy.count, 1)
            compare(pause.glyph, "\u23F8")
            mouseClick(pause)
            verify(Video.paused)
            compare(pause.glyph, "\u25B6")
            mouseClick(pause)
            verify(!Video.paused)
            compare(pause.glyph, "\u23F8")
            compare(pausedSpy.count, 2)
            compare(seekAtSpy.count, 0)
        }

        // The pause glyph follows the controller, whoever changes it.
        function test_thePauseGlyphFollowsTheController() {
            const pause = control(menu, "pauseButton")
            Video.paused = true
            compare(pause.glyph, "\u25B6")
            Video.paused = false
            compare(pause.glyph, "\u23F8")
        }

        function test_clicksDoNothingWhileThePlaybackIsDisabled_data() {
            return [
                { tag: "decoder stopped", isVideo: true, decoding: false },
                { tag: "no video", isVideo: false, decoding: true },
            ]
        }

        function test_clicksDoNothingWhileThePlaybackIsDisabled(data) {
            playing(90, 10)
            Shell.setIsVideo(data.isVideo)
            Shell.setVideoDecoding(data.decoding)
            settle(track)
            for (const name of ["seekBackButton", "pauseButton", "seekForwardButton"])
                mouseClick(control(menu, name))
            mouseClick(track, track.width / 2, 2)
            compare(seekBackwardSpy.count, 0)
            compare(seekForwardSpy.count, 0)
            compare(seekAtSpy.count, 0)
            compare(pausedSpy.count, 0)
            verify(!Video.paused)
        }

        function test_thePositionLabel_data() {
            return [
                { tag: "while playing", duration: 95, timestamp: 12.34, decoding: true, text: "12.3 / 95.0" },
                { tag: "rounded up", duration: 90, timestamp: 44.96, decoding: true, text: "45.0 / 90.0" },
                { tag: "after decoding stopped", duration: 95, timestamp: 12.34, decoding: false, text: "12.3 / 95.0" },
                { tag: "nothing reported", duration: 0, timestamp: 0, decoding: false, text: "0.0 / 0.0" },
            ]
        }

        function test_thePositionLabel(data) {
            playing(data.duration, data.timestamp)
            Shell.setVideoDecoding(data.decoding)
            compare(control(menu, "durationLabel").text, data.text)
        }

        function test_fillAndKnob_data() {
            return [
                { tag: "decoding", duration: 90, timestamp: 45, decoding: true, progress: 0.5 },
                { tag: "past the duration", duration: 90, timestamp: 99, decoding: true, progress: 1.1 },
                { tag: "not decoding", duration: 90, timestamp: 45, decoding: false, progress: 0 },
                { tag: "zero duration", duration: 0, timestamp: 3, decoding: true, progress: 0 },
                { tag: "negative duration", duration: -4, timestamp: 3, decoding: true, progress: 0 },
            ]
        }

        function test_fillAndKnob(data) {
            playing(data.duration, data.timestamp)
            Shell.setVideoDecoding(data.decoding)
            settle(track)
            verify(isFinite(menu.progress))
            fuzzyCompare(menu.progress, data.progress, 1e-12)
            // By whole pixels: the fill does not redraw the menu for every video frame.
            compare(control(menu, "progressBar").width, Math.round(data.progress * track.width))
            // The knob's centre sits on the end of the fill, half outside the track when empty.
            compare(control(menu, "knob").x, Math.round(data.progress * track.width) - 5)
        }

        // Both redraw the menu: while the video plays they follow it once a second, the fill with the
        // label even where it would move by several pixels; the latest time shows a second after a
        // change at the latest, at once when paused or a second or more away.
        function test_theFillMovesWithTheLabelOnceASecond() {
            playing(2, 1.0)
            settle(track)
            const width = control(menu, "progressBar").width
            Shell.setVideoTimestamp(1.06)
            compare(control(menu, "durationLabel").text, "1.0 / 2.0")
            compare(control(menu, "progressBar").width, width)
            Shell.setVideoTimestamp(1.46)
            compare(control(menu, "durationLabel").text, "1.0 / 2.0")
            tryCompare(control(menu, "durationLabel"), "text", "1.5 / 2.0", 3000)
            compare(control(menu, "progressBar").width, Math.round(1.5 / 2 * track.width))
            Shell.setVideoTimestamp(1.9)
            compare(control(menu, "durationLabel").text, "1.5 / 2.0")
            Video.paused = true
            compare(control(menu, "durationLabel").text, "1.9 / 2.0")
            Shell.setVideoTimestamp(1.0)
            compare(control(menu, "durationLabel").text, "1.0 / 2.0")
            Video.paused = false
            Shell.setVideoTimestamp(0.2)
            compare(control(menu, "durationLabel").text, "0.2 / 2.0")
            Shell.setVideoTimestamp(1.2)
            compare(control(menu, "durationLabel").text, "1.2 / 2.0")
        }

        // A closed section follows nothing of the playing video, so the menu is not redrawn for it;
        // opened, it shows where the video is.
        function test_aClosedSectionFollowsThePositionOnlyOnceOpened() {
            menu.visible = false
            playing(90, 45)
            compare(control(menu, "durationLabel").text, "")
            compare(control(menu, "progressBar").width, 0)
            Shell.setVideoTimestamp(60)
            compare(control(menu, "durationLabel").text, "")
            menu.visible = true
            settle(track)
            compare(control(menu, "durationLabel").text, "60.0 / 90.0")
            compare(control(menu, "progressBar").width, Math.round(2 / 3 * track.width))
        }

        function test_checkBoxesWriteMisc_data() {
            return [
                { tag: "Side by Side", name: "sideBySide", property: "sideBySide" },
                { tag: "Top / Bottom", name: "topBottom", property: "topBottom" },
                { tag: "Stretch", name: "stretch", property: "stretch" },
                { tag: "Switch Eyes for Asset", name: "switchEyesForAsset", property: "flipEyesForAsset" },
            ]
        }

        function test_checkBoxesWriteMisc(data) {
            Shell.setIsModel(false)
            miscSpy.signalName = data.property + "Changed"
            miscSpy.clear()
            const box = control(menu, data.name)
            clickBox(box)
            verify(Misc[data.property])
            compare(miscSpy.count, 1)
            clickBox(box)
            verify(!Misc[data.property])
            compare(miscSpy.count, 2)
        }

        // The controller keeps the two packings exclusive; both boxes show it.
        function test_packingExclusivityShowsInBothBoxes() {
            Shell.setIsModel(false)
            const sideBySide = control(menu, "sideBySide")
            const topBottom = control(menu, "topBottom")
            clickBox(sideBySide)
            verify(sideBySide.isChecked && !topBottom.isChecked)
            clickBox(topBottom)
            verify(Misc.topBottom && !Misc.sideBySide)
            verify(topBottom.isChecked && !sideBySide.isChecked)
            clickBox(sideBySide)
            verify(Misc.sideBySide && !Misc.topBottom)
            verify(sideBySide.isChecked && !topBottom.isChecked)
        }

        function test_texts_data() {
            return [
                { tag: "Side by Side", name: "sideBySide", caption: "Side by Side", toolTip: "Split Sidy by Side content" },
                { tag: "Top / Bottom", name: "topBottom", caption: "Top / Bottom", toolTip: "Split Top / Bottom content" },
                { tag: "Stretch", name: "stretch", caption: "Stretch", toolTip: "Stretch content" },
                { tag: "Switch Eyes for Asset", name: "switchEyesForAsset", caption: "Switch Eyes for Asset",
                  toolTip: "Flip eyes for Asset" },
                { tag: "stereo group", name: "stereoLayout", caption: "Video/Image Stereo:", toolTip: "" },
                { tag: "seek back", name: "seekBackButton", glyph: "\u00AB", diameter: 40 },
                { tag: "pause", name: "pauseButton", glyph: "\u23F8", diameter: 50 },
                { tag: "seek forward", name: "seekForwardButton", glyph: "\u00BB", diameter: 30 },
            ]
        }

        function test_texts(data) {
            const item = control(menu, data.name)
            if (data.glyph !== undefined) {
                compare(item.glyph, data.glyph)
                compare(item.width, data.diameter)
                compare(item.height, data.diameter)
                compare(item.radius, data.diameter / 2)
                return
            }
            compare(item.title, data.caption)
            compare(item.ToolTip.text, data.toolTip)
        }
    }
}
