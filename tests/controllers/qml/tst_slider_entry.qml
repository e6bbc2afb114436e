import QtQuick
import QtTest
import Varnholt

// Typed entries: proposed after 700 ms of quiet, clamped to the range; a text that is no number
// proposes nothing; afterwards the field shows the value again.
Item {
    id: top
    width: 500
    height: 200

    property real held: 40

    SliderValue {
        id: row
        width: 400
        title: "Field of View:"
        from: 10
        to: 170
        precision: 1
        unit: "°"
        value: top.held
        onMoved: fvalue => top.held = fvalue
    }

    SignalSpy {
        id: proposals
        target: row
        signalName: "moved"
    }

    TestCase {
        name: "SliderEntry"
        when: windowShown

        property var field: findChild(row, "valueField")

        function init() {
            top.held = 40
            proposals.clear()
            field.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
        }

        function type(text) {
            for (const character of text)
                keyClick(character)
        }

        // A long delay, so that no wait between the keystrokes outlasts it even on a busy
        // machine, while the keystrokes together take longer than it.
        function test_eachKeystrokePostponesTheProposal() {
            const entryTimer = findChild(field, "acceptEntryTimer")
            const interval = entryTimer.interval
            entryTimer.interval = 3000
            try {
                type("5")
                wait(2000)
                type("0")
                wait(2000)
                type("0")
                compare(proposals.count, 0)
                verify(entryTimer.running)
                tryCompare(proposals, "count", 1, 10000)
            } finally {
                entryTimer.interval = interval
            }
            compare(proposals.signalArguments[0][0], 170)
            compare(field.text, "170.0°")
        }

        function test_entriesAreClampedToTheRange_data() {
            return [
                { tag: "above", text: "500", expected: 170 },
                { tag: "below", text: "3", expected: 10 },
                { tag: "inside", text: "55.55", expected: 55.55 },
                { tag: "with a unit", text: "12.5°", expected: 12.5 },
            ]
        }

        function test_entriesAreClampedToTheRange(data) {
            type(data.text)
            tryCompare(proposals, "count", 1, 2000)
            fuzzyCompare(proposals.signalArguments[0][0], data.expected, 1e-9)
            compare(field.text, data.expected.toFixed(1) + "°")
        }

        function test_aTextThatIsNoNumberProposesNothing() {
            type("abc")
            compare(field.text, "abc")
            // The field shows the value again once the entry delay has run out.
            tryCompare(field, "text", "40.0°", 10000)
            compare(proposals.count, 0)
        }

        function test_theFieldShowsTheValueWhenTheOwnerKeepsIt() {
            top.held = 170
            compare(field.text, "170.0°")
            type("900")
            tryCompare(proposals, "count", 1, 2000)
            compare(top.held, 170)
            compare(field.text, "170.0°")
        }

        function test_aValueSetFromOutsideStartsNoProposal() {
            top.held = 90
            compare(field.text, "90.0°")
            wait(1000)
            compare(proposals.count, 0)
        }
    }
}
