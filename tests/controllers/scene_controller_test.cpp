// The program's media rules: which patterns a folder lists, whether a file lies under a folder, and
// what kind of media a suffix is.
#include "controller_test_support.h"

#include <controllers/scene_controller.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

QStringList patterns(std::initializer_list<const char *> extensions)
{
    QStringList list;
    for (const char *extension : extensions)
        list << QStringLiteral("*.%1").arg(QLatin1String(extension)) << QStringLiteral("*.%1").arg(QLatin1String(extension)).toUpper();
    return list;
}

QUrl folder(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral("/media/") + QString::fromUtf8(name));
}

class SceneControllerTest : public testing::Test
{
protected:
    SettingsSandbox sandbox;
    SceneController scene;
};

TEST_F(SceneControllerTest, FolderNamesChooseTheirFilters)
{
    const QStringList models = patterns({ "obj", "fbx", "gltf", "glb" });
    const QStringList images = patterns({ "png", "jpg", "jpeg", "tiff", "tif" });
    const QStringList videos = patterns({ "mp4", "m4v" });
    const QStringList everything = videos + images + models;
    ASSERT_EQ(everything.size(), 22);
    ASSERT_EQ(everything.mid(0, 5), (QStringList{ "*.mp4", "*.MP4", "*.m4v", "*.M4V", "*.png" }));

    struct Case
    {
        QUrl folder;
        QStringList filters;
    };
    const std::vector<Case> cases{
        { folder("Models"), models },
        { folder("my_glb_files"), patterns({ "glb" }) },
        { folder("scans_TIFF"), patterns({ "tiff" }) },
        { folder("old.tif"), patterns({ "tif" }) },
        { folder("Stills 2024"), images },
        { folder("Images"), images },
        { folder("videos"), videos },
        { folder("myvideos"), videos },
        { folder("holiday"), everything },
        // Extensions come before folder words.
        { folder("jpg video"), patterns({ "jpg" }) },
        { folder("FBX-Models"), patterns({ "fbx" }) },
        // An extension inside a longer word is no extension: the folder words, or everything.
        { folder("objects"), everything },
        { folder("tiffany"), everything },
        { folder("mp4s"), everything },
        { folder("jpegstills"), images },
        { folder("objects and videos"), videos },
        // Fully decoded before the words are taken.
        { QUrl(QStringLiteral("file:///media/scans%20png")), patterns({ "png" }) },
        { QUrl(), everything },
        { QUrl(QStringLiteral("file:///")), everything },
        { QUrl(QStringLiteral("https://example.org/glb")), patterns({ "glb" }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toString().toStdString());
        EXPECT_EQ(scene.extensionFiltersForFolder(c.folder), c.filters);
    }
}

// On folders that exist: the files each one lists, as the shell lists them to open the first (in
// any letter case). The Khronos samples' folders name glTF whatever container they hold.
TEST_F(SceneControllerTest, FoldersListTheMediaFilesTheyHold)
{
    struct Case
    {
        const char *folder;
        QStringList files;
        QStringList listed;
    };
    const std::vector<Case> cases{
        { "BoxTextured-glTF-Binary", { "BoxTextured.glb" }, { "BoxTextured.glb" } },
        { "2CylinderEngine-glTF-Binary", { "2CylinderEngine.glb", "README.md" }, { "2CylinderEngine.glb" } },
        { "glTF", { "Box.gltf", "Box0.bin", "CesiumLogoFlat.png" }, { "Box.gltf" } },
        { "glTF-Embedded", { "Duck.gltf", "Duck.GLB" }, { "Duck.GLB", "Duck.gltf" } },
        // What the name picks, where the folder holds it, hides the rest.
        { "scans_png", { "a.png", "b.jpg" }, { "a.png" } },
        { "my_glb_files", { "car.glb", "car.gltf" }, { "car.glb" } },
        // A name that picks what the folder does not hold lists every media file it does hold.
        { "my_glb_files", { "car.gltf", "photo.png", "notes.txt" }, { "car.gltf", "photo.png" } },
        { "scans_png", { "scan.jpg", "clip.mp4" }, { "clip.mp4", "scan.jpg" } },
        { "obj", { "readme.txt" }, {} },
        { "mp4", {}, {} },
        // The folder words and the rest are as before.
        { "Models", { "a.obj", "b.png" }, { "a.obj" } },
        { "videos", { "a.png" }, {} },
        { "holiday", { "a.mp4", "b.png", "c.fbx", "d.txt" }, { "a.mp4", "b.png", "c.fbx" } },
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case &c = cases[index];
        SCOPED_TRACE(c.folder);
        // A parent folder of its own, so that two cases may name their folders alike.
        const QString path = root.filePath(QStringLiteral("%1/%2").arg(index).arg(QString::fromUtf8(c.folder)));
        ASSERT_TRUE(QDir().mkpath(path));
        for (const QString &file : c.files) {
            QFile created(QDir(path).filePath(file));
            ASSERT_TRUE(created.open(QIODevice::WriteOnly));
        }
        const QStringList filters = scene.extensionFiltersForFolder(QUrl::fromLocalFile(path));
        const QStringList listed = QDir(path).entryList(filters, QDir::Files, QDir::Name);
        EXPECT_EQ(listed.join(QStringLiteral(", ")).toStdString(), c.listed.join(QStringLiteral(", ")).toStdString());
    }
}

TEST_F(SceneControllerTest, FileBelongsToAFolderWhenItsPathStartsWithTheFolders)
{
    struct Case
    {
        QUrl folder;
        QUrl file;
        bool belongs;
    };
    const std::vector<Case> cases{
        { QUrl::fromLocalFile("C:/media"), QUrl::fromLocalFile("C:/media/a/x.png"), true },
        { QUrl::fromLocalFile("C:/Media"), QUrl::fromLocalFile("C:/media/a/x.png"), false },
        { QUrl::fromLocalFile("/media"), QUrl::fromLocalFile("/media/x.png"), true },
        // Plain text, no separator check.
        { QUrl::fromLocalFile("/media"), QUrl::fromLocalFile("/media2/x.png"), true },
        { QUrl::fromLocalFile("/media/a"), QUrl::fromLocalFile("/media/x.png"), false },
        { QUrl(), QUrl::fromLocalFile("/media/x.png"), false },
        { QUrl::fromLocalFile("/media"), QUrl(), false },
        { QUrl(QStringLiteral("http://example.org/media")), QUrl(QStringLiteral("http://example.org/media/x.png")), false },
        { QUrl(QStringLiteral("file:")), QUrl::fromLocalFile("/media/x.png"), false },
        { QUrl(QStringLiteral("http://[::1")), QUrl::fromLocalFile("/media/x.png"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toString().toStdString() + " " + c.file.toString().toStdString());
        EXPECT_EQ(scene.fileBelongsToFolder(c.folder, c.file), c.belongs);
    }
}

TEST_F(SceneControllerTest, SuffixesAreSortedIntoMediaTypesIgnoringCase)
{
    using Type = SceneController::MediaType;
    struct Case
    {
        const char *suffix;
        Type type;
    };
    for (const Case &c : { Case{ "GLB", Type::Model }, Case{ "obj", Type::Model }, Case{ "Fbx", Type::Model },
                           Case{ "gltf", Type::Model }, Case{ "M4V", Type::Video }, Case{ "mp4", Type::Video },
                           Case{ "Tif", Type::Image }, Case{ "JPEG", Type::Image }, Case{ "png", Type::Image },
                           Case{ "bmp", Type::Unsupported }, Case{ "", Type::Unsupported },
                           Case{ "png ", Type::Unsupported }, Case{ "tiffs", Type::Unsupported } }) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(SceneController::mediaTypeForSuffix(QString::fromLatin1(c.suffix)), c.type);
    }
}

TEST_F(SceneControllerTest, NameFiltersGiveLowerThenUpperCasePerExtension)
{
    EXPECT_EQ(SceneController::nameFiltersForExtensions({ "png", "jpg" }),
              (QStringList{ "*.png", "*.PNG", "*.jpg", "*.JPG" }));
    EXPECT_TRUE(SceneController::nameFiltersForExtensions({}).isEmpty());
}

} // namespace
} // namespace OkrelTest
