import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import Varnholt

// The media browser: above, the root folder and its sub-folders; below, the media files and the
// sub-folders of the chosen folder. Both lists number their rows; the shell's keys step or pick
// rows through Scene's signals. The file highlight marks the open file, never just the clicked one.
Column {
    id: root

    property url rootFolder
    property url currentFile

    // A row of the file list was chosen, by a click or a key.
    signal fileSelected(url fileUrl)

    spacing: 5

    // The root folder's row comes back as the chosen one.
    onRootFolderChanged: folderList.currentIndex = 0

    // A box whose height the user drags at its bottom strip, between the strip's own height and 300.
    component ResizableBox: Rectangle {
        id: box

        property string stripName

        width: parent ? parent.width : 0
        color: "transparent"
        border.width: 1
        border.color: "grey"
        radius: 5

        Rectangle {
            id: strip
            height: 5
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            color: resizeMa.containsMouse ? "lightgrey" : "grey"

            MouseArea {
                id: resizeMa
                objectName: box.stripName

                property real mouseYOnPress: 0
                property real initialHeight: 0

                anchors.fill: parent
                hoverEnabled: true

                // Global coordinates stay put while the strip moves with the box's edge.
                onPressed: mouse => {
                    mouseYOnPress = mapToGlobal(mouse.x, mouse.y).y
                    initialHeight = box.height
                }
                onPositionChanged: mouse => {
                    if (!pressed)
                        return
                    const height = initialHeight + mapToGlobal(mouse.x, mouse.y).y - mouseYOnPress
                    box.height = Math.max(strip.height, Math.min(300, height))
                }
            }
        }
    }

    // The root folder's own row, then its sub-folders in name order. The folder model leaves out
    // "." and "..", whose places in a sorted listing depend on the other names.
    ListModel {
        id: folderRows
    }

    // A folder model of its own for each folder shown: a model whose folder changes goes on
    // reporting the old folder's rows, as read, for a while. No folder, no model.
    Instantiator {
        id: folderModels
        model: String(root.rootFolder) === "" ? [] : [root.rootFolder]
        onObjectChanged: root.rebuildFolderRows()

        delegate: FolderListModel {
            required property url modelData

            folder: modelData
            showDirs: true
            showDotAndDotDot: false
            showFiles: false
            sortField: FolderListModel.Name

            // Components bound to their file would reach root without the tool's complaint, but in
            // this Qt they fail to create the lists' highlights.
            onStatusChanged: root.rebuildFolderRows() // qmllint disable unqualified
            onCountChanged: root.rebuildFolderRows() // qmllint disable unqualified
        }
    }

    // Keeps the chosen folder across a re-read of the same root; a folder that is gone gives way to
    // the root row.
    function rebuildFolderRows() {
        const chosen = folderList.currentIndex > 0 && folderList.currentIndex < folderRows.count
                       ? folderRows.get(folderList.currentIndex).fileUrl : ""
        folderRows.clear()
        const folderModel = folderModels.object as FolderListModel
        // No root, or one that is missing: no rows at all.
        if (!folderModel || folderModel.status !== FolderListModel.Ready)
            return
        folderRows.append({ fileName: "<root>", fileUrl: String(folderModel.folder) })
        let chosenRow = 0
        for (let row = 0; row < folderModel.count; ++row) {
            const url = String(folderModel.get(row, "fileUrl"))
            folderRows.append({ fileName: folderModel.get(row, "fileName"), fileUrl: url })
            if (url === chosen)
                chosenRow = row + 1
        }
        folderList.currentIndex = chosenRow
    }

    ResizableBox {
        id: folderListViewContainer
        objectName: "folderBox"
        height: 120
        stripName: "resizeFolderMA"

        ListView {
            id: folderList
            objectName: "folderList"
            anchors.fill: parent
            anchors.margins: 5
            clip: true
            model: folderRows
            highlightMoveDuration: 100
            highlightMoveVelocity: -1
            highlight: Rectangle { color: "#636363" }
            ScrollBar.vertical: ScrollBar {}

            delegate: Label {
                id: folderRow

                required property string fileName
                required property string fileUrl
                required property int index
                readonly property Item view: ListView.view

                width: view ? view.width : 0
                text: index === 0 ? "0 = <root>" : "%1 = %2".arg(index).arg(fileName)
                font: Style.fontDefault
                color: Style.text

                MouseArea {
                    anchors.fill: parent
                    // As above: the delegate reaches the view by its id.
                    onClicked: folderList.currentIndex = folderRow.index // qmllint disable unqualified
                }
            }

            onCurrentItemChanged: {
                if (currentItem)
                    console.debug(" Current Item Changed " + folderRows.get(currentIndex).fileUrl)
            }
        }
    }

    Instantiator {
        id: filesModels

        readonly property url folderUrl: folderList.currentIndex >= 0 && folderList.currentIndex < folderRows.count
                                         ? folderRows.get(folderList.currentIndex).fileUrl : ""
        readonly property bool currentFileIsInFolder: Scene.fileBelongsToFolder(folderUrl, root.currentFile)

        model: String(folderUrl) === "" ? [] : [folderUrl]

        delegate: FolderListModel {
            required property url modelData

            folder: modelData
            showDirs: true
            showFiles: true
            sortField: FolderListModel.Name
            nameFilters: Scene.extensionFiltersForFolder(modelData)
            // Like the media classification, a suffix matches in any letter case ("photo.Jpg").
            caseSensitive: false
        }
    }

    ResizableBox {
        id: filesListViewContainer
        objectName: "filesBox"
        height: 150
        stripName: "resizeFilesMA"

        ListView {
            id: filesList
            objectName: "filesList"
            anchors.fill: parent
            anchors.margins: 5
            clip: true
            highlightMoveDuration: 100
            highlightMoveVelocity: -1
            highlight: Rectangle { color: "#636363" }
            ScrollBar.vertical: ScrollBar {}

            readonly property FolderListModel filesModel: filesModels.object as FolderListModel

            model: filesModel

            // Follows the open file once its folder is read; -1 shows no highlight.
            currentIndex: filesModel && filesModel.status === FolderListModel.Ready && filesModel.count > 0
                          && filesModels.currentFileIsInFolder ? filesModel.indexOf(root.currentFile) : -1

            delegate: Label {
                id: fileRow

                required property string fileName
                required property url fileUrl
                required property int index
                readonly property Item view: ListView.view

                width: view ? view.width : 0
                text: "%1 = %2".arg(index + 1).arg(fileName)
                font: Style.fontDefault
                color: Style.text

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.fileSelected(fileRow.fileUrl) // qmllint disable unqualified
                    // Handled, a double click's second press sends no click of its own: the first
                    // one opened the file, and a second would import it again.
                    onDoubleClicked: {}
                }
            }
        }

        // Turns while a model is imported; the browser answers clicks meanwhile. A ring of dots
        // whose lit dot steps four times a second: every drawing of the menu composes the whole
        // window, on a CPU device as dear as a fraction of the import, so an indicator animated at
        // the display's rate took the processor the import and the model's first frame need.
        Item {
            id: loadingIndicator

            readonly property int dots: 8
            property int litDot: 0

            objectName: "loadingIndicator"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 32
            height: 32
            visible: Scene.isLoading

            Timer {
                interval: 250
                repeat: true
                running: loadingIndicator.visible
                onTriggered: loadingIndicator.litDot = (loadingIndicator.litDot + 1) % loadingIndicator.dots
            }

            Repeater {
                model: loadingIndicator.dots

                Rectangle {
                    required property int index
                    // As above: the delegate reaches the ring by its id; the ring is its parent.
                    readonly property real angle: 2 * Math.PI * index / loadingIndicator.dots // qmllint disable unqualified
                    readonly property bool lit: index === loadingIndicator.litDot // qmllint disable unqualified

                    width: 6
                    height: 6
                    radius: 3
                    x: parent.width / 2 + 12 * Math.cos(angle) - width / 2
                    y: parent.height / 2 + 12 * Math.sin(angle) - height / 2
                    color: Style.text
                    opacity: lit ? 1.0 : 0.3
                }
            }
        }
    }

    // Chooses the first row from the given one on, in the step's direction, that opens something. A
    // sub-folder without a media file of its own opens nothing: the highlight would stay where it
    // is, and every further step would try that folder again.
    function selectOpeningRow(from: int, step: int) {
        for (let row = from; row >= 0 && row < filesList.count; row += step) {
            const url = filesList.filesModel.get(row, "fileUrl")
            if (!filesList.filesModel.get(row, "fileIsDir") || Scene.folderHoldsMedia(url)) {
                root.fileSelected(url)
                return
            }
        }
    }

    // The shell's keys; numbers are the ones the lists show, and those out of range change nothing.
    Connections {
        target: Scene

        function onNextFolder() {
            if (folderList.currentIndex + 1 < folderRows.count)
                ++folderList.currentIndex
        }

        function onPrevFolder() {
            if (folderList.currentIndex - 1 >= 0)
                --folderList.currentIndex
        }

        function onNextItem() {
            root.selectOpeningRow(filesList.currentIndex + 1, 1)
        }

        function onPrevItem() {
            root.selectOpeningRow(filesList.currentIndex - 1, -1)
        }

        function onSelectFolder(folder: int) {
            if (folder >= 0 && folder < folderRows.count)
                folderList.currentIndex = folder
        }

        function onSelectItem(index: int) {
            if (index >= 0 && index < filesList.count)
                root.fileSelected(filesList.filesModel.get(index, "fileUrl"))
        }
    }
}
