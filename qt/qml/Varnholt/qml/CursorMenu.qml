import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnholt

// The cursor section: which cursors are shown over the render view and, for the 3D cursor, its
// type, hue and size. Every control shows a Cursor property and writes the user's change back.
GroupBox {
    id: cursor

    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        RowLayout {
            Layout.fillWidth: true

            Label {
                objectName: "displayModeLabel"
                text: "Display Mode"
                font: Style.fontDefault
                Layout.alignment: Qt.AlignLeft
            }

            ComboBox {
                objectName: "displayMode"
                Layout.fillWidth: true
                textRole: "text"
                valueRole: "value"
                // The row index is the enumeration's value.
                model: [
                    { text: "Both Cursors", value: Cursor.CursorDisplayMode.Both },
                    { text: "3D Cursor only", value: Cursor.CursorDisplayMode.ThreeDimensionalOnly },
                    { text: "System mouse cursor only", value: Cursor.CursorDisplayMode.SystemCursorOnly }
                ]
                currentIndex: Cursor.displayMode
                onCurrentIndexChanged: {
                    if (currentIndex !== -1 && currentIndex !== Cursor.displayMode)
                        Cursor.displayMode = currentIndex
                }
            }
        }

        ColumnLayout {
            id: cursorlayout
            objectName: "cursorLayout"
            Layout.fillWidth: true
            visible: Cursor.displayMode !== Cursor.CursorDisplayMode.SystemCursorOnly

            RowLayout {
                Layout.fillWidth: true

                Label {
                    objectName: "propertiesLabel"
                    text: "3D Cursor Properties"
                    font: Style.fontDefault
                    Layout.alignment: Qt.AlignLeft
                }
            }

            GroupBox {
                id: cursor3dproperties
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right

                    RowLayout {
                        Layout.fillWidth: true

                        Label {
                            objectName: "typeLabel"
                            text: "Type"
                            font: Style.fontDefault
                            Layout.alignment: Qt.AlignLeft
                        }

                        ComboBox {
                            objectName: "type"
                            Layout.fillWidth: true
                            textRole: "text"
                            valueRole: "value"
                            // "Default" is the ball, the controller's initial type.
                            model: [
                                { text: "Default", value: Cursor.CursorType.Ball },
                                { text: "Cross", value: Cursor.CursorType.Cross },
                                { text: "Cross Hair", value: Cursor.CursorType.CrossHair },
                                { text: "Dot", value: Cursor.CursorType.Dot },
                                { text: "Sphere", value: Cursor.CursorType.Sphere }
                            ]
                            currentIndex: Cursor.cursor
                            onCurrentIndexChanged: {
                                if (currentIndex !== -1 && currentIndex !== Cursor.cursor)
                                    Cursor.cursor = currentIndex
                            }
                        }
                    }

                    SliderValue {
                        id: cursorhue
                        objectName: "hue"
                        title: "Hue"
                        Layout.fillWidth: true
                        from: 1
                        to: 360
                        value: Cursor.hue
                        defaultValue: 167
                        fillSliderBar: false
                        enableTextField: false
                        // A hue wheel: red over yellow-green, cyan and violet back to red.
                        background.gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: "#FF3A37" }
                            GradientStop { position: 0.25; color: "#9BFF37" }
                            GradientStop { position: 0.5; color: "#37FCFF" }
                            GradientStop { position: 0.75; color: "#9B37FF" }
                            GradientStop { position: 1.0; color: "#FF3A37" }
                        }
                        onMoved: fvalue => Cursor.hue = fvalue
                        ToolTip.text: "Set cursor Hue."
                    }

                    SliderValue {
                        id: scalefactor
                        objectName: "size"
                        title: "Size"
                        Layout.fillWidth: true
                        from: 0.1
                        to: 5.0
                        value: Cursor.scaleFactor
                        defaultValue: 1
                        fineAdjustmentFactor: 0.001
                        precision: 2
                        onMoved: fvalue => Cursor.scaleFactor = fvalue
                    }
                }
            }
        }
    }
}
