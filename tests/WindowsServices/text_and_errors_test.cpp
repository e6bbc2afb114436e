/*
 * Checks conversion between UTF-8 and UTF-16, system error texts and the lookup of per-user
 * folders. The conversion helpers wrap the usual pair of calls, one to measure and one to fill,
 * and so verify on the way that both report the same length. The folder tests change environment
 * variables of the whole process, which their fixture saves and restores.
 */
#include <WindowsServices/errors.h>
#include <WindowsServices/known_folders.h>
#include <WindowsServices/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace WS = WindowsServices;

namespace {

WS::WideString toUtf16(std::string_view text)
{
    // A null buffer of size 0 asks only for the length, counted in UTF-16 units. A length of 0
    // skips the second call and gives an empty string.
    const int length = WS::utf8ToUtf16(text, nullptr, 0);
    WS::WideString result(static_cast<size_t>(length), u'\0');
    if (length > 0) {
        EXPECT_EQ(WS::utf8ToUtf16(text, result.data(), length), length);
    }
    return result;
}

std::string toUtf8(WS::WideStringView text)
{
    // Measures and fills in the same way, with the length counted in bytes.
    const int length = WS::utf16ToUtf8(text, nullptr, 0);
    std::string result(static_cast<size_t>(length), '\0');
    if (length > 0) {
        EXPECT_EQ(WS::utf16ToUtf8(text, result.data(), length), length);
    }
    return result;
}

TEST(TextConversion, RoundTripsOneTwoThreeAndFourByteCharacters)
{
    struct Case
    {
        std::string utf8;
        WS::WideString utf16;
    };
    // The last case mixes all lengths: 1 + 2 + 3 + 4 + 1 = 11 bytes of UTF-8 become 1 + 1 + 1 + 2
    // + 1 = 6 UTF-16 units.
    const Case cases[] = {
        { "a", u"a" },
        { "\xC3\xA9", u"\u00E9" }, // é
        { "\xE2\x82\xAC", u"\u20AC" }, // €
        { "\xF0\x9D\x84\x9E", u"\xD834\xDD1E" }, // U+1D11E, a surrogate pair
        { "x\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ey", u"x\u00E9\u20AC\xD834\xDD1Ey" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(TextConversion, EmptyInputAndShortBuffersFailWithTheirErrors)
{
    // Clears the last error so that a value left by an earlier call cannot satisfy the check.
    WS::setLastError(0);
    EXPECT_EQ(WS::utf8ToUtf16("", nullptr, 0), 0);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InvalidParameter);
    WS::setLastError(0);
    EXPECT_EQ(WS::utf16ToUtf8(u"", nullptr, 0), 0);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InvalidParameter);

    // One byte too small, as the euro sign takes three bytes in UTF-8.
    char small[2];
    EXPECT_EQ(WS::utf16ToUtf8(u"\u20AC", small, 2), 0);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InsufficientBuffer);
}

TEST(TextConversion, MalformedSequencesBecomeReplacementCharacters)
{
    // The literal is split because the hex escape would otherwise take the "b" as another digit.
    EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(toUtf16("\xE2\x82"), u"\uFFFD") << "truncated sequence";
    // Each of these two bytes is replaced separately, while the truncated sequence above and the
    // encoded surrogate below become one replacement each.
    EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong encoding";
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD") << "encoded surrogate";
    EXPECT_EQ(toUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b") << "lone surrogate";
}

TEST(ErrorTexts, KnownCodesEndWithALineBreakAndUnknownOnesHaveNone)
{
    const auto text = WS::systemMessageText(WS::ErrorCode::ClassAlreadyExists);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Class already exists.\r\n");
    EXPECT_FALSE(WS::systemMessageText(0xFFFFFFFFu).has_value());
}

class KnownFolders : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME" }) {
            const char *value = std::getenv(name);
            // Copies the value, since later changes to the environment may invalidate the pointer.
            // An empty optional records that the variable was unset, which differs from being
            // empty.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(KnownFolders, XdgFoldersWinOverTheHomeDefaults)
{
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(WS::knownFolderPath(WS::KnownFolder::RoamingAppData), std::filesystem::path("/home/someone/.config"));
    EXPECT_EQ(WS::knownFolderPath(WS::KnownFolder::LocalAppData), std::filesystem::path("/home/someone/.local/share"));

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    // The new value shows at once, so the variables are read again on each call. The relative data
    // path is passed over in favour of the default under HOME.
    EXPECT_EQ(WS::knownFolderPath(WS::KnownFolder::RoamingAppData), std::filesystem::path("/cfg"));
    EXPECT_EQ(WS::knownFolderPath(WS::KnownFolder::LocalAppData), std::filesystem::path("/home/someone/.local/share"));
}

} // namespace
