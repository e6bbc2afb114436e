// Images the texture storage prepares for a texture whose texels another thread writes: what they
// hold once the texture takes them and the next frame moved them to the shader-read layout (the
// linear image a CPU device is written straight into, and the staging copy into an optimal one),
// an upload before that frame, fills not complete or cancelled, and textures that get none.
#include "texture_storage_fixture.h"

#include <Brisel/gui/render/texture_fill.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace OkrelTest {
namespace {

using Brisel::Render::TextureFill;

class TextureStoragePreparedTest : public TextureStorageTest
{
protected:
    // What the render algorithm records before a frame draws, in a submission of its own: the test
    // algorithm draws nothing.
    void recordPreparedImages()
    {
        Brisel::Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                            [&](VelGpu::CommandRecorder &recorder) {
                                                storage().recordPreparedImages(recorder);
                                            });
    }

    // The fill written whole on a thread of its own, as a picture's decode writes it.
    static bool writeOnAnotherThread(TextureFill &fill, const uint8_t *texels)
    {
        return std::async(std::launch::async, [&] { return fill.write(texels); }).get();
    }
};

TEST_F(TextureStoragePreparedTest, APreparedImageFilledOnAnotherThreadHoldsTheTexelsOnceTheNextFrameRecordedIt)
{
    struct Case {
        const char *name;
        uint32_t width, height, levels, layers;
    };
    // One level: on lavapipe a linear image the thread writes into. More levels: an optimal image,
    // through a staging buffer the thread writes into.
    const Case cases[] = {
        { "a plain picture", 301, 97, 1, 1 },
        { "mip levels", 64, 32, 3, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Brisel::Render::TextureUploadLayout layout =
                Brisel::Render::textureUploadLayout(Format::R8G8B8A8_UNORM, { c.width, c.height, 1 }, c.levels, c.layers);
        TestTexture test(c.width, c.height, Format::R8G8B8A8_UNORM, pattern(layout.totalSize, c.levels), true);
        test.texture.mipLevels = c.levels;
        test.texture.arrayLayers = c.layers;
        EXPECT_EQ(Brisel::Render::writesImageDirectly(*m_renderer->device(), Brisel::Render::textureOptions(test.texture)),
                  c.levels == 1);

        const std::shared_ptr<TextureFill> fill = storage().prepare(&test.texture);
        ASSERT_NE(fill, nullptr);
        EXPECT_FALSE(fill->complete());
        EXPECT_EQ(fill->sourceSize(), layout.totalSize);
        ASSERT_TRUE(writeOnAnotherThread(*fill, test.texels.data()));
        EXPECT_TRUE(fill->complete());

        storage().add(&test.texture);
        const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->texture.isValid());
        EXPECT_TRUE(record->view.isValid());
        EXPECT_TRUE(record->sampler.isValid());
        EXPECT_EQ(record->options.extent.width, c.width);
        EXPECT_EQ(record->options.mipLevels, c.levels);
        recordPreparedImages();
        expectRgbaLevels(test.texture, test.texels.data());
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStoragePreparedTest, AnUploadBeforeTheNextFrameFindsThePreparedImageInTheShaderReadLayout)
{
    for (const uint32_t levels : { 1u, 2u }) {
        SCOPED_TRACE(levels == 1 ? "linear image" : "staging copy");
        const uint64_t size = Brisel::Render::textureUploadLayout(Format::R8G8B8A8_UNORM, { 40, 24, 1 }, levels, 1).totalSize;
        TestTexture test(40, 24, Format::R8G8B8A8_UNORM, pattern(size, 3), true);
        test.texture.mipLevels = levels;
        const std::shared_ptr<TextureFill> fill = storage().prepare(&test.texture);
        ASSERT_NE(fill, nullptr);
        ASSERT_TRUE(writeOnAnotherThread(*fill, test.texels.data()));
        storage().add(&test.texture);

        test.setTexels(pattern(size, 4));
        storage().update(&test.texture);
        expectRgbaLevels(test.texture, test.texels.data());
        // Already recorded: the frame has nothing left to move.
        recordPreparedImages();
        expectRgbaLevels(test.texture, test.texels.data());
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStoragePreparedTest, AFillNotCompleteAtAddOrCancelledLeavesItsImageAndTheTexelsGoUpAsForAnyTexture)
{
    for (const bool cancelled : { false, true }) {
        SCOPED_TRACE(cancelled ? "cancelled by its writer's owner" : "not written yet");
        TestTexture test(64, 64, Format::R8G8B8A8_UNORM, pattern(64 * 64 * 4, 5), true);
        const std::shared_ptr<TextureFill> fill = storage().prepare(&test.texture);
        ASSERT_NE(fill, nullptr);
        if (cancelled)
            fill->cancel();
        storage().add(&test.texture);
        // The storage let go of the image: a late writer writes nothing.
        EXPECT_TRUE(fill->cancelled());
        EXPECT_FALSE(writeOnAnotherThread(*fill, test.texels.data()));
        recordPreparedImages();
        expectRgbaLevels(test.texture, test.texels.data());
        storage().remove(&test.texture);
    }
}

// A picture decoded straight into the memory it is drawn from: the writer gets one run of rows at
// the image's pitch (a linear image's own on lavapipe; packed in a staging buffer where the image
// cannot be written directly, here because it is also a render target).
TEST_F(TextureStoragePreparedTest, TexelsWrittenInPlaceAreDrawnOnceTheNextFrameRecordedThem)
{
    for (const bool direct : { true, false }) {
        SCOPED_TRACE(direct ? "linear image" : "staging copy");
        constexpr uint32_t Width = 301;
        constexpr uint32_t Height = 97;
        TestTexture test(Width, Height, Format::R8G8B8A8_UNORM, pattern(Width * Height * 4, 8));
        if (!direct)
            test.texture.usage = ReadableUsage | VelGpu::TextureUsageFlagBits::ColorAttachmentBit;
        // The texels are not made yet: only the writer has them.
        test.texture.data = nullptr;
        EXPECT_EQ(Brisel::Render::writesImageDirectly(*m_renderer->device(), Brisel::Render::textureOptions(test.texture)),
                  direct);
        const std::shared_ptr<TextureFill> fill = storage().prepareInPlace(&test.texture);
        ASSERT_NE(fill, nullptr);
        const bool written = std::async(std::launch::async, [&] {
                                 return fill->writeInPlace([&](const TextureFill::Rows &rows, const std::atomic<bool> &) {
                                     EXPECT_EQ(rows.rowSize, Width * 4u);
                                     EXPECT_EQ(rows.rowCount, Height);
                                     for (uint64_t row = 0; row < rows.rowCount; ++row)
                                         std::memcpy(rows.destination + row * rows.destinationPitch,
                                                     test.texels.data() + row * rows.rowSize, rows.rowSize);
                                     return true;
                                 });
                             }).get();
        ASSERT_TRUE(written);
        EXPECT_TRUE(fill->complete());
        storage().add(&test.texture);
        recordPreparedImages();
        expectRgbaLevels(test.texture, test.texels.data());
        storage().remove(&test.texture);
    }
}

// Paging past a picture whose decode runs: the cancel waits for the writer's next step, not for
// the rest of the picture, and the texture then takes no image of it.
TEST_F(TextureStoragePreparedTest, ACancelStopsAnInPlaceWriterAtItsNextStepAndItsImageIsNotTaken)
{
    TestTexture test(64, 64, Format::R8G8B8A8_UNORM, {});
    const std::shared_ptr<TextureFill> fill = storage().prepareInPlace(&test.texture);
    ASSERT_NE(fill, nullptr);
    std::promise<void> started;
    std::atomic<int> stepsAfterCancel = 0;
    auto writer = std::async(std::launch::async, [&] {
        return fill->writeInPlace([&](const TextureFill::Rows &, const std::atomic<bool> &cancelled) {
            started.set_value();
            while (!cancelled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++stepsAfterCancel;
            return false;
        });
    });
    started.get_future().wait();
    fill->cancel();
    EXPECT_EQ(stepsAfterCancel.load(), 1) << "cancel returns once the writer stopped";
    EXPECT_FALSE(writer.get());
    EXPECT_FALSE(fill->complete());
    EXPECT_FALSE(fill->writeInPlace([](const TextureFill::Rows &, const std::atomic<bool> &) { return true; }));
    storage().add(&test.texture);
    recordPreparedImages();
    storage().remove(&test.texture);
}

TEST_F(TextureStoragePreparedTest, TexturesThatCannotTakeAPreparedImageGetNone)
{
    struct Case {
        const char *name;
        std::function<void(Texture &)> change;
    };
    const Case cases[] = {
        { "without texels", [](Texture &texture) { texture.data = nullptr; } },
        { "of type 1D", [](Texture &texture) { texture.type = Texture::TextureType::TextureType1D; } },
        { "without a format", [](Texture &texture) { texture.format = Format::UNDEFINED; } },
        { "exportable", [](Texture &texture) { texture.exportable = true; } },
        { "of a depth format", [](Texture &texture) { texture.format = Format::D32_SFLOAT; } },
        { "with fewer texels than it needs", [](Texture &texture) { texture.dataSize = 16; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestTexture test(8, 8, Format::R8G8B8A8_UNORM, pattern(8 * 8 * 4, 6), true);
        c.change(test.texture);
        EXPECT_EQ(storage().prepare(&test.texture), nullptr);
    }
}

TEST_F(TextureStoragePreparedTest, ATexturePreparedAgainRemovedOrReleasedCancelsItsFill)
{
    TestTexture test(16, 16, Format::R8G8B8A8_UNORM, pattern(16 * 16 * 4, 7), true);
    storage().add(&test.texture);
    const std::shared_ptr<TextureFill> first = storage().prepare(&test.texture);
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<TextureFill> second = storage().prepare(&test.texture);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(second->cancelled());
    storage().remove(&test.texture);
    EXPECT_TRUE(second->cancelled());

    const std::shared_ptr<TextureFill> third = storage().prepare(&test.texture);
    ASSERT_NE(third, nullptr);
    storage().releaseResources();
    EXPECT_TRUE(third->cancelled());
}

} // namespace
} // namespace OkrelTest
