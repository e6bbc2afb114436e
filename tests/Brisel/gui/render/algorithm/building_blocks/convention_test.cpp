// The descriptor-set convention without a GPU: the lights block's bytes, light positions and entity
// world matrices taken from the nearest transform up the ancestry, and which reflected sets the
// entity, lights and material blocks take by the suffix of their type names.
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/building_blocks/world_matrix.h>
#include <Brisel/gui/render/light_storage.h>
#include <Brisel/gui/shader_program.h>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using namespace Brisel::Forward::BuildingBlocks;
using namespace Brisel::Render::BuildingBlocks::BindGroups;
using Brisel::Render::StandardResourceType;
using testing::ElementsAre;
using testing::Pair;

// Reads the whole file as bytes, then copies it into 32-bit words. Bytes past the last full word
// are dropped, so 10 bytes give 2 words. A missing file gives an empty vector and a failed
// expectation that names it, and the caller goes on with that vector.
std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_BIND_GROUP_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    // EXPECT, not ASSERT: the fatal form returns without a value, which a function with a result
    // cannot do.
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// Copies the count out rather than casting the pointer, as a byte array has no guaranteed
// alignment for an int32_t.
int32_t countOf(const std::array<uint8_t, LightsBlockSize> &block)
{
    int32_t count = 0;
    std::memcpy(&count, block.data() + LightCountOffset, sizeof(count));
    return count;
}

// Counts of 0, 3 and 9 cover an empty block, a partly filled one and one light too many: with 9
// the ninth is dropped and the count reads 8.
TEST(LightsBlockTest, HoldsTheFirstEightLightsInArrivalOrderAndTheirCountTheRestZero)
{
    for (const int lightCount : { 0, 3, 9 }) {
        SCOPED_TRACE(lightCount);
        Brisel::Entity root;
        Brisel::LightStorage storage(nullptr);
        std::vector<Brisel::Light *> lights;
        for (int i = 0; i < lightCount; ++i) {
            auto *light = root.createComponent<Brisel::Light>();
            // Each light gets its own intensity, 1 for the first, so that the lights are not alike
            // when their records are compared by position.
            light->intensity.set(float(i + 1));
            storage.add(light);
            lights.push_back(light);
        }
        const std::array<uint8_t, LightsBlockSize> block = packLightsBlock(storage);
        const int packed = std::min(lightCount, 8);
        EXPECT_EQ(countOf(block), packed);
        // Record i has to equal the storage's own record of the i-th light added, byte for byte,
        // which checks the order as well as the content.
        for (int i = 0; i < packed; ++i)
            EXPECT_EQ(std::memcmp(block.data() + i * LightRecordSize, storage.lightData(lights[i]), LightRecordSize), 0);
        // Records beyond the count and the words after it are zero.
        for (size_t byte = packed * LightRecordSize; byte < LightsBlockSize; ++byte) {
            // The count's four bytes fall inside the scanned range and were checked above.
            if (byte >= LightCountOffset && byte < LightCountOffset + 4)
                continue;
            ASSERT_EQ(block[byte], 0) << "byte " << byte;
        }
    }
}

// The tree is root, placed, child, grandChild in one line, with loose beside placed. Only placed
// has a transform, so grandChild finds it two levels up and loose finds none.
TEST(WorldMatrixTest, AnEntityAndALightTakeTheNearestTransformUpTheAncestryOrNone)
{
    Brisel::Entity root;
    auto *placed = root.createChild<Brisel::Entity>();
    auto *transform = placed->createComponent<Brisel::Transform>();
    transform->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
    auto *child = placed->createChild<Brisel::Entity>(); // no transform of its own
    auto *grandChild = child->createChild<Brisel::Entity>();
    auto *loose = root.createChild<Brisel::Entity>(); // nothing up to the root

    EXPECT_EQ(nearestTransform(grandChild), transform);
    EXPECT_EQ(entityWorldMatrix(grandChild), transform->worldMatrix.get());
    EXPECT_EQ(nearestTransform(loose), nullptr);
    // Without a transform the matrix falls back to identity, and a null entity is accepted with
    // the same result.
    EXPECT_EQ(entityWorldMatrix(loose), glm::mat4(1.0f));
    EXPECT_EQ(entityWorldMatrix(nullptr), glm::mat4(1.0f));

    Brisel::LightStorage storage(nullptr);
    auto *inherited = grandChild->createComponent<Brisel::Light>();
    auto *atOrigin = loose->createComponent<Brisel::Light>();
    // Both lights are added before the positions are updated, since the records written to below
    // exist only for lights the storage knows.
    storage.add(inherited);
    storage.add(atOrigin);
    storage.lightData(atOrigin)->worldPosition = glm::vec3(9.0f); // stale: overwritten with the origin
    storage.lightData(atOrigin)->padding = 7.0f; // not the position's: stays
    storage.updateLightPositions();
    EXPECT_EQ(storage.lightData(inherited)->worldPosition, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(storage.lightData(atOrigin)->worldPosition, glm::vec3(0.0f));
    EXPECT_EQ(storage.lightData(atOrigin)->padding, 7.0f);
}

// (set, bindings) of a selection, for matching.
std::pair<uint32_t, std::vector<uint32_t>> numbers(const SelectedSet &selection)
{
    // Keeps the selection's order, so a comparison with the expected numbers also fails on
    // reordered bindings.
    std::vector<uint32_t> bindings;
    for (const Brisel::ResourceBinding *binding : selection.bindings)
        bindings.push_back(binding->binding);
    return { selection.set->set, bindings };
}

std::vector<std::pair<uint32_t, std::vector<uint32_t>>> numbers(const std::vector<SelectedSet> &selections)
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> result;
    for (const SelectedSet &selection : selections)
        result.push_back(numbers(selection));
    return result;
}

TEST(SetSelectionTest, BlocksAreFoundByTheSuffixOfTheirTypeNameAndMaterialsTakeTheRemainingSets)
{
    // The first three lists are what a search by block type finds. materialHandlers is what
    // materialResourceSets leaves for material handlers, which can be more or fewer sets than the
    // material search gives.
    struct Case {
        std::string fragment;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> entity, lights, material, materialHandlers;
    };
    // Each entry reads as set, then bindings. In "forward" the material search finds only set 3
    // with binding 1, while the handlers also take set 4 with binding 0. In "misplaced" the search
    // finds sets 4 and 5, and the handlers keep only 4.
    const std::vector<Case> cases = {
        { "forward", { { 0, { 0 } } }, { { 2, { 0 } } }, { { 3, { 1 } } }, { { 3, { 1 } }, { 4, { 0 } } } },
        // The texture-only set 2 is a material set: it holds no lights block.
        { "image", { { 0, { 0 } } }, {}, { { 4, { 0 } } }, { { 2, { 0 } }, { 4, { 0 } } } },
        // Set 5 never, and neither the camera set nor a set that shares a lights or entity block.
        { "misplaced", { { 3, { 0 } } }, { { 2, { 0 } } }, { { 4, { 0, 1 } }, { 5, { 0 } } }, { { 4, { 0, 1 } } } },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.fragment);
        Brisel::SpirVSourceShaderProgram program;
        program.vertexShaderSource.set(loadWords("fullscreen.vert"));
        program.fragmentShaderSource.set(loadWords(entry.fragment + ".frag"));
        const std::vector<Brisel::ResourceSet> &sets = program.resourceSets();
        // Stops here if reflection gave nothing, before the comparisons and the dereference below.
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(numbers(findResourceSetsForBindingsTarget(sets, { StandardResourceType::Entity })), entry.entity);
        EXPECT_EQ(numbers(findResourceSetsForBindingsTarget(sets, { StandardResourceType::Lights })), entry.lights);
        EXPECT_EQ(numbers(findResourceSetsForBindingsTarget(sets, { StandardResourceType::Material })),
                  entry.material);
        EXPECT_EQ(numbers(materialResourceSets(sets)), entry.materialHandlers);
        // The single-set lookup has to agree with the first entry of the full search.
        const std::optional<SelectedSet> firstEntity = firstResourceSetOfType(sets, StandardResourceType::Entity);
        ASSERT_TRUE(firstEntity.has_value());
        EXPECT_EQ(numbers(*firstEntity), entry.entity.front());
    }
}

} // namespace
} // namespace OkrelTest
