// The program's stereo render algorithm in video mode, with a recording video renderer that
// clears both eye layers in a pass of its own: when the video renderer is made and deleted, what
// the algorithm pushes to it and reads from it, the views and semaphores it hands over, and the
// program's own video renderer on a file it cannot open.
#include "stereo_render_frame_fixture.h"

#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <renderer/brisel/video_renderer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavTest {
namespace {

using Samples = Brisel::RenderAlgorithm::SamplesCount;
using Calls = std::vector<std::string>;
using tav::brisel::StereoRenderAlgorithm;

class StereoRenderAlgorithmVideoTest : public StereoRenderFrameTest
{
protected:
    StereoRenderAlgorithm *installVideo(Samples samples = Samples::Samples1)
    {
        installWithVideoLog({ .samples = samples });
        m_program->contentMode.set(StereoRenderAlgorithm::Video);
        m_program->videoPath.set("first.mp4");
        return m_program;
    }
};

class StereoRenderAlgorithmVideoSamplesTest : public StereoRenderAlgorithmVideoTest,
                                              public testing::WithParamInterface<Samples>
{
};

TEST_P(StereoRenderAlgorithmVideoSamplesTest, TheFirstVideoFrameMakesTheVideoRendererAndHandsItTheStereoTargetsViews)
{
    installVideo(GetParam());
    m_camera.flipped.set(true);
    EXPECT_EQ(m_videoLog->made, 0);
    runFrames(1);
    ASSERT_EQ(m_videoLog->made, 1);
    // Initialised before its path starts decoding; display properties at their defaults push nothing.
    EXPECT_EQ(m_videoLog->calls, (Calls{ "initialize", "path first.mp4", "render" }));
    EXPECT_EQ(m_videoLog->samples, static_cast<uint32_t>(GetParam()));

    const Brisel::Forward::BuildingBlocks::RenderTargetResources &stereo = *m_program->perTargetData(0);
    Brisel::RenderTarget *target = stereo.target;
    EXPECT_EQ(m_videoLog->extent, (VelGpu::Extent2D{ 8, 6 }));
    EXPECT_EQ(m_videoLog->depthView, stereo.depthView.handle());
    if (GetParam() == Samples::Samples1) {
        EXPECT_EQ(m_videoLog->colorView, target->imageView(target->currentImageIndex));
        EXPECT_FALSE(m_videoLog->resolveView.isValid());
        // An offscreen target takes transfers: a picture may be copied into it.
        EXPECT_EQ(m_videoLog->colorTexture, target->image(target->currentImageIndex).handle());
    } else {
        EXPECT_EQ(m_videoLog->colorView, stereo.msaaColorView.handle());
        EXPECT_EQ(m_videoLog->resolveView, target->imageView(target->currentImageIndex));
        EXPECT_FALSE(m_videoLog->colorTexture.isValid());
    }
    EXPECT_TRUE(m_videoLog->flipped);

    // Its drawing is what the stereo target shows, and what the present target composes.
    EXPECT_EQ(screenshot().pixels, filled(16, 6, VideoColor).pixels);
    m_program->compositingMode.set(1);
    runFrames(2);
    EXPECT_EQ(readTarget(1).pixels, filled(16, 6, VideoColor).pixels);
    EXPECT_EQ(m_videoLog->made, 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, StereoRenderAlgorithmVideoSamplesTest,
                         testing::Values(Samples::Samples1, Samples::Samples4),
                         [](const testing::TestParamInfo<Samples> &info) {
                             return std::to_string(static_cast<uint32_t>(info.param)) + "Samples";
                         });

TEST_F(StereoRenderAlgorithmVideoTest, DisplayPropertiesArePushedEveryVideoFrameInOrderEmittingOnlyChanges)
{
    installVideo();
    runFrames(1);
    size_t mark = m_videoLog->calls.size();
    m_program->paused.set(true);
    m_program->imageTranslation.set(glm::vec2(0.5f, -0.25f));
    m_program->imageZoom.set(2.0f);
    m_program->stretch.set(true);
    m_program->topBottom.set(true);
    m_program->sideBySide.set(true);
    // Nothing reaches the video renderer between frames.
    EXPECT_EQ(m_videoLog->since(mark), Calls{});
    runFrames(1);
    EXPECT_EQ(m_videoLog->since(mark), (Calls{ "sideBySide 1", "topBottom 1", "stretch 1", "imageZoom 2",
                                               "imageTranslation 0.5 -0.25", "paused 1", "render" }));
    mark = m_videoLog->calls.size();
    runFrames(1);
    EXPECT_EQ(m_videoLog->since(mark), Calls{ "render" });
}

TEST_F(StereoRenderAlgorithmVideoTest, ReadOutsAreRefreshedByVideoFramesOnlyAndTheAspectRatioIsRelayed)
{
    installVideo();
    std::vector<float> ratios;
    m_program->videoAspectRatioChanged.connect([&ratios](float ratio) { ratios.push_back(ratio); });
    m_videoLog->timestamp = 3.5;
    m_videoLog->duration = 10.0;
    runFrames(1);
    EXPECT_EQ(m_program->currentVideoTimestamp.get(), 3.5);
    EXPECT_EQ(m_program->videoDuration.get(), 10.0);
    EXPECT_TRUE(m_program->videoDecoderRunning.get());
    EXPECT_EQ(ratios, std::vector<float>{ 2.0f });

    struct Case {
        bool decoding;
        bool running;
        bool ended;
        bool expected;
    };
    // Running means decoding with a worker that has not ended, or a video played to its end, which
    // stays usable: play and seeks start it again.
    for (const Case c : { Case{ true, false, false, false }, Case{ false, true, false, false },
                          Case{ true, true, false, true }, Case{ true, false, true, true } }) {
        m_videoLog->decoding = c.decoding;
        m_videoLog->runningDecoder = c.running;
        m_videoLog->ended = c.ended;
        runFrames(1);
        EXPECT_EQ(m_program->videoDecoderRunning.get(), c.expected) << c.decoding << c.running << c.ended;
        EXPECT_EQ(m_program->videoEnded.get(), c.ended);
    }
    m_videoLog->failure = "Its data ends after 0.1 s of its 10.0 s: the file is cut short or damaged.";
    runFrames(1);
    EXPECT_EQ(m_program->videoFailure.get(), m_videoLog->failure);

    // The frame a render takes (a seek's, while paused) is the one reported by that frame, as no
    // other frame may follow.
    m_videoLog->timestampOfRenderedFrame = 9.0;
    runFrames(1);
    EXPECT_EQ(m_program->currentVideoTimestamp.get(), 9.0);
    m_videoLog->timestampOfRenderedFrame.reset();
    m_videoLog->timestamp = 3.5;
    runFrames(1);

    // Leaving the video clears its read-outs: the side menu shows no old progress over a photo.
    m_program->contentMode.set(StereoRenderAlgorithm::Model);
    m_videoLog->timestamp = 7.0;
    m_videoLog->duration = 20.0;
    runFrames(2);
    EXPECT_EQ(m_program->videoRenderer(), nullptr);
    EXPECT_EQ(m_program->currentVideoTimestamp.get(), 0.0);
    EXPECT_EQ(m_program->videoDuration.get(), 0.0);
    EXPECT_FALSE(m_program->videoDecoderRunning.get());
    EXPECT_FALSE(m_program->videoEnded.get());
    EXPECT_EQ(m_program->videoFailure.get(), "");
    EXPECT_EQ(ratios, std::vector<float>{ 2.0f });
}

TEST_F(StereoRenderAlgorithmVideoTest, TheVideoRendererIsDeletedByOtherContentAPathChangeStopVideoRemovalAndDestruction)
{
    struct Case {
        const char *name;
        std::function<void(StereoRenderFrameTest &, StereoRenderAlgorithm &)> act;
        // Whether a frame follows in which the algorithm makes a new one.
        bool remade;
    };
    const Case cases[] = {
        { "model content", [](auto &, auto &a) { a.contentMode.set(StereoRenderAlgorithm::Model); }, false },
        { "image content", [](auto &, auto &a) { a.contentMode.set(StereoRenderAlgorithm::Image); }, false },
        { "no content", [](auto &, auto &a) { a.contentMode.set(StereoRenderAlgorithm::Nothing); }, false },
        { "another path", [](auto &, auto &a) { a.videoPath.set("second.mp4"); }, true },
        { "stopVideo", [](auto &, auto &a) { a.stopVideo(); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installVideo();
        runFrames(2);
        ASSERT_EQ(m_videoLog->made, 1);
        c.act(*this, *m_program);
        runFrames(1);
        EXPECT_EQ(m_videoLog->count("destroyed"), 1u);
        EXPECT_EQ(m_videoLog->made, c.remade ? 2 : 1);
        EXPECT_EQ(m_program->videoRenderer() != nullptr, c.remade);
        if (c.remade) {
            EXPECT_EQ(m_videoLog->since(m_videoLog->calls.size() - 3),
                      (Calls{ "initialize", "path " + m_program->videoPath.get().string(), "render" }));
        }
        releaseScene();
    }

    // Removal from the renderer releases it, as destruction does.
    installVideo();
    runFrames(2);
    m_renderer->setRenderAlgorithm(nullptr);
    m_program = nullptr;
    EXPECT_EQ(m_videoLog->count("destroyed"), 1u);

    installVideo();
    runFrames(2);
    std::shared_ptr<VideoLog> log = m_videoLog;
    std::unique_ptr<Brisel::RenderAlgorithm> owned = m_renderer->setRenderAlgorithm(nullptr);
    EXPECT_EQ(log->count("destroyed"), 1u);
    owned.reset();
    EXPECT_EQ(log->count("destroyed"), 1u);
}

TEST_F(StereoRenderAlgorithmVideoTest, SeeksReachTheVideoRendererOnlyWhileItExists)
{
    installVideo();
    m_program->seekAt(1.0);
    runFrames(1);
    const size_t mark = m_videoLog->calls.size();
    m_program->seekAt(12.5);
    m_program->seekForward(5.0);
    m_program->seekBackward(2.0);
    EXPECT_EQ(m_videoLog->since(mark), (Calls{ "seekAt 12.5", "seekForward 5", "seekBackward 2" }));
    m_program->stopVideo();
    m_program->seekAt(3.0);
    EXPECT_EQ(m_videoLog->count("seekAt 3"), 0u);
    EXPECT_EQ(m_videoLog->count("seekAt 1"), 0u);
}

TEST_F(StereoRenderAlgorithmVideoTest, TheSubmissionWaitsOnTheVideoRenderersSemaphoreEveryFrame)
{
    // A semaphore signalled twice without a wait between, or waited on unsignalled, fails validation.
    installVideo();
    runFrames(6);
    EXPECT_EQ(m_videoLog->count("render"), 6u);
    EXPECT_EQ(screenshot().pixels, filled(16, 6, VideoColor).pixels);
}

TEST_F(StereoRenderAlgorithmVideoTest, TheProgramsVideoRendererLeavesBlackForAFileItCannotOpen)
{
    installProgram({});
    m_program->contentMode.set(StereoRenderAlgorithm::Video);
    m_program->videoPath.set("no such video.mp4");
    runFrames(3);
    ASSERT_NE(m_program->videoRenderer(), nullptr);
    EXPECT_FALSE(m_program->videoRenderer()->isDecoding());
    EXPECT_FALSE(m_program->videoDecoderRunning.get());
    EXPECT_EQ(screenshot().pixels, filled(16, 6, Rgba8{ 0, 0, 0, 255 }).pixels);
    m_program->contentMode.set(StereoRenderAlgorithm::Model);
    runFrames(1);
    EXPECT_EQ(m_program->videoRenderer(), nullptr);
}

} // namespace
} // namespace TavTest
