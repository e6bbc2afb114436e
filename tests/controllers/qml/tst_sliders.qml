import QtQuick
import QtTest
import Varnholt

// The slider's coarse and fine drags and its double click, with Scene.shiftPressed and
// Scene.mousePressedX set here as the shell sets them; the two rows' disabled state and layout.
Item {
    id: top
    width: 500
    height: 400

    CustomSlider {
        id: slider
        property bool follow: false
        x: 50
        y: 20
        width: 300
        from: 0.1
        to: 100
        value: 10
        defaultValue: 40
        // As a section would: the proposal comes back as the value.
        onMoved: proposedValue => {
            if (follow)
                value = proposedValue
        }
    }

    SliderValue {
        id: withField
        y: 100
        width: 400
        title: "Hue:"
        from: 1
        to: 360
        value: 167
    }

    SliderValue {
        id: withoutField
        y: 150
        width: 400
        title: "Hue:"
        from: 1
        to: 360
        value: 167
        enableTextField: false
    }

    SignalSpy {
        id: proposals
        target: slider
        signalName: "moved"
    }

    SignalSpy {
        id: rowProposals
        target: withField
        signalName: "moved"
    }

    TestCase {
        name: "Sliders"
        when: windowShown

        readonly property real middle: slider.height / 2

        function init() {
            Scene.shiftPressed = false
            Scene.mousePressedX = 0
            slider.follow = false
            slider.value = 10
            slider.enabled = true
            withField.enabled = true
            proposals.clear()
            rowProposals.clear()
        }

        // The value a coarse drag proposes with the mouse at x in the slider's coordinates: the
        // position within the bar over the whole width, padding included.
        function coarse(x) {
            const position = Math.max(0, Math.min(1, (x - slider.padding) / slider.width))
            return slider.from + (slider.to - slider.from) * position
        }

        function position(value) {
            return (value - slider.from) / (slider.to - slider.from)
        }

        function lastProposal() {
            return proposals.signalArguments[proposals.count - 1][0]
        }

        // Presses as the shell sees it: it keeps the global x of the press.
        function press(x) {
            Scene.mousePressedX = Math.round(slider.mapToGlobal(x, middle).x)
            mousePress(slider, x, middle)
        }

        function move(x) {
            mouseMove(slider, x, middle, -1, Qt.LeftButton)
        }

        function test_aPressAloneProposesNothingAndTheFirstMoveJumps() {
            press(100)
            compare(proposals.count, 0)
            move(155)
            compare(proposals.count, 1)
            fuzzyCompare(lastProposal(), coarse(155), 1e-9)
            mouseRelease(slider, 155, middle)
            compare(proposals.count, 1)
        }

        function test_coarseDragReachesTheEndsOnlyBeyondTheBar_data() {
            return [
                { tag: "left end", x: 5, expected: 0.1 },
                { tag: "left of the bar", x: -40, expected: 0.1 },
                { tag: "right end of the bar", x: 295, expected: 0.1 + 99.9 * 290 / 300 },
                { tag: "twice the padding beyond", x: 305, expected: 100 },
                { tag: "far beyond", x: 480, expected: 100 },
            ]
        }

        function test_coarseDragReachesTheEndsOnlyBeyondTheBar(data) {
            press(100)
            move(data.x)
            fuzzyCompare(lastProposal(), data.expected, 1e-9)
            mouseRelease(slider, data.x, middle)
        }

        function test_shiftHeldBeforeThePressStartsAFineDragAtTheValue() {
            Scene.shiftPressed = true
            press(100)
            move(130)
            // 30 pixels of 300 at a tenth of the rate: 0.01 of the range, 0.999 in value.
            fuzzyCompare(lastProposal(), 10 + 0.999, 1e-6)
            move(70)
            fuzzyCompare(lastProposal(), 10 - 0.999, 1e-6)
            move(-2900)
            fuzzyCompare(lastProposal(), 0.1, 1e-9)
            mouseRelease(slider, -2900, middle)
        }

        function test_shiftPressedMidDragCountsFromThePress() {
            slider.follow = true
            press(100)
            move(150)
            fuzzyCompare(slider.value, coarse(150), 1e-9)
            const atShift = slider.value
            Scene.shiftPressed = true
            move(160)
            // The offset still counts from the press, 60 pixels away.
            fuzzyCompare(lastProposal(), slider.from + 99.9 * (position(atShift) + 60 / 300 * 0.1), 1e-6)
            mouseRelease(slider, 160, middle)
        }

        function test_shiftReleasedMidDragJumpsBackToTheCoarsePosition() {
            Scene.shiftPressed = true
            press(100)
            move(120)
            fuzzyCompare(lastProposal(), 10 + 99.9 * 20 / 300 * 0.1, 1e-6)
            Scene.shiftPressed = false
            move(200)
            fuzzyCompare(lastProposal(), coarse(200), 1e-9)
            mouseRelease(slider, 200, middle)
        }

        function test_doubleClickProposesTheDefault() {
            mouseDoubleClickSequence(slider, 100, middle)
            compare(proposals.count, 1)
            compare(lastProposal(), 40)
        }

        function test_aDisabledSliderTakesNoInputAndFollowsItsValue() {
            slider.enabled = false
            const handle = findChild(slider, "handle")
            press(100)
            move(200)
            mouseRelease(slider, 200, middle)
            mouseDoubleClickSequence(slider, 100, middle)
            compare(proposals.count, 0)
            const before = handle.x
            slider.value = 80
            fuzzyCompare(handle.x - before, (80 - 10) / 99.9 * (slider.width - 2 * slider.padding), 1e-6)
        }

        function test_aDisabledRowTakesNoTypedValue() {
            withField.enabled = false
            const field = findChild(withField, "valueField")
            mouseClick(field)
            keyClick(Qt.Key_5)
            wait(1000)
            compare(rowProposals.count, 0)
            compare(field.text, "167.00")
        }

        function test_aRowWithoutValueFieldGivesItsWidthToTheBar() {
            const shortBar = findChild(withField, "slider")
            const longBar = findChild(withoutField, "slider")
            verify(!findChild(withoutField, "valueField").visible)
            verify(longBar.width >= shortBar.width + 80)
        }
    }
}
