import QtQuick
import QtTest
import Varnholt

// Typed entries: proposed after 700 ms of quiet, clamped to the range; a text that is no number
// proposes nothing; afterwards the field shows the value again. Return proposes at once, Escape
// drops the entry; both end the edit.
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

    property real separation: 6.5

    NonLinearSliderValue {
        id: nonLinearRow
        y: 100
        width: 400
        title: "Separation:"
        from: 0.1
        mid: 6.5
        to: 50
        value: top.separation
        onMoved: fvalue => top.separation = fvalue
    }

    SignalSpy {
        id: nonLinearProposals
        target: nonLinearRow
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

        // The field lets the keyboard go, so that the keys reach the shell's shortcuts again.
        function test_returnOrEscapeEndsTheEdit_data() {
            const rows = [
                { name: "linear", row: row, spy: proposals, held: "held", start: 40, kept: "40.0°", typed: "55", proposed: 55,
                  shown: "55.0°" },
                { name: "non-linear", row: nonLinearRow, spy: nonLinearProposals, held: "separation", start: 6.5, kept: "6.50", typed: "12",
                  proposed: 12, shown: "12.00" },
            ]
            const keys = [
                { name: "Return", key: Qt.Key_Return, takes: true },
                { name: "Enter", key: Qt.Key_Enter, takes: true },
                { name: "Escape", key: Qt.Key_Escape, takes: false },
            ]
            const cases = []
            for (const r of rows) {
                for (const k of keys)
                    cases.push(Object.assign({ tag: r.name + " " + k.name, key: k.key, takes: k.takes }, r))
            }
            return cases
        }

        function test_returnOrEscapeEndsTheEdit(data) {
            top.separation = 6.5
            const rowField = findChild(data.row, "valueField")
            rowField.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            type(data.typed)
            keyClick(data.key)
            verify(!rowField.activeFocus)
            // At once, not after the entry delay.
            compare(top[data.held], data.takes ? data.proposed : data.start)
            compare(rowField.text, data.takes ? data.shown : data.kept)
            wait(1000)
            compare(top[data.held], data.takes ? data.proposed : data.start)
            // Return on an entry already taken proposes nothing more.
            rowField.forceActiveFocus()
            const proposed = data.spy.count
            keyClick(Qt.Key_Return)
            verify(!rowField.activeFocus)
            compare(data.spy.count, proposed)
        }

        // A typed value is taken once the typing rests; Escape still drops the edit and brings the
        // value back that was there before it. A later edit starts from the value then shown.
        function test_escapeAfterTheEntryWasTakenBringsTheValueBack_data() {
            return [
                { tag: "linear", row: row, spy: proposals, held: "held", start: 40, typed: "55", taken: 55,
                  kept: "40.0°", second: "60", secondTaken: 60 },
                { tag: "non-linear", row: nonLinearRow, spy: nonLinearProposals, held: "separation", start: 6.5,
                  typed: "12", taken: 12, kept: "6.50", second: "20", secondTaken: 20 },
            ]
        }

        function test_escapeAfterTheEntryWasTakenBringsTheValueBack(data) {
            top.separation = 6.5
            const rowField = findChild(data.row, "valueField")
            rowField.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            type(data.typed)
            tryCompare(top, data.held, data.taken, 5000)
            verify(rowField.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(!rowField.activeFocus)
            compare(top[data.held], data.start)
            compare(rowField.text, data.kept)

            // An edit ended by Return is kept; Escape in the next edit goes back to it, not further.
            rowField.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            type(data.typed)
            keyClick(Qt.Key_Return)
            compare(top[data.held], data.taken)
            rowField.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            type(data.second)
            tryCompare(top, data.held, data.secondTaken, 5000)
            keyClick(Qt.Key_Escape)
            compare(top[data.held], data.taken)
            // Escape without an edit proposes nothing.
            rowField.forceActiveFocus()
            const proposed = data.spy.count
            keyClick(Qt.Key_Escape)
            compare(data.spy.count, proposed)
        }

        function test_aValueSetFromOutsideStartsNoProposal() {
            top.held = 90
            compare(field.text, "90.0°")
            wait(1000)
            compare(proposals.count, 0)
        }
    }
}
