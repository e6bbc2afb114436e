import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The side menu's footer: the maker's logo and the logo of the firm the program was made for,
// side by side, each a link to its web page.
Rectangle {
    id: footer

    color: Style.background

    QtObject {
        id: links
        readonly property url maker: "https://mervane.example.com/"
        readonly property url firm: "https://varnholt.example.com/"
    }

    RowLayout {
        anchors.fill: parent

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            Layout.preferredWidth: 100
            Layout.maximumWidth: 300
            Layout.minimumHeight: 50

            Image {
                objectName: "makerLogo"
                anchors.fill: parent
                anchors.leftMargin: 5
                anchors.rightMargin: 5
                source: "mervane.png"
                fillMode: Image.PreserveAspectFit

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(links.maker)
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            Layout.preferredWidth: 100
            Layout.maximumWidth: 300
            Layout.minimumHeight: 50

            Image {
                objectName: "firmLogo"
                anchors.fill: parent
                anchors.leftMargin: 5
                anchors.rightMargin: 5
                source: "varnholt_white.svg"
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 360
                sourceSize.height: 70

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(links.firm)
                }
            }
        }
    }
}
