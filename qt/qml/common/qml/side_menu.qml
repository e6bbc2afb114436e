import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Varnholt

// The root of the side menu: the page stack above the footer, in Material's dark theme with the
// blue accent for every control below.
ColumnLayout {
    id: root

    width: 360
    height: 1080

    Material.theme: Material.Dark
    Material.accent: Material.Blue

    StackView {
        id: pageStack
        Layout.fillWidth: true
        Layout.fillHeight: true
        // Nothing pushes or pops pages: the stack always shows the main menu.
        initialItem: MainMenu {
            id: mainMenu
        }
    }

    Logos {
        Layout.fillWidth: true
        Layout.preferredHeight: 100
    }
}
