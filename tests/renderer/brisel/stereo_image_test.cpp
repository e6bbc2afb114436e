#include <renderer/brisel/stereo_image.h>

#include "fake_brisel_window.h"
#include "image_files.h"
#include "log_capture.h"

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/texture.h>

#include <gtest/gtest.h>
#include <wait_until.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OKREL_FREE_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OKREL_FREE_HOOKS 1
#endif
#endif
#ifdef OKREL_FREE_HOOKS
// The sanitizers' runtimes have it; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                         void (*freeHook)(const volatile void *));
#endif

using tav::brisel::StereoImage;
using tav::brisel::StereoImageUniforms;

namespace {

class StereoImageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("stereo_image_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A PNG of the given size, one flat colour.
    std::filesystem::path png(int width, int height, const std::string &name = "picture.png")
    {
        const std::filesystem::path file = m_folder / name;
        EXPECT_TRUE(OkrelTest::writePng(file.string(), width, height, std::vector<uint8_t>(size_t(width) * height * 4, 200)));
        return file;
    }

    std::filesystem::path m_folder;
};

StereoImageUniforms blockOf(StereoImage &image)
{
    const std::vector<uint8_t> bytes = image.makeUniformData(3, 0);
    StereoImageUniforms uniforms;
    EXPECT_EQ(bytes.size(), sizeof(uniforms));
    std::memcpy(&uniforms, bytes.data(), sizeof(uniforms));
    return uniforms;
}

constexpr uint32_t StereoImageLayer = 1u << 4;

} // namespace

TEST_F(StereoImageTest, IsAFullViewQuadWithItsBlockAtSet3AndItsTextureAtSet2MadeOnTheFirstPath)
{
    OkrelTest::FakeBriselWindow window;
    StereoImage image(StereoImageLayer, &window);
    EXPECT_EQ(image.objectName, "Stereo Image Entity");
    EXPECT_EQ(image.layerMask.get(), StereoImageLayer);
    Brisel::Material *material = image.material();
    EXPECT_EQ(material->objectName, "Stereo Image Material");
    ASSERT_EQ(material->uniformBuffers.get().size(), 1u);
    const Brisel::Material::BindingAndUBO &block = material->uniformBuffers.get()[0];
    EXPECT_EQ(block.set, 3u);
    EXPECT_EQ(block.binding, 0u);
    EXPECT_EQ(block.buffer->size.get(), 48u);
    EXPECT_TRUE(material->uboDataCallback());

    const Brisel::MeshRenderer *meshRenderer = image.component<Brisel::MeshRenderer>();
    ASSERT_NE(meshRenderer, nullptr);
    EXPECT_EQ(meshRenderer->material.get(), material);
    const Brisel::Mesh *mesh = meshRenderer->mesh.get();
    EXPECT_EQ(mesh->objectName, "Stereo Image Mesh");
    const VelGpu::VertexOptions &format = mesh->vertexFormat.get();
    ASSERT_EQ(format.buffers.size(), 1u);
    EXPECT_EQ(format.buffers[0].stride, 16u);
    ASSERT_EQ(format.attributes.size(), 2u);
    EXPECT_EQ(format.attributes[1].location, 1u);
    EXPECT_EQ(format.attributes[1].offset, 8u);
    EXPECT_EQ(format.attributes[1].format, VelGpu::Format::R32G32_SFLOAT);
    const std::vector<uint8_t> &vertexBytes = mesh->vertexBuffers.get().at(0)->data.get();
    ASSERT_EQ(vertexBytes.size(), 64u);
    std::vector<float> vertices(16);
    std::memcpy(vertices.data(), vertexBytes.data(), vertexBytes.size());
    EXPECT_EQ(vertices, (std::vector<float>{ -1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1 }));

    EXPECT_EQ(image.texture(), nullptr);
    EXPECT_TRUE(material->textures.get().empty());
    image.path.set(png(4, 2));
    ASSERT_NE(image.texture(), nullptr);
    EXPECT_EQ(image.texture()->objectName, "Stereo Image Texture");
    ASSERT_EQ(material->textures.get().size(), 1u);
    EXPECT_EQ(material->textures.get()[0].set, 2u);
    EXPECT_EQ(material->textures.get()[0].binding, 2u);
    EXPECT_EQ(material->textures.get()[0].texture, image.texture());
}

TEST_F(StereoImageTest, TheBlockFitsTheEyesHalfAndCarriesTheFlagsZoomAndPan)
{
    struct Case {
        const char *name;
        int pictureWidth, pictureHeight;
        uint32_t windowWidth, windowHeight;
        bool sideBySide, topBottom, stretch;
        glm::vec2 expectedScale;
    };
    // Sizes are the usual ones scaled down by 10: the fit depends only on the ratios.
    const Case cases[] = {
        { "side by side in a window of one eye's shape", 384, 108, 192, 108, true, false, false, { 1.0f, 1.0f } },
        { "stretched side by side: the wide-picture rule", 384, 108, 192, 108, true, false, true, { 1.0f, 1.0f } },
        { "plain picture in a square window", 192, 108, 100, 100, false, false, false, { 1.0f, 0.5625f } },
        { "top-bottom", 192, 216, 100, 100, false, true, false, { 1.0f, 0.5625f } },
        { "top-bottom ignores stretch", 192, 216, 100, 100, false, true, true, { 1.0f, 0.5625f } },
        { "side by side taken as one eye each", 200, 100, 200, 100, true, false, false, { 0.5f, 1.0f } },
        { "stretched side by side fills", 200, 100, 200, 100, true, false, true, { 1.0f, 1.0f } },
        { "a picture narrower than the window", 50, 100, 200, 100, false, false, false, { 0.25f, 1.0f } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OkrelTest::FakeBriselWindow window(c.windowWidth, c.windowHeight);
        StereoImage image(StereoImageLayer, &window);
        image.path.set(png(c.pictureWidth, c.pictureHeight));
        image.sideBySide.set(c.sideBySide);
        image.topBottom.set(c.topBottom);
        image.stretch.set(c.stretch);
        const StereoImageUniforms block = blockOf(image);
        EXPECT_FLOAT_EQ(block.fitScale.x, c.expectedScale.x);
        EXPECT_FLOAT_EQ(block.fitScale.y, c.expectedScale.y);
        EXPECT_EQ(block.sideBySide, c.sideBySide ? 1u : 0u);
        EXPECT_EQ(block.topBottom, c.topBottom ? 1u : 0u);
    }
}

TEST_F(StereoImageTest, TheBlocksBytesFollowTheLayoutTheShadersRead)
{
    OkrelTest::FakeBriselWindow window(100, 100);
    StereoImage image(StereoImageLayer, &window);
    image.flipped.set(true);
    image.sideBySide.set(true);
    image.topBottom.set(true);
    image.zoom.set(2.5f);
    image.translation.set(glm::vec2(0.25f, -0.5f));
    image.evGain.set(-1.25f);
    image.contrast.set(0.75f);
    const std::vector<uint8_t> bytes = image.makeUniformData(7, 9); // set and binding do not matter
    ASSERT_EQ(bytes.size(), 48u);
    const auto word = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    const auto number = [&](size_t offset) {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(word(8), 1u);
    EXPECT_EQ(word(12), 1u + 65536u) << "top-bottom in the low half, side by side in the high half";
    EXPECT_EQ(number(16), 0.25f);
    EXPECT_EQ(number(20), -0.5f);
    EXPECT_EQ(number(24), 2.5f);
    EXPECT_EQ(number(28), -1.25f) << "the exposure gain";
    EXPECT_EQ(number(32), 0.75f) << "the contrast";
    EXPECT_EQ(word(36) | word(40) | word(44), 0u);
    image.flipped.set(false);
    image.topBottom.set(false);
    const std::vector<uint8_t> after = image.makeUniformData(3, 0);
    uint32_t flags;
    std::memcpy(&flags, after.data() + 12, 4);
    EXPECT_EQ(after[8], 0u);
    EXPECT_EQ(flags, 65536u);
}

TEST_F(StereoImageTest, WithoutAPictureOrAWindowAreaTheFitIsWholeAndFinite)
{
    OkrelTest::FakeBriselWindow window(0, 0);
    StereoImage image(StereoImageLayer, &window);
    EXPECT_EQ(blockOf(image).fitScale, glm::vec2(1.0f));
    image.path.set(m_folder / "missing.png");
    EXPECT_EQ(blockOf(image).fitScale, glm::vec2(1.0f));
    image.path.set(png(20, 10));
    EXPECT_EQ(blockOf(image).fitScale, glm::vec2(1.0f)) << "a minimised window";
    window.setSize(60, 60);
    EXPECT_FLOAT_EQ(blockOf(image).fitScale.y, 0.5f) << "computed afresh: the resize is seen at once";
}

TEST_F(StereoImageTest, LoadingSetsTheAspectRatioAndAFailedLoadKeepsItAndThePictureShown)
{
    OkrelTest::FakeBriselWindow window;
    StereoImage image(StereoImageLayer, &window);
    std::vector<float> announced;
    image.aspectRatio.valueChanged.connect([&](float ratio) { announced.push_back(ratio); });

    image.path.set(png(40, 20));
    EXPECT_EQ(image.aspectRatio.get(), 2.0f);
    EXPECT_TRUE(image.loadFailure().empty());

    const std::filesystem::path jpeg = m_folder / "picture.jpg";
    ASSERT_TRUE(OkrelTest::writeJpeg(jpeg.string(), 30, 10, std::vector<uint8_t>(30 * 10 * 3, 90)));
    image.path.set(jpeg);
    EXPECT_EQ(image.aspectRatio.get(), 3.0f);

    const std::filesystem::path tiff = m_folder / "picture.tiff";
    ASSERT_TRUE(OkrelTest::writeTiff(tiff.string(), 10, 40, std::vector<uint8_t>(10 * 40 * 4, 50)));
    image.path.set(tiff);
    EXPECT_EQ(image.aspectRatio.get(), 0.25f);
    Brisel::Texture2D *shown = image.texture();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width.get(), 10u);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, shown);

    const std::filesystem::path corrupt = m_folder / "corrupt.png";
    OkrelTest::writeBytes(corrupt.string(), { 0x89, 'P', 'N', 'G', 1, 2, 3 });
    for (const std::filesystem::path &broken : { m_folder / "missing.png", corrupt }) {
        SCOPED_TRACE(broken.filename().string());
        image.path.set(broken);
        EXPECT_FALSE(image.loadFailure().empty());
        EXPECT_EQ(image.texture(), shown) << "the picture shown stays";
        EXPECT_EQ(image.material()->textures.get().at(0).texture, shown);
        EXPECT_EQ(image.aspectRatio.get(), 0.25f);
    }

    image.path.set(png(20, 80, "same_ratio.png"));
    EXPECT_TRUE(image.loadFailure().empty());
    EXPECT_NE(image.texture(), shown) << "each picture has a texture of its own";
    EXPECT_EQ(image.texture()->height.get(), 80u);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, image.texture());
    EXPECT_EQ(announced, (std::vector<float>{ 2.0f, 3.0f, 0.25f })) << "a ratio equal to the last is not announced";
}

// Without an image preparation, a picture of the size and format of the one shown keeps its GPU
// image: its texels go into the texture shown, which announces the change, and outlive the next picture of that size; another
// size gets a texture of its own again.
TEST_F(StereoImageTest, APictureOfTheSameSizeReplacesTheTexelsOfTheTextureShown)
{
    OkrelTest::FakeBriselWindow window;
    StereoImage image(StereoImageLayer, &window);
    const auto flat = [this](const std::string &name, int width, int height, uint8_t value) {
        const std::filesystem::path file = m_folder / name;
        EXPECT_TRUE(OkrelTest::writePng(file.string(), width, height,
                                        std::vector<uint8_t>(size_t(width) * height * 4, value)));
        return file;
    };
    image.path.set(flat("first.png", 40, 20, 200));
    Brisel::Texture2D *shown = image.texture();
    ASSERT_NE(shown, nullptr);
    int changes = 0;
    shown->changed.connect([&](Brisel::Texture *) { ++changes; });

    for (const uint8_t value : { uint8_t(60), uint8_t(120) }) {
        SCOPED_TRACE(int(value));
        image.path.set(flat("same_size_" + std::to_string(value) + ".png", 40, 20, value));
        ASSERT_EQ(image.texture(), shown);
        EXPECT_EQ(image.material()->textures.get().at(0).texture, shown);
        ASSERT_NE(shown->data.get(), nullptr);
        EXPECT_EQ(shown->data.get()[0], value);
        EXPECT_EQ(shown->data.get()[40 * 20 * 4 - 1], value);
        EXPECT_EQ(image.aspectRatio.get(), 2.0f);
    }
    EXPECT_GE(changes, 2) << "each new set of texels reaches the renderer";

    image.path.set(flat("tall.png", 20, 40, 30));
    EXPECT_NE(image.texture(), shown);
    EXPECT_EQ(image.texture()->data.get()[0], 30);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, image.texture());
    EXPECT_EQ(image.aspectRatio.get(), 0.5f);
}

namespace {

// Stands for the renderer's texture storage: each picture's image is memory of its own, whose
// writer may be held before its first piece.
class FakeImagePreparation
{
public:
    explicit FakeImagePreparation(bool hold)
        : m_released(m_release.get_future().share())
        , m_hold(hold)
    {
    }
    ~FakeImagePreparation() { release(); }

    StereoImage::ImagePreparation function()
    {
        return [this](Brisel::Texture &texture) { return prepare(texture); };
    }
    void release()
    {
        if (!std::exchange(m_releasedOnce, true))
            m_release.set_value();
    }

    std::vector<std::shared_ptr<Brisel::Render::TextureFill>> fills;
    std::vector<std::unique_ptr<std::vector<std::byte>>> images;
    std::atomic<bool> writerHeld = false;
    std::atomic<std::thread::id> writer;

private:
    std::shared_ptr<Brisel::Render::TextureFill> prepare(Brisel::Texture &texture)
    {
        // One run of rows, as the storage lays out an image whose texels its writer makes in place.
        const uint64_t rowSize = uint64_t(texture.width.get()) * 4;
        const uint64_t size = rowSize * texture.height.get();
        images.push_back(std::make_unique<std::vector<std::byte>>(size));
        auto fill = std::make_shared<Brisel::Render::TextureFill>(
                std::vector<Brisel::Render::TextureFill::Rows>{ { .sourceOffset = 0,
                                                                  .destination = images.back()->data(),
                                                                  .rowSize = rowSize,
                                                                  .rowCount = texture.height.get(),
                                                                  .destinationPitch = rowSize } },
                0);
        // The hook keeps its own future: a held writer may outlive this object.
        fill->setPieceHook([this, released = m_released, hold = m_hold] {
            if (!hold)
                return;
            writer = std::this_thread::get_id();
            writerHeld = true;
            released.wait();
        });
        fills.push_back(fill);
        return fill;
    }

    std::promise<void> m_release;
    std::shared_future<void> m_released;
    bool m_hold = false;
    bool m_releasedOnce = false;
};

// Whether the image holds the texture's picture, one of the flat pictures of png().
bool holds(const std::vector<std::byte> &image, const Brisel::Texture &texture)
{
    return image.size() == uint64_t(texture.width.get()) * texture.height.get() * 4
            && std::all_of(image.begin(), image.end(), [](std::byte texel) { return texel == std::byte{ 200 }; });
}

// Polls loadFinished, which hands a waiting decode its image, until the condition holds (30 s).
template<typename Condition>
bool pollUntil(StereoImage &image, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        image.loadFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST_F(StereoImageTest, EachPictureIsWrittenIntoItsPreparedImageOnItsDecodesThreadAndShowsOnceWritten)
{
    OkrelTest::FakeBriselWindow window;
    StereoImage image(StereoImageLayer, &window);
    FakeImagePreparation unheld(false);
    image.setImagePreparation(unheld.function());
    // Loading through path waits for the decode, and hands it its image meanwhile.
    image.path.set(png(40, 20, "first.png"));
    Brisel::Texture2D *shown = image.texture();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(unheld.fills.size(), 1u);
    EXPECT_TRUE(unheld.fills[0]->complete());
    EXPECT_TRUE(holds(*unheld.images[0], *shown));
    EXPECT_EQ(shown->data.get(), nullptr) << "decoded elsewhere, then copied into its image";

    // A picture of the same size gets an image of its own too: its fill takes no memory the frames read.
    FakeImagePreparation held(true);
    image.setImagePreparation(held.function());
    const std::filesystem::path second = png(40, 20, "second.png");
    std::atomic<int> wakes = 0;
    image.startLoad(second, [&] { ++wakes; });
    ASSERT_TRUE(pollUntil(image, [&] { return held.writerHeld.load(); })) << "the decode never started its fill";
    EXPECT_NE(held.writer.load(), std::this_thread::get_id()) << "the texels are written on the decode's thread";
    EXPECT_GE(wakes, 1) << "the decode asks for its image through its wake";
    // The caller has control back while the fill is held: nothing to take, the picture shown stays.
    EXPECT_FALSE(image.loadFinished());
    EXPECT_FALSE(image.finishLoad());
    EXPECT_EQ(image.texture(), shown);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, shown);

    held.release();
    ASSERT_TRUE(pollUntil(image, [&] { return image.loadFinished(); })) << "the fill did not end within 30 s";
    ASSERT_TRUE(image.finishLoad());
    ASSERT_NE(image.texture(), shown);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, image.texture());
    EXPECT_EQ(image.path.get(), second);
    ASSERT_EQ(held.fills.size(), 1u);
    EXPECT_TRUE(held.fills[0]->complete());
    EXPECT_TRUE(holds(*held.images[0], *image.texture()));
}

namespace {

// The thread that frees one watched block, seen through the sanitizers' free hook: nothing else
// tells which thread lets go of a picture's texels. The hook stays for the rest of the process,
// as the sanitizers cannot take it back.
class FreeWatch
{
public:
    // Whether this build has the hook: the sanitizer builds do.
    static bool available()
    {
#ifdef OKREL_FREE_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
        return installed;
#else
        return false;
#endif
    }
    // Records the thread of the next free of block.
    static void watch(const void *block)
    {
        s_freedBy = std::thread::id();
        s_watched = block;
    }
    // The thread that freed the watched block; none before it was freed.
    static std::thread::id freedBy() { return s_freedBy.load(); }

private:
    static void allocated(const volatile void *, size_t) {}
    static void freed(const volatile void *block)
    {
        const void *watched = const_cast<const void *>(block);
        if (watched && s_watched.compare_exchange_strong(watched, nullptr))
            s_freedBy = std::this_thread::get_id();
    }

    static inline std::atomic<const void *> s_watched = nullptr;
    static inline std::atomic<std::thread::id> s_freedBy;
};

} // namespace

// The caller, the window's thread in the program, takes each new picture; the texels of the
// picture it replaces are freed on another thread, as freeing a large picture's held the window.
// With prepared images every picture is decoded into its image and has no texels of its own to
// free; without, a picture of the size shown lends its texels to the texture shown, whose own and
// whose lent ones go the same way.
TEST_F(StereoImageTest, TheTexelsOfAPictureReplacedAreFreedOffTheThreadThatTakesTheNewOne)
{
    if (!FreeWatch::available())
        GTEST_SKIP() << "only the sanitizer builds tell which thread frees a block";
    struct Case {
        const char *name;
        bool prepared;
        std::vector<std::pair<int, int>> sizes; // of the pictures loaded one after the other
    };
    const std::vector<Case> cases{
        { "prepared images", true, { { 40, 20 }, { 40, 20 }, { 10, 30 } } },
        { "a texture for each size", false, { { 40, 20 }, { 10, 30 } } },
        { "texels lent to the texture shown", false, { { 40, 20 }, { 40, 20 }, { 40, 20 } } },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        OkrelTest::FakeBriselWindow window;
        StereoImage image(StereoImageLayer, &window);
        FakeImagePreparation preparation(false);
        if (test.prepared)
            image.setImagePreparation(preparation.function());
        for (size_t i = 0; i < test.sizes.size(); ++i) {
            SCOPED_TRACE(i);
            const auto [width, height] = test.sizes[i];
            const uint8_t value = uint8_t(10 + 40 * i);
            const std::filesystem::path file = m_folder / (std::to_string(i) + ".png");
            ASSERT_TRUE(OkrelTest::writePng(file.string(), width, height,
                                            std::vector<uint8_t>(size_t(width) * height * 4, value)));
            const uint8_t *replaced = image.texture() ? image.texture()->data.get() : nullptr;
            if (replaced)
                FreeWatch::watch(replaced);
            image.path.set(file);
            ASSERT_NE(image.texture(), nullptr);
            if (test.prepared) {
                EXPECT_EQ(image.texture()->data.get(), nullptr);
                ASSERT_EQ(preparation.images.size(), i + 1);
                EXPECT_EQ(std::to_integer<uint8_t>(preparation.images.back()->front()), value);
                continue;
            }
            EXPECT_EQ(image.texture()->data.get()[0], value);
            EXPECT_EQ(image.texture()->width.get(), uint32_t(width));
            if (!replaced)
                continue;
            ASSERT_TRUE(OkrelTest::waitUntil([] { return FreeWatch::freedBy() != std::thread::id(); },
                                             std::chrono::seconds(30)))
                    << "the texels replaced were not freed within 30 s";
            EXPECT_NE(FreeWatch::freedBy(), std::this_thread::get_id())
                    << "freed by the thread that took the new picture";
        }
    }
}

// The decode dropped, by a newer load or by the image going, while its writer is held in a piece:
// the fill is cancelled at once and the worker writes nothing more. The image going waits for its
// worker: once it went, the worker let go of the fill.
TEST_F(StereoImageTest, ADecodeDroppedWhileItsFillIsHeldCancelsTheFillAndWritesNothing)
{
    OkrelTest::FakeBriselWindow window;
    for (const bool imageGoes : { false, true }) {
        SCOPED_TRACE(imageGoes ? "the image going" : "a load abandoned");
        FakeImagePreparation held(true);
        auto image = std::make_unique<StereoImage>(StereoImageLayer, &window);
        image->path.set(png(4, 2));
        Brisel::Texture2D *shown = image->texture();
        image->setImagePreparation(held.function());
        image->startLoad(png(30, 10, "dropped.png"));
        ASSERT_TRUE(pollUntil(*image, [&] { return held.writerHeld.load(); })) << "the decode never started its fill";
        ASSERT_EQ(held.fills.size(), 1u);
        const std::shared_ptr<Brisel::Render::TextureFill> fill = held.fills[0];
        if (imageGoes) {
            // The held piece stands for a long one: it ends once the fill is cancelled.
            std::thread releaser([&] {
                OkrelTest::waitUntil([&] { return fill->cancelled(); }, std::chrono::seconds(30));
                held.release();
            });
            image.reset();
            releaser.join();
            EXPECT_TRUE(fill->cancelled());
            EXPECT_EQ(fill.use_count(), 2) << "the worker still holds the fill after the image went";
        } else {
            image->abandonLoad();
            EXPECT_TRUE(fill->cancelled());
            EXPECT_EQ(image->texture(), shown);
            EXPECT_EQ(image->aspectRatio.get(), 2.0f);
            held.release();
            EXPECT_TRUE(OkrelTest::waitUntil([&] { return fill.use_count() == 2; }, std::chrono::seconds(30)))
                    << "the decode did not stop within 30 s";
        }
        ASSERT_EQ(held.images.size(), 1u);
        const std::vector<std::byte> &memory = *held.images[0];
        EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::byte value) { return value == std::byte{ 0 }; }));
    }
}

// A named pipe stands for a file on a slow disk. Its decode waits in opening it until the test
// opens the other end; named as a TIFF, it then waits in reading it, until the test closes its
// end, and fails, as the file ended before its header.
namespace {

// Whether a thread of this process sleeps in the read of a pipe.
bool someThreadReadsAPipe()
{
    for (const std::filesystem::directory_entry &thread : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream waitChannel(thread.path() / "wchan");
        std::string name;
        if (waitChannel >> name && name.find("pipe_read") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

class BlockedPicture
{
public:
    explicit BlockedPicture(std::filesystem::path path)
        : m_path(std::move(path))
    {
        EXPECT_EQ(mkfifo(m_path.c_str(), 0600), 0);
    }
    ~BlockedPicture() { release(); }

    const std::filesystem::path &path() const { return m_path; }
    // Whether a decode opened it or waits in opening it. When one does, its reads are held from
    // then on, until release.
    bool opened()
    {
        if (m_writer < 0)
            m_writer = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        return m_writer >= 0;
    }
    // Whether a decode opened it within 30 s.
    bool waitUntilOpened()
    {
        return OkrelTest::waitUntil([this] { return opened(); }, std::chrono::seconds(30));
    }
    // Whether, within 30 s of its opening, a decode waits inside its read: past its last look at a
    // cancel before the file ends, so that it reads to the end whatever comes meanwhile.
    bool waitUntilRead()
    {
        return waitUntilOpened() && OkrelTest::waitUntil(someThreadReadsAPipe, std::chrono::seconds(30));
    }
    // Ends the file for the decode that opened it.
    void release()
    {
        if (m_writer >= 0)
            close(std::exchange(m_writer, -1));
    }

private:
    std::filesystem::path m_path;
    int m_writer = -1;
};

// Five photos opened in a row, the first's reads held: one decode runs at a time, and each open
// replaces the one that waits, so that once the first ends only the last is decoded and shown.
TEST_F(StereoImageTest, PhotosOpenedInARowWhileOneDecodesDecodeOnlyTheFirstAndTheLast)
{
    OkrelTest::FakeBriselWindow window;
    StereoImage image(StereoImageLayer, &window);
    const std::filesystem::path before = png(40, 20, "before.png");
    image.path.set(before);
    Brisel::Texture2D *shown = image.texture();

    OkrelTest::LogCapture log;
    BlockedPicture first(m_folder / "1.tiff");
    std::atomic<int> firstWakes = 0;
    image.startLoad(first.path(), [&] { ++firstWakes; });
    ASSERT_TRUE(first.waitUntilRead()) << "the first photo's decode did not start within 30 s";
    std::vector<std::unique_ptr<BlockedPicture>> passed;
    for (int i = 2; i <= 4; ++i) {
        passed.push_back(std::make_unique<BlockedPicture>(m_folder / (std::to_string(i) + ".tiff")));
        image.startLoad(passed.back()->path());
    }
    const std::filesystem::path last = png(10, 40, "5.png");
    std::promise<void> lastDecoded;
    image.startLoad(last, [&] { lastDecoded.set_value(); });
    EXPECT_TRUE(image.loadPending());
    EXPECT_FALSE(image.loadFinished()) << "the last photo decoded while the first one's did";
    EXPECT_FALSE(image.finishLoad());
    EXPECT_EQ(image.texture(), shown) << "what is shown stays until the last photo is ready";
    EXPECT_EQ(image.material()->textures.get().at(0).texture, shown);
    EXPECT_EQ(image.aspectRatio.get(), 2.0f);
    EXPECT_EQ(image.path.get(), before);

    first.release();
    ASSERT_EQ(lastDecoded.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(image.finishLoad());
    EXPECT_FALSE(image.loadPending());
    EXPECT_EQ(image.path.get(), last);
    EXPECT_EQ(image.texture()->width.get(), 10u);
    EXPECT_EQ(image.aspectRatio.get(), 0.25f);
    EXPECT_EQ(image.material()->textures.get().at(0).texture, image.texture());
    EXPECT_TRUE(image.loadFailure().empty()) << "the first photo's failure is not the last one's";
    EXPECT_EQ(firstWakes, 0) << "a decode abandoned tells nobody";
    EXPECT_EQ(log.count("Cannot show the picture " + first.path().string() + ":"), 1)
            << "the first photo's decode ran to its end";
    for (const std::unique_ptr<BlockedPicture> &picture : passed)
        EXPECT_FALSE(picture->opened()) << picture->path().filename() << " was read";
}

// The image goes while its decode's read is held: it abandons the decode and waits for its worker,
// so that no thread of it is left behind.
TEST_F(StereoImageTest, TheImageGoingWaitsForTheDecodeItAbandoned)
{
    OkrelTest::FakeBriselWindow window;
    OkrelTest::LogCapture log;
    BlockedPicture held(m_folder / "held.tiff");
    auto image = std::make_unique<StereoImage>(StereoImageLayer, &window);
    image->path.set(png(4, 2));
    image->startLoad(held.path());
    ASSERT_TRUE(held.waitUntilRead()) << "the decode did not start within 30 s";
    // The read of a slow disk ends on its own, once the image waits for it.
    const pid_t imageThread = gettid();
    std::thread releaser([&] {
        OkrelTest::waitUntil([&] { return OkrelTest::threadSleeps(imageThread); }, std::chrono::seconds(30));
        held.release();
    });
    image.reset();
    EXPECT_EQ(log.count("Cannot show the picture " + held.path().string() + ":"), 1)
            << "the image went before its decode ended";
    releaser.join();
}

TEST_F(StereoImageTest, ManyPicturesAndTheEntityGoingWithOneLoadedLeaveNothingBehind)
{
    OkrelTest::FakeBriselWindow window;
    auto image = std::make_unique<StereoImage>(StereoImageLayer, &window);
    for (int i = 1; i <= 20; ++i)
        image->path.set(png(i, 2 * i, "picture" + std::to_string(i) + ".png"));
    EXPECT_EQ(image->aspectRatio.get(), 0.5f);
    image.reset(); // AddressSanitizer and the leak checker watch this
}

