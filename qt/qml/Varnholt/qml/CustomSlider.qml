import QtQuick
import QtQuick.Controls.Material
import Varnholt

// A slider drawn from rectangles. It never changes its own value: a drag or a double click
// proposes one through `moved`, and the owner writes it into a controller whose notification
// moves the handle. While Shift is held during a drag the value moves at `fineAdjustmentFactor`
// of the coarse rate, counted from the press position the shell keeps in Scene.mousePressedX.
Item {
    id: root

    property real from: 0
    property real to: 1
    property real value: 0
    property real defaultValue: 0
    property real padding: 5
    property real fineAdjustmentFactor: 0.1
    property bool fillSliderBar: true
    property alias background: bar
    readonly property bool hovered: ma.containsMouse

    signal moved(real proposedValue)

    implicitHeight: handle.height + padding

    Item {
        id: priv

        readonly property int accentColorEnum: Material.Blue
        readonly property color accentColor: Material.color(accentColorEnum, Material.Shade200)
        readonly property color disabledColor: Material.color(Material.Grey, Material.Shade700)
        readonly property color activeColor: root.enabled ? accentColor : disabledColor
        readonly property color backgroundColor: root.enabled
                                                 ? Qt.rgba(accentColor.r, accentColor.g, accentColor.b, accentColor.a * 0.33)
                                                 : disabledColor
        readonly property real distance: root.to - root.from
        readonly property real handlePos: toNormalized(root.value) * width

        function toNormalized(v: real): real {
            return (v - root.from) / distance
        }

        function fromNormalized(s: real): real {
            return root.from + distance * s
        }

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: root.padding
        anchors.rightMargin: root.padding
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: 30
        height: implicitHeight

        Rectangle {
            id: bar
            width: parent.width
            height: 4
            radius: 15
            anchors.verticalCenter: parent.verticalCenter
            color: priv.backgroundColor

            Rectangle {
                width: priv.handlePos
                height: 4
                radius: 15
                color: priv.activeColor
                visible: root.enabled && root.fillSliderBar
            }
        }

        Rectangle {
            width: 30
            height: 30
            radius: 15
            x: priv.handlePos - width / 2
            anchors.verticalCenter: parent.verticalCenter
            color: priv.backgroundColor
            visible: root.hovered
        }

        Rectangle {
            id: handle
            objectName: "handle"
            width: 13
            height: 13
            radius: width / 2
            x: priv.handlePos - width / 2
            anchors.verticalCenter: parent.verticalCenter
            color: priv.activeColor
        }

        MouseArea {
            id: ma

            property var normalizedValueOnShiftPressed: undefined
            readonly property bool fineMoveModeActive: Scene.shiftPressed && pressed

            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true

            onFineMoveModeActiveChanged: normalizedValueOnShiftPressed = fineMoveModeActive
                                         ? priv.toNormalized(root.value) : undefined

            // Both drags divide by the root's width, padding included.
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                if (Scene.shiftPressed && normalizedValueOnShiftPressed !== undefined) {
                    const globalX = mapToGlobal(mouse.x, mouse.y).x
                    const offset = (globalX - Scene.mousePressedX) / root.width * root.fineAdjustmentFactor
                    root.moved(priv.fromNormalized(Math.max(0, Math.min(1, normalizedValueOnShiftPressed + offset))))
                    return
                }
                root.moved(priv.fromNormalized(Math.max(0, Math.min(1, mouse.x / root.width))))
            }
            onDoubleClicked: root.moved(root.defaultValue)
        }
    }
}
