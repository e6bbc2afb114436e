import QtQuick
import QtQuick.Controls
import QtTest
import Varnholt

// A test case with the steps a user takes in the side menu's sections: ticking a box, choosing a
// combo box entry, dragging, double-clicking and typing into a slider row.
TestCase {
    when: windowShown

    function control(parent, name) {
        const found = findChild(parent, name)
        verify(found, "no control named " + name)
        return found
    }

    // Moves the mouse to the window's corner and waits until the shared tool tip has closed, so
    // that it covers no control.
    function moveAway(root) {
        mouseMove(root, root.width - 1, root.height - 1)
        tryVerify(() => !root.ToolTip.toolTip.visible, 3000)
    }

    // "on" or "off" for the effective enabled state, with " hidden" while not shown.
    function stateOf(item) {
        return (item.enabled ? "on" : "off") + (item.visible ? "" : " hidden")
    }

    // Compares every control named in the table with its expected state.
    function compareStates(parent, expected) {
        for (const name in expected)
            compare(stateOf(control(parent, name)), expected[name], name)
    }

    // Waits until the layouts around the item have placed it after a change of what is shown.
    function settle(item) {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent)
            tryVerify(() => !isPolishScheduled(ancestor), 3000)
    }

    // A click on the box of a CheckBoxX, not on its caption.
    function clickBox(box) {
        settle(box)
        mouseClick(box, box.width - 15, box.height / 2)
    }

    // Opens the list of the combo box and clicks its row.
    function choose(combo, index) {
        settle(combo)
        mouseClick(combo)
        tryVerify(() => combo.popup.opened, 3000)
        const row = combo.popup.contentItem.itemAtIndex(index)
        verify(row, "no row " + index)
        mouseClick(row)
        tryVerify(() => !combo.popup.visible, 3000)
    }

    function sliderOf(row) {
        return control(row, "slider")
    }

    function fieldOf(row) {
        return control(row, "valueField")
    }

    // Presses the row's slider in its middle, moves to x in the slider's coordinates and releases,
    // keeping the press's global x as the shell does. Returns the position the drag proposes for
    // the x the slider receives, which the window rounds to whole pixels.
    function drag(row, x) {
        const slider = sliderOf(row)
        settle(slider)
        const y = slider.height / 2
        Scene.mousePressedX = Math.round(slider.mapToGlobal(slider.width / 2, y).x)
        mousePress(slider, slider.width / 2, y)
        mouseMove(slider, x, y, -1, Qt.LeftButton)
        mouseRelease(slider, x, y)
        const received = Math.round(slider.mapToItem(null, x, y).x) - slider.mapToItem(null, 0, 0).x
        return Math.max(0, Math.min(1, (received - slider.padding) / slider.width))
    }

    function doubleClick(row) {
        const slider = sliderOf(row)
        settle(slider)
        mouseDoubleClickSequence(slider, slider.width / 2, slider.height / 2)
    }

    // Replaces the value field's text by typing and waits until the field has taken the entry (its
    // entry delay has run out), however late a busy machine runs its timer.
    function typeInto(row, text) {
        const field = fieldOf(row)
        settle(field)
        field.forceActiveFocus()
        keyClick(Qt.Key_A, Qt.ControlModifier)
        for (const character of text)
            keyClick(character)
        const entryTimer = findChild(field, "acceptEntryTimer")
        verify(entryTimer.running, "typing starts the entry delay")
        tryVerify(() => !entryTimer.running, 10000, "the field took the typed entry")
    }
}
