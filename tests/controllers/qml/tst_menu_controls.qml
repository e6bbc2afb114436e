import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// ButtonX, CheckBoxX and SectionTitle with the real controllers behind them.
Item {
    id: top
    width: 400
    height: 400

    CheckBoxX {
        id: box
        width: 300
        title: "Wireframe"
        initial: Misc.wireframeEnabled
        onChecked: checkValue => Misc.wireframeEnabled = checkValue
    }

    ButtonX {
        id: button
        y: 100
        width: 200
        text: "Fit Scene"
    }

    SectionTitle {
        id: sectionTitle
        y: 200
    }

    SignalSpy {
        id: checkedSpy
        target: box
        signalName: "checked"
    }

    SignalSpy {
        id: controllerSpy
        target: Misc
        signalName: "wireframeEnabledChanged"
    }

    SignalSpy {
        id: clickedSpy
        target: button
        signalName: "clicked"
    }

    TestCase {
        name: "MenuControls"
        when: windowShown

        function init() {
            Misc.wireframeEnabled = false
            box.ToolTip.text = ""
            button.enabled = true
            mouseMove(top, top.width - 1, top.height - 1)
            checkedSpy.clear()
            controllerSpy.clear()
            clickedSpy.clear()
        }

        function clickBox() {
            mouseClick(box, box.width - 15, box.height / 2)
        }

        function test_checkBoxRoundTripFromAClick() {
            clickBox()
            compare(checkedSpy.count, 1)
            compare(checkedSpy.signalArguments[0][0], true)
            compare(controllerSpy.count, 1)
            verify(Misc.wireframeEnabled)
            verify(box.isChecked)

            clickBox()
            compare(checkedSpy.count, 2)
            compare(checkedSpy.signalArguments[1][0], false)
            compare(controllerSpy.count, 2)
            verify(!Misc.wireframeEnabled)
        }

        function test_checkBoxFollowsTheControllerAfterAClick() {
            clickBox()
            checkedSpy.clear()
            controllerSpy.clear()
            // As the shell or a key changes it.
            Misc.wireframeEnabled = false
            compare(checkedSpy.count, 1)
            compare(controllerSpy.count, 1)
            verify(!box.isChecked)
            Misc.wireframeEnabled = true
            compare(checkedSpy.count, 2)
            compare(controllerSpy.count, 2)
            verify(box.isChecked)
        }

        function test_aClickOnTheCaptionDoesNotToggle() {
            mouseClick(box, 5, box.height / 2)
            compare(checkedSpy.count, 0)
            verify(!box.isChecked)
            verify(!Misc.wireframeEnabled)
        }

        function test_toolTipShowsOnlyWithAText() {
            mouseMove(box, box.width - 15, box.height / 2)
            verify(box.hovered)
            wait(Application.styleHints.mousePressAndHoldInterval + 200)
            verify(!box.ToolTip.toolTip.visible)

            mouseMove(top, top.width - 1, top.height - 1)
            box.ToolTip.text = "Draws models as wireframes"
            mouseMove(box, 5, box.height / 2)
            verify(box.hovered)
            tryVerify(() => box.ToolTip.toolTip.visible, 5000)
            compare(box.ToolTip.toolTip.text, "Draws models as wireframes")
            mouseMove(top, top.width - 1, top.height - 1)
            tryVerify(() => !box.ToolTip.toolTip.visible, 5000)
        }

        function test_anEnabledButtonReportsEachClickOnce() {
            mouseClick(button)
            mouseClick(button)
            compare(clickedSpy.count, 2)
        }

        function test_aDisabledButtonReportsNothing() {
            button.enabled = false
            mouseClick(button)
            compare(clickedSpy.count, 0)
        }

        function test_sectionTitleGlyphFollowsEachClick() {
            compare(sectionTitle.isVisible, true)
            compare(sectionTitle.text, "▼")
            mouseClick(sectionTitle)
            compare(sectionTitle.isVisible, false)
            compare(sectionTitle.text, "▶")
            mouseClick(sectionTitle)
            compare(sectionTitle.text, "▼")
        }
    }
}
