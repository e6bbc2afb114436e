// When decoded frames are shown: against a playback clock that stands still while paused, dropping frames
// late by more than one frame interval only while later ones wait, holding early ones, and
// restarting from the first frame after a seek.
#include <renderer/brisel/video_pacing.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

namespace OkrelTest {
namespace {

using tav::brisel::PacingQueue;
using tav::brisel::VideoPacing;

class FakeQueue final : public PacingQueue
{
public:
    std::optional<double> peekMilliseconds() override
    {
        return frames.empty() ? std::nullopt : std::optional<double>(frames.front());
    }
    void drop() override { frames.pop_front(); }
    std::size_t size() override { return frames.size(); }

    std::deque<double> frames; // presentation times in milliseconds, earliest first
};

enum class Action { None, Pause, Resume, Seek };

// At a clock reading: an action, frames queued, then one pacing step; the frame shown (which the
// renderer then pops) and what is left queued.
struct Step {
    long long clock = 0;
    std::vector<double> queued;
    std::optional<double> shown;
    double lateBy = 0.0;
    std::size_t left = 0;
    Action action = Action::None;
    std::optional<double> pauseLength = std::nullopt; // reported by Resume
};

struct PacingCase {
    const char *name;
    std::vector<Step> steps;
};

// The first frame and the one after it, on time, then the steps: the timing has settled.
std::vector<Step> settledThen(std::vector<Step> steps)
{
    steps.insert(steps.begin(), { { .clock = 0, .queued = { 0 }, .shown = 0 }, { .clock = 40, .queued = { 40 }, .shown = 40 } });
    return steps;
}

TEST(VideoPacingTest, ShowsEachFrameWhenItIsDue)
{
    const PacingCase cases[] = {
        { "the first frame is shown at once, whatever its timestamp", { { .clock = 500, .queued = { 3000 }, .shown = 3000 } } },
        { "nothing queued, nothing shown", { { .clock = 0 } } },
        { "a frame 17 ms early is held; 16 ms early it is shown",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 1000, .queued = { 1017 }, .left = 1 },
            { .clock = 1001, .shown = 1017, .lateBy = -16 } } },
        { "of frames late by 70 and 30 ms the first is dropped",
          settledThen({ { .clock = 1000, .queued = { 930, 970 }, .shown = 970, .lateBy = 30 } }) },
        { "a frame late by 200 ms with none behind it is shown",
          settledThen({ { .clock = 1000, .queued = { 800 }, .shown = 800, .lateBy = 200 } }) },
        { "a frame late by more than one frame interval is dropped while a later one waits",
          settledThen({ { .clock = 1000, .queued = { 950, 990 }, .shown = 990, .lateBy = 10 } }) },
        { "a frame late by exactly one frame interval is not dropped",
          settledThen({
            { .clock = 1000, .queued = { 960, 1000 }, .shown = 960, .lateBy = 40, .left = 1 } }) },
        { "a gap across frames never queued leaves the frame interval as it was",
          settledThen({ { .clock = 500, .queued = { 500 }, .shown = 500 },
                        { .clock = 1000, .queued = { 950, 990 }, .shown = 990, .lateBy = 10 } }) },
        { "at 100 frames a second, a frame 15 ms late is dropped for the next one",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 10, .queued = { 10 }, .shown = 10 },
            { .clock = 1000, .queued = { 985, 995 }, .shown = 995, .lateBy = 5 } } },
        { "frames older than the one on screen are dropped",
          settledThen({
            { .clock = 100, .queued = { 80 }, .shown = 80, .lateBy = 20 },
            { .clock = 120, .queued = { 60, 120 }, .shown = 120 } }) },
        { "only stale frames: nothing shown, nothing left",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 100, .queued = { 100 }, .shown = 100 },
            { .clock = 150, .queued = { 50 } } } },
        { "the frame after the first, late because the first was slow to draw, restarts the timing",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 70, .queued = { 33, 67, 100 }, .shown = 33, .left = 2 },
            { .clock = 104, .shown = 67, .left = 1 },
            { .clock = 150, .shown = 100, .lateBy = 13 } } },
        { "the frames after it restart the timing while each one before came late, up to three",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 130, .queued = { 33, 67, 100, 133, 167, 200 }, .shown = 33, .left = 5 },
            { .clock = 230, .shown = 67, .left = 4 },
            { .clock = 330, .shown = 100, .left = 3 },
            // The timing has settled: late by more than a frame interval, dropped for the next.
            { .clock = 430, .shown = 167, .lateBy = 33, .left = 1 } } },
        { "after a frame on time, the next late one is late",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 70, .queued = { 33, 67, 100, 133 }, .shown = 33, .left = 3 },
            { .clock = 104, .shown = 67, .left = 2 },
            { .clock = 190, .shown = 133, .lateBy = 20 } } },
        { "so does the frame after a seek's, and it is not dropped for being late",
          settledThen({
            { .clock = 1000, .queued = { 5000 }, .shown = 5000, .action = Action::Seek },
            { .clock = 1110, .queued = { 5040, 5080 }, .shown = 5040, .left = 1 },
            { .clock = 1150, .shown = 5080 } }) },
        { "the frame after the first, on time, leaves the timing as it is",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 30, .queued = { 40 }, .shown = 40, .lateBy = -10 },
            { .clock = 90, .queued = { 80 }, .shown = 80, .lateBy = 10 } } },
        { "after a seek the first frame is shown at once and the timing restarts from it",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 1000, .queued = { 5000, 5040 }, .shown = 5000, .left = 1, .action = Action::Seek },
            { .clock = 1020, .left = 1 },
            { .clock = 1040, .shown = 5040 } } },
        { "a seek back shows the earlier frame and goes on from it",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 3000, .queued = { 3000 }, .shown = 3000 },
            { .clock = 3500, .queued = { 1000 }, .shown = 1000, .action = Action::Seek },
            { .clock = 3540, .queued = { 1040 }, .shown = 1040 } } },
        { "paused, the picture stays the frame it paused on, however late the redraw; resuming takes "
          "the pause off the clock and finds no frame late",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 40, .queued = { 40, 80, 120, 160, 200, 240, 280 }, .shown = 40, .left = 6 },
            { .clock = 50, .left = 6, .action = Action::Pause },
            { .clock = 80, .left = 6 },
            { .clock = 3600, .left = 6 },
            { .clock = 3650, .left = 6, .action = Action::Resume, .pauseLength = 3600 },
            { .clock = 3670, .shown = 80, .lateBy = -10, .left = 5 },
            { .clock = 3710, .shown = 120, .lateBy = -10, .left = 4 } } },
        { "paused from the start, the first picture comes all the same, and only that one",
          { { .clock = 0, .action = Action::Pause },
            { .clock = 10, .queued = { 0, 40 }, .shown = 0, .left = 1 },
            { .clock = 2000, .left = 1 },
            { .clock = 2500, .left = 1, .action = Action::Resume, .pauseLength = 2500 },
            { .clock = 2530, .shown = 40, .lateBy = -10 } } },
        { "a seek while paused is shown, and the pause counts from the seek",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 100, .action = Action::Pause },
            { .clock = 300, .queued = { 5000 }, .shown = 5000, .action = Action::Seek },
            { .clock = 1300, .action = Action::Resume, .pauseLength = 1000 },
            { .clock = 1340, .queued = { 5040 }, .shown = 5040 } } },
        { "a pause before the seek is not taken off again after it",
          { { .clock = 0, .queued = { 0 }, .shown = 0 },
            { .clock = 100, .action = Action::Pause },
            { .clock = 600, .action = Action::Resume, .pauseLength = 500 },
            { .clock = 700, .queued = { 2000 }, .shown = 2000, .action = Action::Seek },
            { .clock = 740, .queued = { 2040 }, .shown = 2040 } } },
    };
    for (const PacingCase &c : cases) {
        SCOPED_TRACE(c.name);
        long long now = 0;
        VideoPacing pacing([&] { return std::chrono::milliseconds(now); });
        FakeQueue queue;
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            const Step &step = c.steps[index];
            SCOPED_TRACE("step " + std::to_string(index));
            now = step.clock;
            std::optional<double> pauseLength;
            if (step.action == Action::Pause)
                pauseLength = pacing.setPaused(true);
            if (step.action == Action::Resume)
                pauseLength = pacing.setPaused(false);
            if (step.action == Action::Seek) {
                pacing.requestSeek();
                queue.frames.clear(); // as the decoder does
            }
            EXPECT_EQ(pauseLength, step.pauseLength);
            queue.frames.insert(queue.frames.end(), step.queued.begin(), step.queued.end());
            const VideoPacing::Decision decision = pacing.next(queue);
            ASSERT_EQ(decision.show, step.shown.has_value());
            if (decision.show) {
                EXPECT_EQ(queue.frames.front(), *step.shown);
                EXPECT_DOUBLE_EQ(decision.lateBy, step.lateBy);
                EXPECT_EQ(decision.seekFrame, step.action == Action::Seek);
                queue.drop();
            }
            EXPECT_EQ(queue.frames.size(), step.left);
        }
    }
}

TEST(VideoPacingTest, RestartForgetsTheFramesShownThePausesAndTheFrameInterval)
{
    long long now = 0;
    VideoPacing pacing([&] { return std::chrono::milliseconds(now); });
    FakeQueue queue;
    queue.frames = { 0, 40 };
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();
    now = 40;
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();
    now = 9000;
    queue.frames = { 9000 };
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();
    pacing.setPaused(true);
    now = 9500;
    pacing.setPaused(false);

    // Another file from its start: its first frame is not older than the last one shown, and the
    // timing starts from it.
    now = 10000;
    pacing.restart();
    EXPECT_EQ(pacing.elapsed(), 0.0);
    queue.frames = { 0, 100 };
    const VideoPacing::Decision first = pacing.next(queue);
    ASSERT_TRUE(first.show);
    EXPECT_EQ(queue.frames.front(), 0.0);
    queue.drop();
    now = 10100;
    const VideoPacing::Decision second = pacing.next(queue);
    ASSERT_TRUE(second.show);
    EXPECT_DOUBLE_EQ(second.lateBy, 0.0);
    queue.drop();

    // Its frames are 100 ms apart: one 70 ms late is shown, where the first file's 40 ms would drop it.
    now = 11000;
    queue.frames = { 930, 1030 };
    const VideoPacing::Decision third = pacing.next(queue);
    ASSERT_TRUE(third.show);
    EXPECT_EQ(queue.frames.front(), 930.0);
    EXPECT_DOUBLE_EQ(third.lateBy, 70.0);
}

TEST(VideoPacingTest, TellsHowLongUntilAFrameIsShownSoThatTheProgramSleepsMeanwhile)
{
    long long now = 0;
    VideoPacing pacing([&] { return std::chrono::milliseconds(now); });
    FakeQueue queue;
    // Before the timing starts, and for the frame a seek asks for, at once.
    EXPECT_EQ(pacing.millisecondsUntilDue(5000), 0.0);
    queue.frames = { 1000 };
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();

    // A frame is shown once it is no more than the hold early: 1100 ms is shown from 1084 ms on.
    now = 50;
    EXPECT_DOUBLE_EQ(pacing.millisecondsUntilDue(1100), 100.0 - 50.0 - VideoPacing::holdMilliseconds);
    now = 84;
    EXPECT_EQ(pacing.millisecondsUntilDue(1100), 0.0);
    queue.frames = { 1100 };
    EXPECT_TRUE(pacing.next(queue).show);
    queue.drop();
    EXPECT_EQ(pacing.millisecondsUntilDue(1050), 0.0); // late frames are due at once

    // Paused time does not count once playback resumes.
    pacing.setPaused(true);
    now = 1084;
    pacing.setPaused(false);
    EXPECT_DOUBLE_EQ(pacing.millisecondsUntilDue(1200), 200.0 - 84.0 - VideoPacing::holdMilliseconds);
    pacing.requestSeek();
    EXPECT_EQ(pacing.millisecondsUntilDue(9000), 0.0);
}

// The presentation time due now, which the decoder drops late frames against: none before the first
// frame and while a seek waits for its frame; paused time does not count once playback resumes. A
// seek that brings no frame leaves the timing as it was.
TEST(VideoPacingTest, TellsThePlaybackPositionDueNow)
{
    long long now = 0;
    VideoPacing pacing([&] { return std::chrono::milliseconds(now); });
    FakeQueue queue;
    EXPECT_FALSE(pacing.playbackMilliseconds());
    now = 10;
    queue.frames = { 1000 };
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();
    now = 250;
    EXPECT_EQ(pacing.playbackMilliseconds(), 1240.0);
    pacing.setPaused(true);
    now = 900;
    EXPECT_EQ(pacing.playbackMilliseconds(), 1240.0); // it stands still while paused
    pacing.setPaused(false);
    EXPECT_EQ(pacing.playbackMilliseconds(), 1240.0);

    pacing.requestSeek();
    EXPECT_FALSE(pacing.playbackMilliseconds());
    pacing.cancelSeek();
    EXPECT_FALSE(pacing.seekRequested());
    now = 1000;
    EXPECT_EQ(pacing.playbackMilliseconds(), 1340.0);
}

// The clock counts whole milliseconds, the frames' times do not: a frame due between two readings
// is asked for at the later one, the first at which it is shown (1133.3 ms from 1118 ms on).
TEST(VideoPacingTest, AFrameDueBetweenTwoClockReadingsIsAskedForWhenItIsShown)
{
    long long now = 0;
    VideoPacing pacing([&] { return std::chrono::milliseconds(now); });
    FakeQueue queue;
    queue.frames = { 1000 };
    ASSERT_TRUE(pacing.next(queue).show);
    queue.drop();

    now = 100;
    EXPECT_DOUBLE_EQ(pacing.millisecondsUntilDue(1133.3), 18.0);
    queue.frames = { 1133.3 };
    now = 117;
    EXPECT_FALSE(pacing.next(queue).show);
    EXPECT_DOUBLE_EQ(pacing.millisecondsUntilDue(1133.3), 1.0);
    now = 118;
    EXPECT_TRUE(pacing.next(queue).show);
}

} // namespace
} // namespace OkrelTest
