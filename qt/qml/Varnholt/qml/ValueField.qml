import QtQuick
import QtQuick.Controls
import Varnholt

// The value field of the slider rows. It shows `shownText`; a number typed into it is proposed
// through `proposed`, clamped to [from, to], once the typing has rested for 700 ms or at Return.
// Escape drops the edit: the text shows the value again, and a typed value already proposed gives
// way to the value the edit began with. Return and Escape end the edit, so that the keys reach the
// view's shortcuts again.
TextField {
    id: field

    property real from: 0
    property real to: 1
    // The value shown, in the units `proposed` gives.
    property real value: 0
    property string shownText: ""

    // Set by the first keystroke of an edit; an edit whose typed value was proposed is taken back
    // to it by Escape.
    property real valueBeforeEdit: NaN
    property bool editProposed: false

    signal proposed(real proposedValue)

    text: shownText

    // Proposes the typed number, then shows the value again, also when the owner kept it unchanged.
    // A text that does not begin with a number proposes nothing.
    function takeEntry() {
        acceptEntryTimer.stop()
        const number = parseFloat(text)
        if (!isNaN(number)) {
            editProposed = activeFocus
            proposed(Math.max(from, Math.min(number, to)))
        }
        text = Qt.binding(() => field.shownText)
    }

    function endEdit() {
        valueBeforeEdit = NaN
        editProposed = false
        focus = false
    }

    // Only the user's typing waits for the entry to settle; each keystroke starts over.
    onTextEdited: {
        if (!focus)
            return
        if (isNaN(valueBeforeEdit))
            valueBeforeEdit = value
        acceptEntryTimer.restart()
    }

    // A click elsewhere ends the edit as it is: what was typed is taken once the typing rested.
    onActiveFocusChanged: {
        if (!activeFocus) {
            valueBeforeEdit = NaN
            editProposed = false
        }
    }

    onAccepted: {
        if (acceptEntryTimer.running)
            takeEntry()
        endEdit()
    }
    Keys.onEscapePressed: {
        acceptEntryTimer.stop()
        if (editProposed && !isNaN(valueBeforeEdit))
            proposed(valueBeforeEdit)
        text = Qt.binding(() => field.shownText)
        endEdit()
    }

    Timer {
        id: acceptEntryTimer
        objectName: "acceptEntryTimer"
        interval: 700
        onTriggered: field.takeEntry()
    }
}
