import QtQuick 2.15
import QtQuick.Controls 2.15
import Varnholt

// A page of the menu's stack, in the menu's background colour. The menu shows only its main menu,
// so nothing creates one yet.
Rectangle {
    required property string title
    // The tool takes the attached view for another type than StackView, which it is.
    readonly property StackView stack: StackView.view // qmllint disable type

    color: Style.background
}
