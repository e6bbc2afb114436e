import QtQuick
import QtTest
import Varnholt

// The exponential mapping of NonLinearSliderValue against values computed here, its inverse, and
// a double click giving the default back through both mappings.
Item {
    id: top
    width: 500
    height: 200

    NonLinearSliderValue {
        id: row
        width: 400
        title: "Separation:"
        from: 0.1
        mid: 6.5
        to: 50
        value: 6.5
        defaultValue: 2.5
    }

    SignalSpy {
        id: proposals
        target: row
        signalName: "moved"
    }

    TestCase {
        name: "NonLinearSlider"
        when: windowShown

        readonly property real a: (0.1 * 50 - 6.5 * 6.5) / (0.1 - 2 * 6.5 + 50)
        readonly property real b: (6.5 - 0.1) * (6.5 - 0.1) / (0.1 - 2 * 6.5 + 50)
        readonly property real c: 2 * Math.log((50 - 6.5) / (6.5 - 0.1))

        function test_constants() {
            fuzzyCompare(row.cA, a, 1e-12)
            fuzzyCompare(row.cB, b, 1e-12)
            fuzzyCompare(row.cC, c, 1e-12)
            fuzzyCompare(row.cA, -1.004043, 1e-6)
            fuzzyCompare(row.cB, 1.104043, 1e-6)
            fuzzyCompare(row.cC, 3.832926, 1e-6)
        }

        function test_mappingAndInverse_data() {
            return [0, 0.1, 0.25, 0.5, 0.75, 0.9, 1].map(s => ({ tag: "position " + s, position: s }))
        }

        function test_mappingAndInverse(data) {
            const expected = a + b * Math.exp(c * data.position)
            fuzzyCompare(row.fromSliderValue(data.position), expected, 1e-9)
            fuzzyCompare(row.toSliderValue(expected), data.position, 1e-9)
        }

        function test_knownPoints() {
            fuzzyCompare(row.fromSliderValue(0), 0.1, 1e-9)
            fuzzyCompare(row.fromSliderValue(0.5), 6.5, 1e-9)
            fuzzyCompare(row.fromSliderValue(1), 50, 1e-9)
            fuzzyCompare(row.fromSliderValue(0.25), 1.8743, 1e-4)
            fuzzyCompare(row.fromSliderValue(0.75), 18.5596, 1e-4)
        }

        function test_theHandleStandsAtTheMappedPosition() {
            const slider = findChild(row, "slider")
            fuzzyCompare(slider.value, 0.5, 1e-9)
            compare(findChild(row, "valueField").text, "6.50")
        }

        function test_doubleClickProposesTheDefault() {
            const slider = findChild(row, "slider")
            mouseDoubleClickSequence(slider, slider.width / 2, slider.height / 2)
            compare(proposals.count, 1)
            fuzzyCompare(proposals.signalArguments[0][0], 2.5, 1e-9)
        }
    }
}
