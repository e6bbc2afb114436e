import QtQuick
import QtQuick.Controls
import Varnholt

// A push button for one-shot commands, in the style's button font.
Button {
    id: button

    width: parent ? parent.width : implicitWidth
    height: 50

    contentItem: Text {
        text: button.text
        font: Style.fontButton
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: Style.buttonText
    }

    // Takes the presses, so the style draws no pressed state; a click still reports once.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
