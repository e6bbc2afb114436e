#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Every GoogleTest case of our executables runs under a bound of its own: a case that hangs fails
// at once, naming itself, instead of holding its CTest test until the far larger timeout of the
// whole process names only the executable. An alarm needs no thread of its own, so nothing here
// changes what the cases see of threads. OKREL_TEST_CASE_BOUND_SECONDS sets the bound (okrel_add_test
// writes it); 0 turns it off, for example under a debugger.
namespace {

constexpr unsigned defaultBoundSeconds = 180;

// Written before the alarm is armed and only read by the handler, which may use nothing but
// async-signal-safe calls.
char g_report[512];
std::size_t g_reportLength = 0;

extern "C" void reportCaseOutOfBound(int)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, g_report, g_reportLength);
    _exit(1);
}

unsigned boundSeconds()
{
    const char *text = std::getenv("OKREL_TEST_CASE_BOUND_SECONDS");
    if (!text || !*text)
        return defaultBoundSeconds;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end ? defaultBoundSeconds : static_cast<unsigned>(value);
}

class CaseBound final : public testing::EmptyTestEventListener {
public:
    explicit CaseBound(unsigned seconds)
        : m_seconds(seconds)
    {
    }

    void OnTestProgramStart(const testing::UnitTest &) override
    {
        struct sigaction action = {};
        action.sa_handler = reportCaseOutOfBound;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
    }

    void OnTestStart(const testing::TestInfo &info) override
    {
        const int length = std::snprintf(g_report, sizeof g_report,
            "\n[  FAILED  ] %s.%s ran past its bound of %u s: stopped\n", info.test_suite_name(),
            info.name(), m_seconds);
        g_reportLength = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof g_report - 1);
        alarm(m_seconds);
    }

    void OnTestEnd(const testing::TestInfo &) override { alarm(0); }

private:
    unsigned m_seconds;
};

// Runs before main, so that every executable gets the bound whatever main it has; GoogleTest owns
// the listener from here on.
[[maybe_unused]] const bool g_installed = [] {
    const unsigned seconds = boundSeconds();
    if (seconds > 0)
        testing::UnitTest::GetInstance()->listeners().Append(new CaseBound(seconds));
    return true;
}();

} // namespace
