import QtQuick
import QtTest
import Varnholt

// The footer shares its width equally between the two logos, each keeping its aspect ratio.
Item {
    id: top
    width: 1200
    height: 200

    Logos {
        id: footer
        height: 100
        width: 360
    }

    TestCase {
        name: "Footer"
        when: windowShown

        function test_vectorLogoLoads() {
            const firm = findChild(footer, "firmLogo")
            tryCompare(firm, "status", Image.Ready)
            compare(firm.sourceSize.width > 0, true)
        }

        function test_cellsShareTheWidthAndLogosKeepTheirShape_data() {
            return [150, 200, 360, 500, 600, 1000].map(width => ({ tag: "width " + width, width: width }))
        }

        function test_cellsShareTheWidthAndLogosKeepTheirShape(data) {
            footer.width = data.width
            const maker = findChild(footer, "makerLogo")
            const firm = findChild(footer, "firmLogo")
            const footerRow = maker.parent.parent
            tryCompare(maker, "status", Image.Ready)
            tryCompare(firm, "status", Image.Ready)
            waitForRendering(footer)
            // The layout places the cells on whole pixels, so an odd remainder goes to one of them.
            const cellWidth = Math.max(100, Math.min(300, (data.width - footerRow.spacing) / 2))
            fuzzyCompare(maker.parent.width, firm.parent.width, 1)
            fuzzyCompare(maker.parent.width, cellWidth, 1)
            fuzzyCompare(maker.paintedWidth / maker.paintedHeight, 456 / 105, 0.05)
            fuzzyCompare(firm.paintedWidth / firm.paintedHeight, 1806 / 352, 0.05)
            verify(maker.paintedWidth <= maker.width + 0.5)
            verify(firm.paintedWidth <= firm.width + 0.5)
        }
    }
}
