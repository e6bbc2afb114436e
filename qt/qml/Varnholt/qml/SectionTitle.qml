import QtQuick
import QtQuick.Controls
import Varnholt

// The toggle in front of a section heading; each click opens or closes the section.
Button {
    property bool isVisible: true

    text: isVisible ? "▼" : "▶"
    width: 50
    onClicked: isVisible = !isVisible
}
