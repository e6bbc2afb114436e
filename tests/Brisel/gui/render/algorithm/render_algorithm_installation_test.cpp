// The render-algorithm base on a lavapipe renderer: the sample count it settles on at installation
// for the adapter's sample-count mask (faked through the fault layer, and lavapipe's own), the
// changes it refuses while installed and allows while not, a bound count, and its frame semaphores
// over installation and removal.
#include "renderer_fixture.h"

#include <vulkan_fault_layer.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/renderer.h>

#include <VelBindings/binding.h>
#include <VelGpu/adapter.h>

#include <gmock/gmock.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace OkrelTest {
namespace {

using Samples = Brisel::RenderAlgorithm::SamplesCount;
using testing::IsEmpty;

// A count with the sample-count bit's value.
Samples samplesOf(uint32_t count)
{
    // The cast checks nothing, so a number that names no sample count, such as 3, passes through
    // as it is; the refusal test depends on that.
    return static_cast<Samples>(count);
}

// Notes the samples value and the frame semaphores each call finds, besides the calls.
class RecordingAlgorithm : public TestRenderAlgorithm
{
public:
    // One logged call with the state it found. Equality over all three fields lets a test compare
    // a whole call sequence, including when the count was lowered and how many semaphores were
    // valid.
    struct Seen {
        std::string call;
        Samples samples;
        size_t semaphores;
        friend bool operator==(const Seen &, const Seen &) = default;
        friend void PrintTo(const Seen &seen, std::ostream *out)
        {
            *out << seen.call << " samples " << static_cast<uint32_t>(seen.samples) << " semaphores "
                 << seen.semaphores;
        }
    };

    // Here and in the overrides below, the note comes before the base call, so an entry shows the
    // state the call was entered with, not what it left behind.
    void initialize() override
    {
        note("initialize");
        TestRenderAlgorithm::initialize();
    }
    void releaseResources() override
    {
        note("releaseResources");
        TestRenderAlgorithm::releaseResources();
    }
    void createFrameSemaphores() override
    {
        note("createFrameSemaphores");
        TestRenderAlgorithm::createFrameSemaphores();
    }
    // Noted before the base destroys them, so the entry still counts the semaphores that are about
    // to go.
    void destroyFrameSemaphores() override
    {
        note("destroyFrameSemaphores");
        TestRenderAlgorithm::destroyFrameSemaphores();
    }
    void addMeshRenderer(Brisel::MeshRenderer *meshRenderer) override
    {
        note("addMeshRenderer");
        TestRenderAlgorithm::addMeshRenderer(meshRenderer);
    }
    void removeMeshRenderer(Brisel::MeshRenderer *meshRenderer) override
    {
        note("removeMeshRenderer");
        TestRenderAlgorithm::removeMeshRenderer(meshRenderer);
    }

    // Grows over the algorithm's whole life; a test that wants the removal calls alone clears it
    // after installation.
    std::vector<Seen> seen;

private:
    // Counts valid handles and not the vector's length, so entries without a semaphore behind them
    // would not pass for created ones.
    void note(const char *name)
    {
        size_t valid = 0;
        for (const VelGpu::GpuSemaphore &semaphore : renderFinishedSemaphores)
            valid += semaphore.handle().isValid() ? 1 : 0;
        seen.push_back({ name, samples.get(), valid });
    }
};

// A renderer whose adapter reports the given framebuffer colour sample-count mask, or its own
// when none is given. The mask is read when the instance lists its adapters, so it is scripted
// before the fixture sets up.
class SampleCountTest : public RendererTest
{
protected:
    // Without a mask m_fault stays empty and the adapter reports its own. With one, the scripted
    // fault is a member and so lasts as long as the fixture.
    explicit SampleCountTest(std::optional<uint32_t> adapterSampleCounts)
    {
        if (adapterSampleCounts)
            m_fault.emplace("OKREL_FAULT_FRAMEBUFFER_COLOR_SAMPLE_COUNTS", std::to_string(*adapterSampleCounts));
    }

    // The layer is loaded for the cases with lavapipe's own mask too, so those differ from the
    // faked ones only in having no fault scripted.
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options = RendererTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    // In Vulkan's mask each bit has the value of the count it stands for: 0x7 is 1 + 2 + 4, so it
    // offers 1, 2 and 4 samples, and a count can be tested with a plain AND.
    uint32_t adapterSampleCounts() const { return m_adapter->properties().limits.framebufferColorSampleCounts; }

    // Installs an algorithm asking for requested and returns it, still owned by the renderer.
    RecordingAlgorithm *installAsking(Samples requested)
    {
        // The count is set before installation, while no adapter limits it, so a request of 64 is
        // stored as asked and it is the installation that has to lower it. The raw pointer is
        // taken before the move and is good only while the renderer, or whoever takes the
        // algorithm back, keeps it.
        auto algorithm = std::make_unique<RecordingAlgorithm>();
        algorithm->samples.set(requested);
        RecordingAlgorithm *raw = algorithm.get();
        m_renderer->setRenderAlgorithm(std::move(algorithm));
        return raw;
    }

    std::optional<ScriptedFault> m_fault;
};

struct InstallationCase {
    std::string name;
    std::optional<uint32_t> adapterSampleCounts; // none: lavapipe's own
    uint32_t requested;
    uint32_t installed; // 0: the largest count of lavapipe's mask not above requested
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const InstallationCase &c, std::ostream *out)
{
    *out << c.name;
}

class SampleCountInstallationTest : public SampleCountTest, public testing::WithParamInterface<InstallationCase>
{
protected:
    // GetParam is static and its value is set before the test object is made, so it can be read
    // here although the WithParamInterface base is constructed after SampleCountTest.
    SampleCountInstallationTest()
        : SampleCountTest(GetParam().adapterSampleCounts)
    {
    }
};

TEST_P(SampleCountInstallationTest, InstallationSettlesOnACountTheAdapterCanRenderAndRemovalKeepsIt)
{
    const InstallationCase &c = GetParam();
    if (c.adapterSampleCounts) {
        ASSERT_EQ(adapterSampleCounts(), *c.adapterSampleCounts) << "the fault layer did not rewrite the mask";
    }
    uint32_t expected = c.installed;
    if (expected == 0) {
        // Written out here from the adapter's mask: the largest of its counts not above requested.
        expected = 1;
        // Halving visits each lower count because the requests are powers of two. With a mask of
        // 0x5 and a request of 8, 8 & 5 is 0 and 4 & 5 is 4, so 4 is expected. The loop stops
        // before 1, which is the answer even if the mask lacks that bit.
        for (uint32_t count = c.requested; count > 1; count /= 2) {
            if (adapterSampleCounts() & count) {
                expected = count;
                break;
            }
        }
    }

    RecordingAlgorithm *algorithm = installAsking(samplesOf(c.requested));
    EXPECT_EQ(static_cast<uint32_t>(algorithm->samples.get()), expected);
    // initialize already sees the settled count.
    ASSERT_EQ(algorithm->seen.size(), 2u);
    // Entry 0 is createFrameSemaphores, which runs before the count is settled; entry 1 is
    // initialize. With no mesh renderer added there is no third call.
    EXPECT_EQ(static_cast<uint32_t>(algorithm->seen[1].samples), expected);

    // Removal hands the algorithm back with the lowered count; the requested one is not restored.
    std::unique_ptr<Brisel::RenderAlgorithm> removed = m_renderer->setRenderAlgorithm(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(removed->samples.get()), expected);
}

// The masks with gaps tell a search from a clamp: 0x15 offers 1, 4 and 16, so 8 goes to 4 and 2
// goes to 1. The generator turns the names into test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
        Masks, SampleCountInstallationTest,
        testing::Values(InstallationCase{ "OneTwoFourLowersEightToFour", 0x7, 8, 4 },
                        InstallationCase{ "OneStaysOne", 0x7, 1, 1 },
                        InstallationCase{ "FourStaysFourWhereSupported", 0x7, 4, 4 },
                        InstallationCase{ "AllCountsKeepSixtyFour", 0x7F, 64, 64 },
                        InstallationCase{ "SixtyFourFallsToTheLargestBelow", 0x1F, 64, 16 },
                        InstallationCase{ "AGapIsSkippedDownwards", 0x15, 8, 4 },
                        InstallationCase{ "NoCountAtOrBelowGivesOne", 0x15, 2, 1 },
                        InstallationCase{ "OnlyOneSampleGivesOne", 0x1, 64, 1 },
                        InstallationCase{ "AnEmptyMaskStillRendersOneSample", 0x0, 4, 1 },
                        InstallationCase{ "LavapipeEight", std::nullopt, 8, 0 },
                        InstallationCase{ "LavapipeTwo", std::nullopt, 2, 0 },
                        InstallationCase{ "LavapipeSixtyFour", std::nullopt, 64, 0 }),
        [](const testing::TestParamInfo<InstallationCase> &info) { return info.param.name; });

// An adapter that renders 1, 2 and 4 samples.
class SampleCountChangeTest : public SampleCountTest
{
protected:
    SampleCountChangeTest()
        : SampleCountTest(0x7)
    {
    }
};

// A refused set has to throw before it stores or announces anything, and the check applies only
// while a renderer holds the algorithm.
TEST_F(SampleCountChangeTest, WhileInstalledAnUnsupportedCountIsRefusedAndNeverStored)
{
    RecordingAlgorithm *algorithm = installAsking(Samples::Samples4);
    std::vector<uint32_t> announced;
    // Connected after installation, so the list holds only what the sets below announce.
    algorithm->samples.valueChanged.connect(
            [&announced](const Samples &value) { announced.push_back(static_cast<uint32_t>(value)); });

    // 8, 16 and 64 lie outside the mask 0x7. 3 is the odd one: 3 & 7 is 3, so a check that only
    // ANDs with the mask would let it through although it is no single count.
    for (const uint32_t refused : { 8u, 16u, 64u, 3u }) {
        try {
            algorithm->samples.set(samplesOf(refused));
            ADD_FAILURE() << refused << " samples were accepted";
        } catch (const std::invalid_argument &error) {
            EXPECT_EQ(std::string(error.what()), "The adapter cannot render with " + std::to_string(refused) + " samples");
        }
        EXPECT_EQ(algorithm->samples.get(), Samples::Samples4);
    }
    EXPECT_THAT(announced, IsEmpty());

    // Supported counts go through as usual, and the property is still usable after the refusals.
    algorithm->samples.set(Samples::Samples2);
    algorithm->samples.set(Samples::Samples1);
    EXPECT_EQ(announced, (std::vector<uint32_t>{ 2, 1 }));

    // Removed, the algorithm takes any count; installed again, it is lowered once more.
    std::unique_ptr<Brisel::RenderAlgorithm> removed = m_renderer->setRenderAlgorithm(nullptr);
    // This is the same object that algorithm points to, so the raw pointer stays usable through
    // removal and the second installation.
    removed->samples.set(Samples::Samples64);
    EXPECT_EQ(removed->samples.get(), Samples::Samples64);
    m_renderer->setRenderAlgorithm(std::move(removed));
    EXPECT_EQ(algorithm->samples.get(), Samples::Samples4);
    // The check is back with the second installation, not only the lowering.
    EXPECT_THROW(algorithm->samples.set(Samples::Samples8), std::invalid_argument);
}

TEST_F(SampleCountChangeTest, ABoundCountThatMustBeLoweredFailsTheInstallation)
{
    // Declared before the algorithms bound to it; a binding reads its source, so the source has to
    // outlive them.
    VelBindings::Property<Samples> source{ Samples::Samples8 };
    auto algorithm = std::make_unique<RecordingAlgorithm>();
    algorithm->samples.setUpdater(VelBindings::makeBinding(source));
    RecordingAlgorithm *raw = algorithm.get();
    // Lowering 8 to 4 means writing to the property, and a bound property refuses writes, so the
    // installation throws instead of silently breaking the binding.
    try {
        m_renderer->setRenderAlgorithm(std::move(algorithm));
        ADD_FAILURE() << "installed with a bound count the adapter cannot render";
    } catch (const VelBindings::ReadOnlyProperty &error) {
        EXPECT_EQ(std::string(error.what()), "Cannot set value on a read-only property. This property likely holds the "
                                             "result of a binding expression.");
    }
    // Reading through raw relies on the renderer having taken ownership before the throw. The
    // value still comes from the binding.
    EXPECT_EQ(raw->samples.get(), Samples::Samples8);
    // Clears out the algorithm whose installation failed, so the next one starts from a renderer
    // without any.
    m_renderer->setRenderAlgorithm(nullptr);

    // A bound count the adapter supports needs no store and installs.
    source.set(Samples::Samples2);
    algorithm = std::make_unique<RecordingAlgorithm>();
    algorithm->samples.setUpdater(VelBindings::makeBinding(source));
    raw = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    EXPECT_EQ(raw->samples.get(), Samples::Samples2);
    EXPECT_EQ(raw->renderer, m_renderer);
    m_renderer->setRenderAlgorithm(nullptr); // before the binding's source goes
}

TEST_F(SampleCountChangeTest, FrameSemaphoresExistExactlyWhileInstalled)
{
    using Seen = RecordingAlgorithm::Seen;
    Brisel::Entity entity;
    auto *meshRenderer = entity.createComponent<Brisel::MeshRenderer>();
    Brisel::Mesh mesh;
    Brisel::Material material;
    meshRenderer->mesh.set(&mesh);
    meshRenderer->material.set(&material);
    // Added while no algorithm is installed, so the installation itself has to pass it on; that is
    // the third call expected below.
    m_renderer->addMeshRenderer(meshRenderer);

    auto owned = std::make_unique<RecordingAlgorithm>();
    RecordingAlgorithm *algorithm = owned.get();
    // 8 is above what the adapter offers, so the log shows at which call the lowering has
    // happened.
    algorithm->samples.set(Samples::Samples8);
    EXPECT_THAT(algorithm->renderFinishedSemaphores, IsEmpty());
    m_renderer->setRenderAlgorithm(std::move(owned));
    // The semaphores come first, with the count still at 8 and none valid yet. By initialize the
    // count is 4 and both semaphores exist, and mesh renderers arrive only after that.
    EXPECT_EQ(algorithm->seen, (std::vector<Seen>{ { "createFrameSemaphores", Samples::Samples8, 0 },
                                                   { "initialize", Samples::Samples4, 2 },
                                                   { "addMeshRenderer", Samples::Samples4, 2 } }));
    ASSERT_EQ(algorithm->renderFinishedSemaphores.size(), 2u);
    // Different handles show two separate semaphores, not one listed twice.
    EXPECT_NE(algorithm->renderFinishedSemaphores[0].handle(), algorithm->renderFinishedSemaphores[1].handle());

    algorithm->seen.clear();
    // The renderer returns a pointer to the base type. The cast is valid because the object was
    // made as a RecordingAlgorithm, and owning it again keeps the reads below valid.
    owned = std::unique_ptr<RecordingAlgorithm>(static_cast<RecordingAlgorithm *>(
            m_renderer->setRenderAlgorithm(nullptr).release()));
    // Teardown mirrors installation: mesh renderers leave first, then the resources, and the
    // semaphores stay valid until the last call.
    EXPECT_EQ(algorithm->seen, (std::vector<Seen>{ { "removeMeshRenderer", Samples::Samples4, 2 },
                                                   { "releaseResources", Samples::Samples4, 2 },
                                                   { "destroyFrameSemaphores", Samples::Samples4, 2 } }));
    EXPECT_THAT(algorithm->renderFinishedSemaphores, IsEmpty());
    // The renderer lets go of the mesh renderer before the material, mesh and entity leave scope.
    m_renderer->removeMeshRenderer(meshRenderer);
}

} // namespace
} // namespace OkrelTest
