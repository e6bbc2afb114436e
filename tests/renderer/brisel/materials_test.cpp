/*
 * Checks the custom materials, which are chosen by name, and how loaded materials react to the
 * exposure and contrast properties. A table of expected rows is compared with what each factory
 * builds: class, shaders, uniform bytes and images. The remaining tests load small models through
 * the fixture and look at the materials on their mesh renderers. Phong blocks follow evGain and
 * contrast for as long as the model lives; custom ones keep their bytes.
 */
#include "model_scene.h"

#include <renderer/brisel/materials.h>

#include <gmock/gmock.h>

#include <array>
#include <map>
#include <set>

using namespace OkrelTest;

namespace {

using MaterialsTest = ModelSceneTest;

// One expected material. skybox selects both the class and the shader name, and the 24 floats are
// the uniform block in buffer order, 96 bytes without gaps.
struct CustomRow {
    bool skybox;
    std::array<std::string, 3> files; // environment, colour, normal
    std::array<float, 24> block;
};

// The table of custom materials as the program's users know it.
const std::map<std::string, CustomRow> &customRows()
{
    // Built on the first call and kept, so the returned reference stays valid for the loops over
    // it.
    static const std::map<std::string, CustomRow> rows = {
        { "CarPaint", { false, { "gltf/venice1-env-2k.png", "white.png", "normal.png" },
                        { -1, 1, 1.5f, 2, 0.1f, 0.1f, 0.1f, 0, 1, 1, 1, 2.5f, 1, 0.5f, 0.7f, 0, 0, 0, 0, 0, 1, 1, 1.2f, 0 } } },
        { "DarkGlass", { false, { "white.png", "white.png", "normal.png" },
                         { -1, 1, 1.5f, 2, 0.08f, 0.08f, 0.08f, 0, 1, 1, 1, 1.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1.2f, 0 } } },
        { "DarkGloss", { false, { "gltf/venice1-env-2k.png", "white.png", "normal.png" },
                         { 1, 1, 1, 2, 0, 0, 0, 0, 0.7f, 0.7f, 0.7f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1.2f, 0 } } },
        { "Dark", { false, { "gltf/venice1-env-spec0_05-512.png", "white.png", "normal.png" },
                    { 1, 1, 1.5f, 2, 0, 0, 0, 0, 1, 1, 1, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1.2f, 0 } } },
        { "Chrome", { false, { "gltf/venice1-env-spec0_05-512.png", "white.png", "normal.png" },
                      { 1, 1, 0.5f, 2, 1, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 1, 1.2f, 0 } } },
        { "Plate", { false, { "white.png", "gltf/plate-varnholt.png", "gltf/plate-varnholt-normal.png" },
                     { 1, 1, 1, 2, 0.25f, 0.25f, 0.25f, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1.2f, 0 } } },
        { "Tire", { false, { "gltf/venice1-env-spec0_05-512.png", "white.png", "gltf/tire-normal.png" },
                    { 1, 1, 1, 2, 0, 0, 0, 0, 1, 1, 1, 0.5f, 0, 0, 0, 0, 1, 1, 1, 0.1f, 0.09f, 1, 1.2f, 0 } } },
        { "ShadowPlane", { false, { "white.png", "gltf/shadow-car-2-opaque.png", "normal.png" },
                           { 1, 1, 1, 2, 0, 0, 0, 0, 1, 1, 1, 0, 0.37f, 0.37f, 0.42f, 0, 0.37f, 0.37f, 0.42f, 1, 0, 1, 1.2f, 0 } } },
        { "Skybox", { true, { "white.png", "gltf/venice1-env-spec0_05-512.png", "normal.png" },
                      { 1, 1, 1, 2, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1.2f, 0 } } },
    };
    return rows;
}

// Turns the expected floats into bytes so that the comparison is exact, with no rounding allowed.
std::vector<uint8_t> bytesOf(const std::array<float, 24> &floats)
{
    std::vector<uint8_t> bytes(sizeof(floats));
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

// Takes copies of the blocks, keyed by material, so that they can be compared after the live
// buffers have changed.
std::map<Brisel::Material *, std::vector<uint8_t>> blocksOf(const std::vector<Brisel::Material *> &materials)
{
    std::map<Brisel::Material *, std::vector<uint8_t>> blocks;
    for (Brisel::Material *material : materials)
        blocks[material] = uniformBlock(*material)->data.get();
    return blocks;
}

} // namespace

TEST(CustomMaterials, EveryEntryBuildsItsClassBlockAndImages)
{
    const tav::brisel::CustomMaterialFactories factories = tav::brisel::customMaterialFactory();
    // Names are compared as whole sets: a factory without a row fails just as a row without a
    // factory does. Rows are then looked up with at(), which throws for a name the factories lack.
    std::set<std::string> names;
    for (const auto &entry : factories)
        names.insert(entry.first);
    std::set<std::string> expectedNames;
    for (const auto &row : customRows())
        expectedNames.insert(row.first);
    EXPECT_EQ(names, expectedNames);

    for (const auto &[name, row] : customRows()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Brisel::Material> material = factories.at(name)();
        const std::string shader = row.skybox ? "skybox" : "glossy";
        // Both casts are checked, so a material has to be of the one class and not of the other.
        EXPECT_EQ(dynamic_cast<tav::brisel::SkyboxMaterial *>(material.get()) != nullptr, row.skybox);
        EXPECT_EQ(dynamic_cast<tav::brisel::GlossyMaterial *>(material.get()) != nullptr, !row.skybox);
        const Brisel::ShaderProgram *program = material->shaderProgram.get();
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->vertexShader.get(), "brisel/shaders/" + shader + ".vert.spv");
        EXPECT_EQ(program->fragmentShader.get(), "brisel/shaders/" + shader + ".frag.spv");
        EXPECT_EQ(program->parent(), material.get());

        ASSERT_EQ(material->uniformBuffers.get().size(), 1u);
        const Brisel::Buffer *block = uniformBlock(*material);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->size.get(), 96u);
        EXPECT_EQ(block->data.get(), bytesOf(row.block));
        EXPECT_EQ(block->usage.get(), VelGpu::BufferUsageFlags::fromMask(18));

        // The glossy material samples environment, colour and normal; the skybox only the colour.
        std::vector<std::string> expectedFiles = row.skybox ? std::vector<std::string>{ row.files[1] }
                                                            : std::vector<std::string>(row.files.begin(), row.files.end());
        // Bindings count up from 0 in the order of the files: environment 0, colour 1 and normal 2
        // for the glossy material, while the skybox has its colour image at binding 0.
        const auto &textures = material->textures.get();
        ASSERT_EQ(textures.size(), expectedFiles.size());
        for (size_t i = 0; i < textures.size(); ++i) {
            EXPECT_EQ(textures[i].set, 4u);
            EXPECT_EQ(textures[i].binding, i);
            EXPECT_EQ(textures[i].texture->sourcePath.get(), "assets/" + expectedFiles[i]);
            EXPECT_EQ(textures[i].texture->minFilter.get(), Brisel::Texture::Nearest);
            // The program's images are staged beside the tests.
            EXPECT_EQ(textures[i].texture->status.get(), Brisel::Texture::Loaded);
            EXPECT_EQ(textures[i].texture->parent(), material.get());
        }
    }
}

TEST_F(MaterialsTest, ExposureAndContrastRewriteOnlyTheirBytesOfEveryPhongBlock)
{
    // CarPaint needs no keys in the library, because its name alone selects the custom material.
    // Three objects with three materials give two Phong blocks and one custom block to compare.
    folder.write("lit.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\nnewmtl CarPaint\n");
    const auto path = folder.write("lit.obj", "mtllib lit.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                              "o a\nusemtl red\nf 1/1 2/2 3/3\no b\nusemtl green\nf 1/1 2/2 3/3\n"
                                              "o c\nusemtl CarPaint\nf 1/1 2/2 3/3\n");
    const auto root = load(path);
    std::vector<Brisel::Material *> phong;
    Brisel::Material *custom = nullptr;
    for (Brisel::MeshRenderer *renderer : meshRenderers(*root)) {
        Brisel::Material *material = renderer->material.get();
        if (dynamic_cast<tav::brisel::GlossyMaterial *>(material))
            custom = material;
        else
            phong.push_back(material);
    }
    ASSERT_EQ(phong.size(), 2u);
    ASSERT_NE(custom, nullptr);
    const std::vector<uint8_t> customBefore = uniformBlock(*custom)->data.get();

    // offset counts bytes in the 64-byte Phong block: 56 is float 14 and 60 is float 15, the last
    // two.
    struct Step {
        VelBindings::Property<float> *property;
        float value;
        size_t offset;
    };
    for (const Step &step : { Step{ &evGain, 1.5f, 56 }, Step{ &contrast, 0.8f, 60 } }) {
        SCOPED_TRACE(step.offset);
        // The copy is taken anew for each step, so the contrast step starts from blocks that
        // already hold the new exposure.
        const auto before = blocksOf(phong);
        step.property->set(step.value);
        for (Brisel::Material *material : phong) {
            std::vector<uint8_t> expected = before.at(material);
            // Only these four bytes of the old block are replaced. Comparing all of it then shows
            // that the setter touched nothing else, such as the colours.
            std::memcpy(expected.data() + step.offset, &step.value, sizeof(float));
            EXPECT_EQ(uniformBlock(*material)->data.get(), expected);
        }
        EXPECT_EQ(uniformBlock(*custom)->data.get(), customBefore);
    }
}

// The model is loaded and checked first, so that there is a material whose connections its
// destruction has to remove.
TEST_F(MaterialsTest, ADestroyedModelNoLongerFollowsTheProperties)
{
    const auto path = folder.write("gone.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    auto root = load(path);
    ASSERT_EQ(meshRenderers(*root).size(), 1u);
    root.reset();
    // A material still listening would be written after its destruction (AddressSanitizer).
    contrast.set(0.9f);
    evGain.set(2.0f);
    EXPECT_EQ(contrast.get(), 0.9f);
}

TEST_F(MaterialsTest, MaterialsOfOneCustomNameAreIndependent)
{
    // Two meshes use two separate material entries, both named CarPaint, and the file is loaded
    // twice: 2 * 2 gives the four materials expected, and three images each give the twelve
    // textures.
    const std::vector<glm::vec3> triangle = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    const std::vector<glm::vec2> coordinates = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    const auto path = folder.write("paint.gltf", gltfDocument({ { triangle, coordinates, 0 }, { triangle, coordinates, 1 } },
                                                              { { 0, glm::mat4(1.0f), {} }, { 1, glm::mat4(1.0f), {} } },
                                                              { { "CarPaint" }, { "CarPaint" } }, { 0, 1 }));
    // Both models stay alive until the end. If the first were gone, the second could reuse its
    // addresses and the sets of pointers would prove nothing.
    const auto first = load(path);
    const auto second = load(path);
    std::vector<Brisel::Material *> materials;
    for (const auto *root : { first.get(), second.get() })
        for (Brisel::MeshRenderer *renderer : meshRenderers(*root))
            materials.push_back(renderer->material.get());
    ASSERT_EQ(materials.size(), 4u);
    std::set<Brisel::Material *> distinct(materials.begin(), materials.end());
    EXPECT_EQ(distinct.size(), 4u);
    std::set<Brisel::Texture *> textures;
    for (Brisel::Material *material : materials) {
        EXPECT_NE(dynamic_cast<tav::brisel::GlossyMaterial *>(material), nullptr);
        for (const auto &entry : material->textures.get())
            textures.insert(entry.texture);
    }
    // Every material decodes its own images.
    EXPECT_EQ(textures.size(), 12u);
    // The custom materials of a model are its objects and go with it.
    EXPECT_EQ(objectsOf<tav::brisel::GlossyMaterial>(*first).size(), 2u);
}
