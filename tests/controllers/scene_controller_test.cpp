// The program's media rules: which patterns a folder lists, whether a file lies under a folder, and
// what kind of media a suffix is.
#include "controller_test_support.h"

#include <controllers/scene_controller.h>

#include <QtCore/QUrl>

#include <gtest/gtest.h>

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
