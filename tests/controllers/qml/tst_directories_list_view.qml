import QtQuick
import QtTest
import Qt.labs.folderlistmodel
import Varnholt

// The media browser on folders made here: its rows, the shell's keys, the file filters, the
// highlight of the open file and the resize strips. Each step waits for the folder models.
Item {
    id: top
    width: 400
    height: 700

    property url current

    DirectoriesListView {
        id: browser
        width: 380
        currentFile: top.current
    }

    SignalSpy {
        id: selections
        target: browser
        signalName: "fileSelected"
    }

    TestCase {
        name: "DirectoriesListView"
        when: windowShown

        property var folderList: findChild(browser, "folderList")
        property var filesList: findChild(browser, "filesList")

        function init() {
            top.current = ""
            findChild(browser, "folderBox").height = 300
            findChild(browser, "filesBox").height = 300
            selections.clear()
        }

        function cleanup() {
            browser.rootFolder = ""
            tryCompare(folderList, "count", 0)
        }

        // Sets the root and waits for its rows and for the root's own files.
        function showRoot(url, folderRows) {
            browser.rootFolder = url
            tryCompare(folderList, "count", folderRows)
            waitForFiles(url)
        }

        function waitForFiles(folderUrl) {
            tryVerify(() => filesList.model && String(filesList.model.folder) === String(folderUrl)
                            && filesList.model.status === FolderListModel.Ready, 5000)
        }

        function chooseFolder(row, folderUrl) {
            folderList.currentIndex = row
            waitForFiles(folderUrl)
        }

        function rowTexts(list) {
            const texts = []
            for (let row = 0; row < list.count; ++row) {
                const item = list.itemAtIndex(row)
                texts.push(item ? item.text : "row " + row + " not created")
            }
            return texts
        }

        // As the models give it: spaces are not escaped.
        function child(root, name) {
            return String(root) + "/" + name
        }

        // Code-unit order puts "#" and "-" before "." and letters after it; no row depends on it.
        function test_folderRowsAndTexts() {
            const root = Fixtures.make(["b/", "a/", "-draft/", "#1/", "top.obj", "a/inner.obj"])
            showRoot(root, 5)
            compare(rowTexts(folderList), ["0 = <root>", "1 = #1", "2 = -draft", "3 = a", "4 = b"])
            compare(folderList.currentIndex, 0)
            compare(rowTexts(filesList), ["1 = #1", "2 = -draft", "3 = a", "4 = b", "5 = top.obj"])
            chooseFolder(3, child(root, "a"))
            compare(rowTexts(filesList), ["1 = inner.obj"])
        }

        function test_anEmptyRootShowsNothing() {
            browser.rootFolder = ""
            tryCompare(folderList, "count", 0)
            compare(filesList.count, 0)
            Scene.nextFolder()
            Scene.selectFolder(0)
            Scene.nextItem()
            Scene.selectItem(0)
            compare(selections.count, 0)
        }

        function test_folderKeys_data() {
            return [
                { tag: "next from the root", from: 0, key: "nextFolder", expected: 1 },
                { tag: "next in the middle", from: 1, key: "nextFolder", expected: 2 },
                { tag: "next on the last", from: 3, key: "nextFolder", expected: 3 },
                { tag: "previous to the root", from: 1, key: "prevFolder", expected: 0 },
                { tag: "previous on the root", from: 0, key: "prevFolder", expected: 0 },
                { tag: "pick a folder", from: 0, key: "selectFolder", number: 2, expected: 2 },
                { tag: "pick the root", from: 3, key: "selectFolder", number: 0, expected: 0 },
                { tag: "pick the last", from: 0, key: "selectFolder", number: 3, expected: 3 },
                { tag: "pick past the last", from: 1, key: "selectFolder", number: 4, expected: 1 },
                { tag: "pick a negative number", from: 2, key: "selectFolder", number: -1, expected: 2 },
            ]
        }

        function test_folderKeys(data) {
            const root = Fixtures.make(["a/", "b/", "c/"])
            showRoot(root, 4)
            folderList.currentIndex = data.from
            if (data.number === undefined)
                Scene[data.key]()
            else
                Scene[data.key](data.number)
            compare(folderList.currentIndex, data.expected)
        }

        function test_itemKeys_data() {
            // In name order: one.obj, three.obj, two.obj.
            return [
                { tag: "next without highlight", open: "", key: "nextItem", expected: "one.obj" },
                { tag: "previous without highlight", open: "", key: "prevItem", expected: "" },
                { tag: "next from the first", open: "one.obj", key: "nextItem", expected: "three.obj" },
                { tag: "next on the last", open: "two.obj", key: "nextItem", expected: "" },
                { tag: "previous from the second", open: "three.obj", key: "prevItem", expected: "one.obj" },
                { tag: "previous on the first", open: "one.obj", key: "prevItem", expected: "" },
                { tag: "pick the first", open: "two.obj", key: "selectItem", number: 0, expected: "one.obj" },
                { tag: "pick the last", open: "", key: "selectItem", number: 2, expected: "two.obj" },
                { tag: "pick past the last", open: "", key: "selectItem", number: 3, expected: "" },
                { tag: "pick a negative number", open: "one.obj", key: "selectItem", number: -1, expected: "" },
                { tag: "next in an empty folder", folder: "empty", key: "nextItem", expected: "" },
                { tag: "pick in an empty folder", folder: "empty", key: "selectItem", number: 0, expected: "" },
            ]
        }

        function test_itemKeys(data) {
            const root = Fixtures.make(["files/one.obj", "files/two.obj", "files/three.obj", "empty/"])
            showRoot(root, 3)
            const folder = child(root, data.folder || "files")
            chooseFolder(data.folder ? 1 : 2, folder)
            if (data.open)
                top.current = child(folder, data.open)
            if (data.number === undefined)
                Scene[data.key]()
            else
                Scene[data.key](data.number)
            if (data.expected === "") {
                compare(selections.count, 0)
                return
            }
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(folder, data.expected))
        }

        // A sub-folder that holds no media file of its own opens nothing; the file keys step over it
        // to the next row that opens. Such folders: an empty one, one with media only further down,
        // and one whose name asks for pictures while it holds a model.
        function test_itemKeysStepOverFoldersThatOpenNothing_data() {
            return [
                { tag: "next over three", open: "a.obj", key: "nextItem", expected: "e_open" },
                { tag: "next from a folder that opened", open: "e_open", key: "nextItem", expected: "f.obj" },
                { tag: "previous over three", open: "e_open", key: "prevItem", expected: "a.obj" },
                { tag: "previous from a file", open: "f.obj", key: "prevItem", expected: "e_open" },
                { tag: "next with nothing that opens after", open: "f.obj", key: "nextItem", expected: "" },
                { tag: "previous with nothing that opens before", open: "a.obj", key: "prevItem", expected: "" },
                { tag: "next without highlight", open: "", key: "nextItem", expected: "a.obj" },
                // A number picks its row, whatever it holds.
                { tag: "pick a folder that opens nothing", open: "a.obj", key: "selectItem", number: 2,
                  expected: "b_empty" },
            ]
        }

        function test_itemKeysStepOverFoldersThatOpenNothing(data) {
            const root = Fixtures.make(["files/0_empty/", "files/a.obj", "files/b_empty/", "files/c_deep/inner/d.obj",
                                        "files/d_stills/x.obj", "files/e_open/y.png", "files/f.obj", "files/g_empty/"])
            showRoot(root, 2)
            const folder = child(root, "files")
            chooseFolder(1, folder)
            compare(filesList.count, 8)
            if (data.open) {
                top.current = child(folder, data.open)
                verify(filesList.currentIndex >= 0)
            }
            if (data.number === undefined)
                Scene[data.key]()
            else
                Scene[data.key](data.number)
            if (data.expected === "") {
                compare(selections.count, 0)
                return
            }
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(folder, data.expected))
        }

        // The folder's name picks the extensions; letter case of a suffix does not matter.
        function test_fileFilters_data() {
            const files = ["a.GLB", "b.glb", "c.Glb", "d.obj", "e.png", "f.JPG", "g.mp4", "h.txt", "i.Tif"]
            return [
                { tag: "one extension", folder: "my_glb_files", files: files, expected: ["a.GLB", "b.glb", "c.Glb"] },
                { tag: "a folder word", folder: "Stills 2024", files: files, expected: ["e.png", "f.JPG", "i.Tif"] },
                { tag: "everything", folder: "misc", files: files,
                  expected: ["a.GLB", "b.glb", "c.Glb", "d.obj", "e.png", "f.JPG", "g.mp4", "i.Tif"] },
                // glTF names both of its containers, as the Khronos samples' folders do.
                { tag: "glTF binary samples", folder: "BoxTextured-glTF-Binary", files: ["BoxTextured.glb"],
                  expected: ["BoxTextured.glb"] },
                { tag: "glTF text samples", folder: "glTF", files: ["Box.gltf", "Box0.bin", "Cesium.png"],
                  expected: ["Box.gltf"] },
                { tag: "a named extension the folder lacks", folder: "my_glb_files", files: ["car.gltf", "e.png", "h.txt"],
                  expected: ["car.gltf", "e.png"] },
            ]
        }

        // The number key of the first row opens it.
        function test_fileFilters(data) {
            const root = Fixtures.make(data.files.map(file => data.folder + "/" + file))
            showRoot(root, 2)
            const folder = child(root, data.folder)
            chooseFolder(1, folder)
            compare(rowTexts(filesList), data.expected.map((file, row) => (row + 1) + " = " + file))
            Scene.selectItem(0)
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(folder, data.expected[0]))
        }

        function test_aSubFolderInTheFileListIsNumberedAndReportsItsUrl() {
            const root = Fixtures.make(["shots/m.obj", "shots/sub/", "shots/z.obj"])
            showRoot(root, 2)
            const folder = child(root, "shots")
            chooseFolder(1, folder)
            compare(rowTexts(filesList), ["1 = m.obj", "2 = sub", "3 = z.obj"])
            mouseClick(filesList.itemAtIndex(1))
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(folder, "sub"))
        }

        function test_aClickReportsTheRowAndLeavesTheHighlight() {
            const root = Fixtures.make(["x.obj", "y.obj"])
            showRoot(root, 1)
            mouseClick(filesList.itemAtIndex(1))
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(root, "y.obj"))
            // Whether the file opens is the shell's decision: until then nothing is highlighted.
            compare(filesList.currentIndex, -1)
        }

        function test_aDoubleClickReportsTheRowOnce() {
            const root = Fixtures.make(["x.obj", "y.obj"])
            showRoot(root, 1)
            mouseDoubleClickSequence(filesList.itemAtIndex(1))
            compare(selections.count, 1)
            compare(selections.signalArguments[0][0].toString(), child(root, "y.obj"))
            // A click after the double click is a new choice.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(filesList.itemAtIndex(0))
            compare(selections.count, 2)
        }

        function test_theHighlightFollowsTheOpenFileInTheShownFolder() {
            const root = Fixtures.make(["a/1.obj", "a/2.obj", "b/3.obj", "b/4.obj"])
            showRoot(root, 3)
            chooseFolder(1, child(root, "a"))
            compare(filesList.currentIndex, -1)
            top.current = child(root, "a/2.obj")
            compare(filesList.currentIndex, 1)
            top.current = child(root, "b/3.obj")
            compare(filesList.currentIndex, -1)
            // A click on a folder row chooses it; the open file is found once the folder is read.
            mouseClick(folderList.itemAtIndex(2))
            compare(folderList.currentIndex, 2)
            waitForFiles(child(root, "b"))
            compare(filesList.currentIndex, 0)
            top.current = child(root, "b/4.obj")
            compare(filesList.currentIndex, 1)
        }

        function test_aRootChangeReturnsToTheRootRow() {
            const first = Fixtures.make(["a/", "b/"])
            const second = Fixtures.make(["c/", "d/", "e/", "own.png"])
            showRoot(first, 3)
            chooseFolder(2, child(first, "b"))
            showRoot(second, 4)
            compare(folderList.currentIndex, 0)
            compare(rowTexts(filesList), ["1 = c", "2 = d", "3 = e", "4 = own.png"])
        }

        function test_resizeStrips_data() {
            return [
                { tag: "folder box down", box: "folderBox", strip: "resizeFolderMA", start: 120, drag: 400, expected: 300 },
                { tag: "folder box up", box: "folderBox", strip: "resizeFolderMA", start: 120, drag: -400, expected: 5 },
                { tag: "files box down a little", box: "filesBox", strip: "resizeFilesMA", start: 150, drag: 30,
                  expected: 180 },
                { tag: "files box up a little", box: "filesBox", strip: "resizeFilesMA", start: 150, drag: -40,
                  expected: 110 },
                { tag: "files box down", box: "filesBox", strip: "resizeFilesMA", start: 150, drag: 400, expected: 300 },
                { tag: "files box up", box: "filesBox", strip: "resizeFilesMA", start: 150, drag: -400, expected: 5 },
            ]
        }

        function test_resizeStrips(data) {
            const box = findChild(browser, data.box)
            box.height = data.start
            const strip = findChild(browser, data.strip)
            mousePress(strip, 10, 2)
            // In steps, as a hand drags; the strip moves with the box's edge.
            const steps = 8
            for (let step = 1; step <= steps; ++step)
                mouseMove(strip, 10, 2 + data.drag * step / steps - (box.height - data.start), -1, Qt.LeftButton)
            mouseRelease(strip, 10, 2 + data.drag - (box.height - data.start))
            compare(box.height, data.expected)
        }
    }
}
