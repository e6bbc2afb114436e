/*
 * Checks which directory the platform integration returns for each kind and what is logged when it
 * cannot build one. The fixture points two XDG variables at fixed roots before it creates the
 * application, so the expected paths do not depend on the user's environment. Tests set the names
 * on the application first and then ask through dir().
 */
#include <VelFoundation/abstract_platform_integration.h>
#include <VelFoundation/core_application.h>

#include "log_capture.h"
#include "fake_platform_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using VelFoundation::CoreApplication;

namespace {

class StandardDirTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            const char *value = std::getenv(name);
            // Copied at once, as a later setenv may invalidate what getenv returned. Unset is kept
            // apart from empty, so that TearDown can restore either state.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", "/roaming", 1);
        ::setenv("XDG_DATA_HOME", "/local", 1);
        app = std::make_unique<CoreApplication>(nullptr, std::make_unique<OkrelTest::FakePlatformLoop>());
    }
    void TearDown() override
    {
        // The application goes first, while the variables still have the values it was created
        // with.
        app.reset();
        for (const auto &[name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Takes a plain int so that a test can also ask for a kind that is not supported, such as 4.
    std::string dir(int kind) { return app->platformIntegration()->standardDir(*app, kind).toString(); }

    std::unique_ptr<CoreApplication> app;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(StandardDirTest, ApplicationDataFoldersEndWithOrganisationAndApplication)
{
    app->organizationName.set("Org");
    app->applicationName.set("App");
    OkrelTest::LogCapture capture;
    EXPECT_EQ(dir(VelFoundation::ApplicationDataDir), "/roaming/Org/App");
    EXPECT_EQ(dir(VelFoundation::LocalApplicationDataDir), "/local/Org/App");
    EXPECT_EQ(capture.text(), "");
}

TEST_F(StandardDirTest, WithoutAnOrganisationOnlyTheApplicationIsAppendedWithAWarning)
{
    app->applicationName.set("App");
    OkrelTest::LogCapture capture;
    EXPECT_EQ(dir(VelFoundation::ApplicationDataDir), "/roaming/App");
    EXPECT_EQ(capture.text(), "warning: No Organization name - using only Application name for the directory\n");
}

TEST_F(StandardDirTest, WithoutAnApplicationNameTheFolderIsEmpty)
{
    app->organizationName.set("Org");
    OkrelTest::LogCapture capture;
    // The result is empty and not /roaming/Org, a folder that several applications could share.
    EXPECT_EQ(dir(VelFoundation::ApplicationDataDir), "");
    EXPECT_EQ(capture.text(), "critical: Application name is required to be set in order to generate an Application "
                              "Data directory path\n");
}

TEST_F(StandardDirTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    // The pairs cover climbing up through either name and both kinds of separator. Joined as it
    // stands, /roaming/Org/../../etc would resolve to /etc.
    for (const auto &[organization, application] :
         { std::pair{ "Org", "../../etc" }, std::pair{ "..", "App" }, std::pair{ "Org", "a/b" }, std::pair{ "O\\rg", "App" } }) {
        app->organizationName.set(organization);
        app->applicationName.set(application);
        OkrelTest::LogCapture capture;
        EXPECT_EQ(dir(VelFoundation::ApplicationDataDir), "") << organization << " " << application;
        EXPECT_EQ(capture.count("error: Refusing application name"), 1) << capture.text();
    }
}

TEST_F(StandardDirTest, ApplicationAndAssetsDirectoriesAreBesideTheExecutable)
{
    // The kernel's link to the running binary gives the expected path regardless of the working
    // directory.
    const auto executableDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(dir(VelFoundation::ApplicationDir), executableDir.string());
    // For an executable in /x/bin the assets are expected in /x/assets, next to its directory and
    // not inside it.
    EXPECT_EQ(dir(VelFoundation::AssetsDir), (executableDir.parent_path() / "assets").string());
}

TEST_F(StandardDirTest, AnUnsupportedKindWarnsAndIsEmpty)
{
    OkrelTest::LogCapture capture;
    EXPECT_EQ(dir(4), "");
    EXPECT_EQ(capture.text(), "warning: Unsupported standard directory requested\n");
}

} // namespace
