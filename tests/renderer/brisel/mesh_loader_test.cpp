/*
 * Checks how model files and in-memory Assimp scenes become entities, meshes, materials and
 * textures. Most tests write a small model into the fixture's folder, load it and read the result
 * back from the buffers and the log. Scenes that no importer would produce are put together from
 * raw Assimp objects and passed to loadScene, which skips the file import. A loaded model is a
 * root entity whose direct children carry mesh renderers, each followed by its bounding volume
 * unless it is a sky box. The tests also cover the vertex count that is passed along and added to,
 * and the failures: those throw and leave that count alone.
 */
#include "model_scene.h"

#include <log_capture.h>

#include <renderer/brisel/materials.h>
#include <renderer/brisel/model_io_system.h>

#include <Brisel/core/transform.h>

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <gmock/gmock.h>
#include <glm/gtc/matrix_transform.hpp>
#include <stb_image_write.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace OkrelTest;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using MeshLoaderTest = ModelSceneTest;

// Lies in the plane z = 0 and winds counter-clockwise seen from +Z. The expected positions,
// extents and front faces in the tests below are derived from it.
const std::vector<glm::vec3> unitTriangle = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };

// The w of 1 lets translations act on the points. There is no division by w afterwards, so the
// matrix has to be affine.
std::vector<glm::vec3> transformed(const std::vector<glm::vec3> &points, const glm::mat4 &matrix)
{
    std::vector<glm::vec3> result;
    for (const glm::vec3 &p : points)
        result.push_back(glm::vec3(matrix * glm::vec4(p, 1.0f)));
    return result;
}

// Meshes of a scene built in memory; the scene owns what is handed to it.
aiMesh *triangleMesh(unsigned int material = 0)
{
    // The arrays come from new[] because the Assimp destructors release them with delete[].
    // Normals, texture coordinates and colours stay unset; a test that needs them adds them before
    // loading.
    auto *mesh = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned int[3]{ 0, 1, 2 };
    // Not checked against any scene, which lets a test name a material that does not exist.
    mesh->mMaterialIndex = material;
    return mesh;
}

// The indices are copied as they are, valid or not. The node keeps Assimp's default identity
// transform.
aiNode *meshNode(std::vector<unsigned int> meshes)
{
    auto *node = new aiNode;
    node->mNumMeshes = static_cast<unsigned int>(meshes.size());
    node->mMeshes = new unsigned int[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), node->mMeshes);
    return node;
}

// Replaces the child list of a node that has none yet. The first parent wins, so a child that is
// listed a second time, as in a cycle, keeps the parent it already has.
void setChildren(aiNode *node, std::vector<aiNode *> children)
{
    node->mNumChildren = static_cast<unsigned int>(children.size());
    node->mChildren = new aiNode *[children.size()];
    std::copy(children.begin(), children.end(), node->mChildren);
    for (aiNode *child : children)
        if (!child->mParent)
            child->mParent = node;
}

// Takes over the meshes and the node tree, which are deleted with the scene, so each pointer may
// be reachable only once when that happens. The materials are created empty, without a name or any
// colour.
std::unique_ptr<aiScene> sceneOf(std::vector<aiMesh *> meshes, unsigned int materials, aiNode *root)
{
    auto scene = std::make_unique<aiScene>();
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
    scene->mMeshes = new aiMesh *[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
    scene->mNumMaterials = materials;
    scene->mMaterials = new aiMaterial *[materials];
    for (unsigned int i = 0; i < materials; ++i)
        scene->mMaterials[i] = new aiMaterial;
    scene->mRootNode = root;
    return scene;
}

// Runs a block in another working directory and comes back.
class WorkingDirectory
{
public:
    // The old directory is stored by the member initialiser, before the body changes it. The
    // working directory belongs to the whole process, so an object of this class should enclose no
    // more than the load that needs it.
    explicit WorkingDirectory(const std::filesystem::path &path)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Positions and texture coordinates without a face or a material library. Tests put their own
// mtllib line in front and append the faces, as "f 1/1 2/2 3/3" with coordinates or "f 1 2 3"
// without.
const char *triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";

} // namespace

// The node's world matrix is outer * middle * inner, applied to the vertices from the right. The
// corner (1, 0, 0) goes to (1, 0, 3), is scaled to (2, 0, 6) and ends at (3, 0, 6). Because the
// positions are already in world space, the entities need no Transform.
TEST_F(MeshLoaderTest, NestedNodesBecomeDirectChildrenOfTheRootWithWorldPositions)
{
    const glm::mat4 outer = glm::translate(glm::mat4(1.0f), { 1, 0, 0 });
    const glm::mat4 middle = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    const glm::mat4 inner = glm::translate(glm::mat4(1.0f), { 0, 0, 3 });
    // Nodes 0, 1 and 2 form a chain in which only the last one has a mesh; -1 stands for none.
    // Node 3 is a second root, so two entities are expected although the file has four nodes.
    const auto path = folder.write("nested.gltf", gltfDocument({ { unitTriangle, {}, -1 }, { unitTriangle, {}, -1 } },
                                                               { { -1, outer, { 1 } }, { -1, middle, { 2 } }, { 0, inner, {} }, { 1, glm::mat4(1.0f), {} } },
                                                               {}, { 0, 3 }));
    LogCapture log;
    const auto root = load(path);

    EXPECT_EQ(root->layerMask.get(), 0u);
    EXPECT_EQ(root->components().size(), 0u);
    const std::vector<Brisel::Entity *> entities = nodeEntities(*root);
    ASSERT_EQ(entities.size(), 2u);
    for (Brisel::Entity *entity : entities) {
        EXPECT_EQ(entity->children().size(), 0u);
        EXPECT_EQ(entity->component<Brisel::Transform>(), nullptr);
        EXPECT_EQ(entity->layerMask.get(), mask("Opaque"));
    }
    const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
    ASSERT_EQ(renderers.size(), 2u);
    EXPECT_EQ(trianglePositions(*renderers[0]->mesh.get()), transformed(unitTriangle, outer * middle * inner));
    EXPECT_EQ(trianglePositions(*renderers[1]->mesh.get()), unitTriangle);
    // Normals go through the normal matrix and keep its length: the uniform scale by 2 halves them.
    for (const glm::vec3 &normal : attributeOf(*renderers[0]->mesh.get(), 12))
        EXPECT_NEAR(glm::length(normal), 0.5f, 1e-6f);
    EXPECT_EQ(drawnVertices, 6u);

    // The import and each mesh's two fill phases are timed at debug level; the model is noted once,
    // at info.
    const auto lines = log.lines();
    for (const char *timing : { "FileReading and assimp parsing took ", "Filling vertex data took ", "Filling index data took " }) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogCapture::Line &line) {
            return line.level == spdlog::level::debug && line.text.starts_with(timing);
        })) << timing;
    }
    // Collects info and everything above it, so an unexpected warning or error would fail the
    // comparison as well.
    std::vector<std::string> infos;
    for (const LogCapture::Line &line : lines) {
        if (line.level >= spdlog::level::info)
            infos.push_back(line.text);
    }
    EXPECT_EQ(infos, std::vector<std::string>{ "Model " + path.string() + " loaded: meshes 2, vertices 6, triangles 2" });
}

// The log line counts what was built, not what is drawn: a mesh shared by two nodes in one place
// counts once, and a second placement makes a second mesh with vertices of its own.
TEST_F(MeshLoaderTest, TheModelsOneLineCountsItsMeshesVerticesAndTriangles)
{
    struct Case {
        const char *name;
        const char *file;
        std::string content;
        const char *counts;
    };
    const Case cases[] = {
        // Four vertices, six indices: the indices are no vertices.
        { "a quad", "quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "meshes 1, vertices 4, triangles 2" },
        { "one mesh drawn by two nodes in the same place", "shared.gltf",
          gltfDocument({ { unitTriangle, {}, -1 } }, { { 0, glm::mat4(1.0f), {} }, { 0, glm::mat4(1.0f), {} } }, {}, { 0, 1 }),
          "meshes 1, vertices 3, triangles 1" },
        { "one mesh drawn by two nodes in two places", "moved.gltf",
          gltfDocument({ { unitTriangle, {}, -1 } },
                       { { 0, glm::mat4(1.0f), {} }, { 0, glm::translate(glm::mat4(1.0f), { 2, 0, 0 }), {} } }, {}, { 0, 1 }),
          "meshes 2, vertices 6, triangles 2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.write(c.file, c.content);
        LogCapture log;
        const auto root = load(path);
        ASSERT_NE(root, nullptr);
        const auto lines = log.lines();
        const auto found = std::find_if(lines.begin(), lines.end(), [](const LogCapture::Line &line) {
            return line.level == spdlog::level::info && line.text.starts_with("Model ");
        });
        ASSERT_NE(found, lines.end()) << log.text();
        EXPECT_EQ(found->text, "Model " + path.string() + " loaded: " + c.counts);
        // Exactly one info line per load, so a model of several meshes must not report each of
        // them.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const LogCapture::Line &line) { return line.level == spdlog::level::info; }),
                  1)
                << log.text();
    }
}

// The OBJ file is read a MiB at a time, so that a cancelled import stops soon: the lines cut at
// the reads' ends are joined again and every triangle of a file of many reads is there.
TEST_F(MeshLoaderTest, AnObjFileReadInManyPartsLoadsWhole)
{
    const auto path = folder.path() / "grid.obj";
    writeGridObj(path, 100'000);
    // 2 * 224 * 224 makes 100352 triangles, the first square grid to reach 100000; with 223 cells
    // it would be 99458.
    const uint64_t side = 224; // the grid's cells per row for that many triangles
    std::atomic<int> reads{ 0 };
    // The hook may see other files too, so only reads of this model are counted. It holds a
    // reference to the local counter, which is why it is replaced by an empty one right after the
    // load.
    tav::brisel::Private::setModelReadHook([&reads, path](const std::filesystem::path &file, const std::atomic<bool> *) {
        if (file == path)
            ++reads;
    });
    LogCapture log;
    const auto root = load(path);
    tav::brisel::Private::setModelReadHook({});
    ASSERT_NE(root, nullptr) << log.text();
    // The shift by 20 gives the whole MiB in the file and drops the rest, so a file of 3.5 MiB
    // must have been read at least three times.
    EXPECT_GE(reads.load(), int(std::filesystem::file_size(path) >> 20)) << "the file was read in one piece";
    // The importer gives each triangle corner a vertex of its own.
    const uint64_t triangles = 2 * side * side;
    EXPECT_THAT(log.text(), HasSubstr("loaded: meshes 1, vertices " + std::to_string(3 * triangles) + ", triangles "
                                      + std::to_string(triangles)));
}

// Both materials sit in one object, so the entity gets two meshes but has a single layer mask. The
// cases swap the order of the materials: half then solid ends as Opaque, solid then half as Alpha.
TEST_F(MeshLoaderTest, TheLastMeshOfANodeDecidesItsLayer)
{
    folder.write("layers.mtl", "newmtl half\nd 0.5\nnewmtl solid\nd 1\n");
    struct Case {
        const char *first;
        const char *second;
        const char *layer;
    };
    for (const Case &c : { Case{ "half", "solid", "Opaque" }, Case{ "solid", "half", "Alpha" } }) {
        SCOPED_TRACE(c.first);
        const auto path = folder.write("layers.obj", std::string("mtllib layers.mtl\n") + triangleObj + "o node\nusemtl " + c.first
                                                             + "\nf 1 2 3\nusemtl " + c.second + "\nf 3 2 1\n");
        const auto root = load(path);
        const std::vector<Brisel::Entity *> entities = nodeEntities(*root);
        ASSERT_EQ(entities.size(), 1u);
        EXPECT_EQ(entities[0]->layerMask.get(), mask(c.layer));
        // Each mesh renderer is followed by its volume, which answers rays from both sides.
        std::vector<Brisel::Component *> components;
        for (Brisel::Component *component : entities[0]->components())
            components.push_back(component);
        // Two renderers and two volumes, alternating, so the loop steps by two and takes the
        // volume from the next index. Each volume must point at the renderer just before it and
        // not at the other one.
        ASSERT_EQ(components.size(), 4u);
        for (size_t i = 0; i < 4; i += 2) {
            auto *renderer = dynamic_cast<Brisel::MeshRenderer *>(components[i]);
            auto *volume = dynamic_cast<Brisel::TriangleBoundingVolume *>(components[i + 1]);
            ASSERT_NE(renderer, nullptr);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->meshRenderer.get(), renderer);
            EXPECT_TRUE(volume->useTriangleOctree.get());
            EXPECT_FALSE(volume->singleSided.get());
        }
    }
}

// Two rules act on the name separately. A custom material needs the exact name, so carpaint stays
// Phong. The sky's placement needs only the word skybox somewhere, in any case, so NightSKYBOXDome
// is placed as a sky but keeps a Phong material.
TEST_F(MeshLoaderTest, MaterialNamesChooseCustomMaterialsAndSkyboxPlacement)
{
    enum Kind { Phong, Glossy, Skybox };
    struct Case {
        const char *name;
        Kind kind;
        bool skyboxPlacement;
    };
    // The shift by 5 shows whether the node's matrix was used: the corner (1, 0, 0) lands at (6,
    // 0, 0) for ordinary meshes but at (0.1, 0, 0) for a sky, where the matrix is ignored.
    const glm::mat4 nodeMatrix = glm::translate(glm::mat4(1.0f), { 5, 0, 0 });
    for (const Case &c : { Case{ "Skybox", Skybox, true }, Case{ "NightSKYBOXDome", Phong, true }, Case{ "skybox", Phong, true },
                           Case{ "Sky", Phong, false }, Case{ "CarPaint", Glossy, false }, Case{ "carpaint", Phong, false },
                           Case{ "Chrome", Glossy, false }, Case{ "CHROME", Phong, false } }) {
        SCOPED_TRACE(c.name);
        const auto path = folder.write("named.gltf", gltfDocument({ { unitTriangle, {}, 0 } }, { { 0, nodeMatrix, {} } },
                                                                  { { c.name } }, { 0 }));
        const auto root = load(path);
        const std::vector<Brisel::Entity *> entities = nodeEntities(*root);
        ASSERT_EQ(entities.size(), 1u);
        Brisel::MeshRenderer *renderer = meshRenderers(*root).at(0);
        Brisel::Material *material = renderer->material.get();
        EXPECT_EQ(dynamic_cast<tav::brisel::SkyboxMaterial *>(material) != nullptr, c.kind == Skybox);
        EXPECT_EQ(dynamic_cast<tav::brisel::GlossyMaterial *>(material) != nullptr, c.kind == Glossy);
        if (c.kind == Phong) {
            EXPECT_EQ(vertexShaderOf(*material), "brisel/shaders/multiview.phong.vert.spv");
        }

        const auto volumes = entities[0]->components<Brisel::TriangleBoundingVolume>();
        if (c.skyboxPlacement) {
            // The node's transform gives way to a scale by 0.1, and nothing picks the sky.
            EXPECT_EQ(entities[0]->layerMask.get(), mask("Skybox"));
            EXPECT_TRUE(volumes.empty());
            EXPECT_EQ(trianglePositions(*renderer->mesh.get()), transformed(unitTriangle, glm::scale(glm::mat4(1.0f), glm::vec3(0.1f))));
        } else {
            EXPECT_EQ(entities[0]->layerMask.get(), mask("Opaque"));
            EXPECT_EQ(volumes.size(), 1u);
            EXPECT_EQ(trianglePositions(*renderer->mesh.get()), transformed(unitTriangle, nodeMatrix));
        }
    }
}

// The block is 16 floats: ambient, diffuse and specular colour of four each, then shininess, the
// texture flag, exposure and contrast. Colours from the file are taken as they are except the
// ambient one, which is scaled by 0.05: Ka 1 0.5 0 gives 0.05, 0.025 and 0.
TEST_F(MeshLoaderTest, PhongBlockTakesTheFileColoursOrTheDefaultsAndTheCurrentExposure)
{
    // Set before the load, so the new materials must pick up the current values at creation and
    // not wait for the next change.
    evGain.set(0.25f);
    contrast.set(0.75f);
    const auto path = folder.write("colours.obj", std::string("mtllib colours.mtl\n") + triangleObj + "usemtl lit\nf 1 2 3\n");
    folder.write("colours.mtl", "newmtl lit\nKa 1 0.5 0\nKd 0.2 0.3 0.4\nKs 0.5 0.6 0.7\nNs 10\n");
    const auto fromFile = load(path);
    EXPECT_THAT(floatsOf(uniformBlock(*meshRenderers(*fromFile).at(0)->material.get())->data.get()),
              testing::Pointwise(testing::FloatEq(), std::vector<float>{ 0.05f, 0.025f, 0.0f, 1.0f, 0.2f, 0.3f, 0.4f, 1.0f, 0.5f, 0.6f, 0.7f, 1.0f, 10.0f, 0.0f, 0.25f, 0.75f }));

    // No importer leaves a material without colours; a scene made in memory can.
    const auto scene = sceneOf({ triangleMesh() }, 1, meshNode({ 0 }));
    const auto withoutKeys = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "memory.obj", &layers, &evGain, &contrast,
                                                                              drawnVertices);
    const Brisel::Buffer *block = uniformBlock(*meshRenderers(*withoutKeys).at(0)->material.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size.get(), 64u);
    EXPECT_THAT(floatsOf(block->data.get()), testing::Pointwise(testing::FloatEq(), std::vector<float>{ 0.0025f, 0.0025f, 0.0025f, 1.0f, 0.45f, 0.45f, 0.85f, 1.0f, 0.18f, 0.18f,
                                                               0.18f, 1.0f, 0.2f, 0.0f, 0.25f, 0.75f }));
}

TEST_F(MeshLoaderTest, TextureReferencesAreFoundWhereModelViewersFindThem)
{
    folder.writePng("model/tex.png");
    folder.writePng("model/quoted name.png");
    folder.writePng("model/sub/inner.png");
    folder.writePng("textures/wood.png");
    const auto outside = folder.writePng("outside.png");
    folder.writePng("model/windows.png");
    folder.writePng("model/maps/Deep.PNG");
    folder.writePng("model/a/same.png");
    folder.writePng("model/b/same.png");
    // Two names that differ only in case need a file system that tells them apart. Together with
    // the reference D:case.png they show that an exact match is preferred to one that ignores
    // case.
    folder.writePng("model/Case.png");
    folder.writePng("model/case.png");
    // Four folders below the model's own, deeper than the search goes. Files one folder down, such
    // as maps/Deep.PNG, are found.
    folder.writePng("model/a/b/c/d/far.png");
    // Opening a FIFO for reading blocks until something writes to it, so a loader that did not
    // look at the file type first would hang here.
    ASSERT_EQ(mkfifo((folder.path() / "model/pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directories(folder.path() / "model/folder.png");
    struct Case {
        const char *material;
        std::string reference;
        std::string loadedFrom; // empty: nothing is found, the reference is warned about
    };
    const std::string modelFolder = (folder.path() / "model").string();
    // The order matters: the checks after the loop address entries 0 and 1, 4 and 8, 6 and 7 by
    // index as pairs that lead to one file. Twelve of the references are found, in nine different
    // files, which gives the texture count expected at the end.
    const std::vector<Case> cases = {
        { "shared1", "tex.png", modelFolder + "/tex.png" },
        { "shared2", "tex.png", modelFolder + "/tex.png" },
        { "quoted", "\"quoted name.png\"", modelFolder + "/quoted name.png" },
        { "inner", "sub/../sub/inner.png", modelFolder + "/sub/inner.png" },
        { "parent", "../textures/wood.png", (folder.path() / "textures/wood.png").string() },
        { "absolute", outside.string(), outside.string() },
        { "dotBackslash", ".\\windows.png", modelFolder + "/windows.png" },
        { "drive", "D:\\work\\windows.png", modelFolder + "/windows.png" },
        { "windowsParent", "..\\textures\\wood.png", (folder.path() / "textures/wood.png").string() },
        { "caseBlindBelow", "C:\\old\\deep.png", modelFolder + "/maps/Deep.PNG" },
        { "nameOrder", "elsewhere/same.png", modelFolder + "/a/same.png" },
        { "exactCaseFirst", "D:case.png", modelFolder + "/case.png" },
        { "tooDeep", "far.png", "" },
        { "fifo", "pipe.png", "" },
        { "folder", "folder.png", "" },
        { "missing1", "nothing.png", "" },
        { "missing2", "nothing.png", "" },
    };
    std::string mtl;
    std::string obj = std::string("mtllib model.mtl\n") + triangleObj;
    // Every case gets a material and an object of its own, in the same order, so that renderer i
    // belongs to case i further down.
    for (const Case &c : cases) {
        mtl += std::string("newmtl ") + c.material + "\nmap_Kd " + c.reference + "\n";
        obj += std::string("o ") + c.material + "\nusemtl " + c.material + "\nf 1/1 2/2 3/3\n";
    }
    folder.write("model/model.mtl", mtl);
    const auto path = folder.write("model/model.obj", obj);

    LogCapture log;
    const auto root = load(path);
    const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
    ASSERT_EQ(renderers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].material);
        const Brisel::Material &material = *renderers[i]->material.get();
        const auto &textures = material.textures.get();
        // A reference in the file sets hasTexture, whether or not an image could be bound.
        uint32_t hasTexture = 0;
        // Byte 52 is float 13 of the block. The flag is stored as a 32-bit integer, so it is
        // copied out as one instead of being read as a float.
        std::memcpy(&hasTexture, uniformBlock(material)->data.get().data() + 52, 4);
        EXPECT_EQ(hasTexture, 1u);
        const std::string warning = "texture \"" + cases[i].reference + "\" names no regular file";
        // Searched in either case: a reference that was found must not be warned about, and one
        // that was not must be named in the log exactly once, even though missing1 and missing2
        // share it.
        const size_t first = log.text().find(warning);
        if (cases[i].loadedFrom.empty()) {
            EXPECT_TRUE(textures.empty());
            EXPECT_EQ(vertexShaderOf(material), "brisel/shaders/multiview.phong.vert.spv");
            // Once per model, however many materials name it.
            ASSERT_NE(first, std::string::npos) << log.text();
            EXPECT_EQ(log.text().find(warning, first + 1), std::string::npos);
        } else {
            ASSERT_EQ(textures.size(), 1u);
            EXPECT_EQ(textures[0].set, 4u);
            EXPECT_EQ(textures[0].binding, 0u);
            EXPECT_EQ(textures[0].texture->sourcePath.get(), cases[i].loadedFrom);
            EXPECT_EQ(textures[0].texture->status.get(), Brisel::Texture::Loaded);
            EXPECT_EQ(vertexShaderOf(material), "brisel/shaders/multiview.phong.texture.vert.spv");
            EXPECT_EQ(first, std::string::npos);
        }
    }
    // One texture per file, whichever references lead to it.
    EXPECT_EQ(renderers[0]->material.get()->textures.get()[0].texture, renderers[1]->material.get()->textures.get()[0].texture);
    EXPECT_EQ(renderers[6]->material.get()->textures.get()[0].texture, renderers[7]->material.get()->textures.get()[0].texture);
    EXPECT_EQ(renderers[4]->material.get()->textures.get()[0].texture, renderers[8]->material.get()->textures.get()[0].texture);
    EXPECT_EQ(objectsOf<Brisel::Texture2D>(*root).size(), 9u);
    // Only the shader programs of the two Phong variants exist, shared by every material.
    EXPECT_EQ(objectsOf<Brisel::SpirVShaderProgram>(*root).size(), 2u);
}

// Here it is the importer that asks for the files, the material library of an OBJ and the buffer
// of a glTF. Both are named by Windows paths that do not exist, while the files lie beside the
// model under the same file name.
TEST_F(MeshLoaderTest, TheImporterFindsTheFilesAModelNamesTheSameWayAndOpensOnlyRegularFiles)
{
    folder.writePng("model/tex.png");
    folder.write("model/quad.mtl", texturedQuadMtl("tex.png"));
    const std::vector<uint8_t> buffer = quadGltfBuffer();
    folder.write("model/quad.bin", std::string(buffer.begin(), buffer.end()));
    ASSERT_EQ(mkfifo((folder.path() / "model/pipe.mtl").c_str(), 0600), 0);
    std::string obj = texturedQuadObj();
    // Everything from the first line break on is kept and a different library line is put in
    // front, so the geometry stays that of the shared helper.
    const auto windowsLibrary = folder.write("model/windows.obj", "mtllib ..\\materials\\quad.mtl" + obj.substr(obj.find('\n')));
    const auto pipeLibrary = folder.write("model/pipe.obj", "mtllib pipe.mtl" + obj.substr(obj.find('\n')));
    const auto windowsBuffer = folder.write("model/quad.gltf", texturedQuadGltf("tex.png", "OPAQUE", "D:\\work\\quad.bin"));

    LogCapture log;
    for (const auto &path : { windowsLibrary, windowsBuffer }) {
        SCOPED_TRACE(path.filename().string());
        const auto root = load(path);
        const auto renderers = meshRenderers(*root);
        ASSERT_EQ(renderers.size(), 1u);
        EXPECT_EQ(renderers[0]->material.get()->textures.get().size(), 1u);
        // Six corners are the quad's two triangles, which shows that the geometry arrived too: for
        // the glTF model it comes from the buffer found beside it.
        EXPECT_EQ(trianglePositions(*renderers[0]->mesh.get()).size(), 6u);
    }
    // A FIFO named as the material library is not opened: the load goes on without it.
    const auto root = load(pipeLibrary);
    EXPECT_TRUE(meshRenderers(*root).at(0)->material.get()->textures.get().empty());
    EXPECT_THAT(log.text(), HasSubstr("pipe.mtl\" is not a regular file"));
    // Nor is a FIFO given as the model.
    EXPECT_THROW(load(folder.path() / "model/pipe.mtl"), std::runtime_error);
}

// A JPEG texture, often a photograph of 8192 x 8192, is decoded by the loader in steps a cancel
// stops: its texels are the framework decoder's, within the two decoders' rounding.
TEST_F(MeshLoaderTest, AJpegTextureIsDecodedAsTheFrameworkDecodesIt)
{
    // Width and height differ, so swapping them would be noticed. Red rises with x and green with
    // y, while blue alternates between 0 and 200 in squares of 8 pixels to give hard edges.
    constexpr int width = 96, height = 72;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), { uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(((x / 8 + y / 8) % 2) * 200) });
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(stbi_write_jpg_to_func(
            [](void *context, void *data, int size) {
                auto *bytes = static_cast<std::vector<uint8_t> *>(context);
                bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
            },
            &jpeg, width, height, 3, rgb.data(), 95));
    const auto texturePath = folder.write("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
    folder.write("quad.mtl", texturedQuadMtl("photo.jpg"));
    const auto root = load(folder.write("quad.obj", texturedQuadObj()));
    const auto &textures = meshRenderers(*root).at(0)->material.get()->textures.get();
    ASSERT_EQ(textures.size(), 1u);
    const Brisel::Texture &texture = *textures[0].texture;
    ASSERT_EQ(texture.status.get(), Brisel::Texture::Loaded);
    ASSERT_EQ(texture.width.get(), uint32_t(width));
    ASSERT_EQ(texture.height.get(), uint32_t(height));

    // The same file goes through the framework's own path. Its format is compared first, because
    // the byte by byte comparison below means nothing between different formats.
    Brisel::Texture2D reference;
    reference.setSourcePath(texturePath.string());
    ASSERT_EQ(reference.status.get(), Brisel::Texture::Loaded);
    ASSERT_EQ(reference.format.get(), texture.format.get());
    uint64_t differenceSum = 0;
    int largestDifference = 0;
    // Four bytes per pixel: 96 * 72 * 4 gives 27648 values. The largest difference bounds single
    // edge pixels, and the mean, which must stay below 2, catches a shift of the whole image.
    for (size_t i = 0; i < size_t(width) * height * 4; ++i) {
        const int difference = std::abs(int(texture.data.get()[i]) - int(reference.data.get()[i]));
        differenceSum += difference;
        largestDifference = std::max(largestDifference, difference);
    }
    // The decoders upsample the halved colour planes each its own way: the edges of the squares
    // differ by some steps, the rest by a step or two.
    EXPECT_LE(largestDifference, 48);
    EXPECT_LT(double(differenceSum) / (double(width) * height * 4), 2.0);

    // Cut short: neither decoder reads it, and the texture says so as it does for any file.
    const auto cutPath = folder.write("cut/photo.jpg", std::string(jpeg.begin(), jpeg.begin() + 200));
    folder.write("cut/quad.mtl", texturedQuadMtl("photo.jpg"));
    LogCapture log({ "texture" });
    const auto cut = load(folder.write("cut/quad.obj", texturedQuadObj()));
    EXPECT_TRUE(meshRenderers(*cut).at(0)->material.get()->textures.get().empty());
    EXPECT_THAT(log.text(), HasSubstr("Failed to decode image file " + cutPath.string()));
}

// Three ways for an image to come with the model: a PNG embedded in a glTF, one inside a binary
// glTF, and raw texels in the scene. None of them has a file beside the model to fall back on.
TEST_F(MeshLoaderTest, EmbeddedTexturesAreDecodedFromTheModel)
{
    // BoxTextured keeps a PNG inside the file and refers to it as "*0".
    const auto box = load(OKREL_TEST_MODELS_DIR "/BoxTextured/BoxTextured.gltf");
    const Brisel::Material &boxMaterial = *meshRenderers(*box).at(0)->material.get();
    ASSERT_EQ(boxMaterial.textures.get().size(), 1u);
    EXPECT_EQ(boxMaterial.textures.get()[0].texture->status.get(), Brisel::Texture::Loaded);
    EXPECT_EQ(vertexShaderOf(boxMaterial), "brisel/shaders/multiview.phong.texture.vert.spv");
    EXPECT_EQ(drawnVertices, 24u);

    const auto glb = load(folder.write("quad.glb", texturedQuadGlb(quadTexturePng())));
    const auto &textures = meshRenderers(*glb).at(0)->material.get()->textures.get();
    ASSERT_EQ(textures.size(), 1u);
    const Brisel::Texture &texture = *textures[0].texture;
    ASSERT_EQ(texture.status.get(), Brisel::Texture::Loaded);
    EXPECT_EQ(texture.width.get(), 2u);
    // Eight bytes are the first two texels in R, G, B, A order, a red one and a green one, both
    // opaque.
    EXPECT_EQ(std::vector<uint8_t>(texture.data.get(), texture.data.get() + 8),
              (std::vector<uint8_t>{ 255, 0, 0, 255, 0, 255, 0, 255 }));

    // Raw texels, as Assimp hands them (B, G, R, A), and a reference to a texture the scene lacks.
    auto scene = sceneOf({ triangleMesh(0), triangleMesh(1) }, 2, meshNode({ 0, 1 }));
    // Zeros are enough as coordinates, but they must exist: a mesh without them gets the
    // untextured variant of its material, and the texture would not be bound.
    scene->mMeshes[0]->mTextureCoords[0] = new aiVector3D[3]{};
    scene->mMeshes[1]->mTextureCoords[0] = new aiVector3D[3]{};
    scene->mNumTextures = 1;
    scene->mTextures = new aiTexture *[1]{ new aiTexture };
    scene->mTextures[0]->mWidth = 2;
    // A height above zero is what marks raw texels in Assimp; with zero, pcData would be a
    // compressed file and the width its size in bytes.
    scene->mTextures[0]->mHeight = 1;
    scene->mTextures[0]->pcData = new aiTexel[2]{ { 1, 2, 3, 4 }, { 5, 6, 7, 8 } };
    // The name "*0" means texture 0 of the scene. "*7" points past its only texture, so that
    // material stays without one and the log names the reference.
    const aiString raw("*0");
    const aiString absent("*7");
    scene->mMaterials[0]->AddProperty(&raw, AI_MATKEY_TEXTURE_DIFFUSE(0));
    scene->mMaterials[1]->AddProperty(&absent, AI_MATKEY_TEXTURE_DIFFUSE(0));
    LogCapture log;
    const auto memory = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "memory.gltf", &layers, &evGain, &contrast,
                                                                          drawnVertices);
    const auto renderers = meshRenderers(*memory);
    ASSERT_EQ(renderers.at(0)->material.get()->textures.get().size(), 1u);
    const Brisel::Texture &rawTexture = *renderers[0]->material.get()->textures.get()[0].texture;
    // Red and blue are swapped on the way: the texel with b 1, g 2, r 3 and a 4 is stored as 3, 2,
    // 1, 4.
    EXPECT_EQ(std::vector<uint8_t>(rawTexture.data.get(), rawTexture.data.get() + 8),
              (std::vector<uint8_t>{ 3, 2, 1, 4, 7, 6, 5, 8 }));
    EXPECT_TRUE(renderers.at(1)->material.get()->textures.get().empty());
    EXPECT_THAT(log.text(), HasSubstr("\"*7\""));
}

// A binary glTF starts with a 12-byte header holding the version at offset 4 and the total length
// at 8. The JSON chunk follows, with its length at 12 and its data from 20, and the next chunk
// header comes right after that data. Each case breaks one of these numbers or cuts the file.
TEST_F(MeshLoaderTest, BinaryGltfContainersThatClaimMoreThanTheFileHoldsAreRefusedBeforeTheImport)
{
    const std::string sound = texturedQuadGlb(quadTexturePng());
    // Takes the bytes by value, so the intact container stays unchanged for the other cases. The
    // number is written in the machine's byte order, which has to be little-endian to match the
    // format.
    const auto withUint = [](std::string bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
        return bytes;
    };
    const uint32_t jsonLength = [&] {
        uint32_t value = 0;
        std::memcpy(&value, sound.data() + 12, 4);
        return value;
    }();
    // The file as a user met it: 120 KB whose JSON chunk claims 2 GB.
    std::string padded = sound + std::string(120 * 1024, '\0');
    // The total length is corrected to the padded size first, so that the chunk's claim is the
    // only thing wrong with the file.
    padded = withUint(withUint(padded, 8, static_cast<uint32_t>(padded.size())), 12, 2000000000u);
    struct Case {
        const char *name;
        std::string content;
        const char *fault;
    };
    // The cut case ends four bytes after the JSON chunk, half of an 8-byte chunk header, and its
    // total length is set to match. The total case claims a single byte more than there is, the
    // smallest excess possible.
    const std::vector<Case> cases = {
        { "json.glb", padded, "chunk 0 claims 2000000000 bytes" },
        { "total.glb", withUint(sound, 8, static_cast<uint32_t>(sound.size() + 1)), "claims " },
        { "binary.glb", withUint(sound, 20 + jsonLength, 4096), "chunk 1 claims 4096 bytes" },
        { "version.glb", withUint(sound, 4, 3), "version 3" },
        { "header.glb", sound.substr(0, 10), "shorter than its 12-byte header" },
        { "cut.glb", withUint(sound, 8, 20 + jsonLength + 4).substr(0, 20 + jsonLength + 4), "has no whole header" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load(folder.write(c.name, c.content));
            // Reached only if the load did not throw. Without it a container that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error &error) {
            EXPECT_THAT(error.what(), testing::StartsWith("Failed to load mesh: the binary glTF container"));
            EXPECT_THAT(error.what(), HasSubstr(c.fault));
        }
    }
    EXPECT_EQ(drawnVertices, 0u);
    // The unmodified container loads, so the refusals above are due to the changed bytes and not
    // to the test data.
    EXPECT_NO_THROW(load(folder.write("sound.glb", sound)));
}

TEST_F(MeshLoaderTest, TheMaterialsAlphaChoosesTheLayerAndTheShader)
{
    const std::vector<uint8_t> png = quadTexturePng({ 255, 0, 128, 255 });
    folder.write("alpha.png", std::string(png.begin(), png.end()));
    folder.writePng("opaque.png");
    const std::vector<uint8_t> maskPng = quadTexturePng({ 0, 255, 255, 255 });
    folder.write("mask.png", std::string(maskPng.begin(), maskPng.end()));
    struct Case {
        std::string file;
        std::string content;
        std::string mtl; // for OBJ models
        const char *layer;
        const char *shader;
        float diffuseAlpha;
        float ambientAlpha;
        std::vector<uint8_t> textureAlphas; // of the bound texture; empty: not checked
    };
    // Only the masked material has an ambient alpha other than 1: 0.5, which is also glTF's
    // default cutoff. The dissolve value d 0.5 ends up in the diffuse alpha instead, and an
    // opacity image changes the texels and leaves both at 1.
    const std::vector<Case> cases = {
        { "opaque.gltf", texturedQuadGltf("alpha.png", "OPAQUE"), "", "Opaque", "multiview.phong.texture", 1.0f, 1.0f, { 255, 0, 128, 255 } },
        { "mask.gltf", texturedQuadGltf("alpha.png", "MASK"), "", "Opaque", "multiview.phong.texture.mask", 1.0f, 0.5f, {} },
        { "blend.gltf", texturedQuadGltf("alpha.png", "BLEND"), "", "Alpha", "multiview.phong.texture", 1.0f, 1.0f, {} },
        { "dissolved.obj", texturedQuadObj(), texturedQuadMtl("opaque.png", "d 0.5\n"), "Alpha", "multiview.phong.texture", 0.5f, 1.0f, {} },
        // The opacity image's alpha (or brightness) becomes the colour image's alpha.
        { "opacityMap.obj", texturedQuadObj(), texturedQuadMtl("opaque.png", "map_d mask.png\n"), "Alpha", "multiview.phong.texture", 1.0f, 1.0f, { 0, 255, 255, 255 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh folder for each case, because two of them write a different quad.mtl and the
        // images are looked up beside the model.
        ModelFolder own;
        for (const char *image : { "alpha.png", "opaque.png", "mask.png" })
            std::filesystem::copy_file(folder.path() / image, own.path() / image);
        if (!c.mtl.empty())
            own.write("quad.mtl", c.mtl);
        const auto root = load(own.write(c.file, c.content));
        const Brisel::Entity &entity = *nodeEntities(*root).at(0);
        EXPECT_EQ(entity.layerMask.get(), mask(c.layer));
        const Brisel::Material &material = *meshRenderers(*root).at(0)->material.get();
        EXPECT_EQ(vertexShaderOf(material), std::string("brisel/shaders/") + c.shader + ".vert.spv");
        const std::vector<float> block = floatsOf(uniformBlock(material)->data.get());
        // Float 7 is the fourth component of the diffuse colour and float 3 that of the ambient
        // colour.
        EXPECT_FLOAT_EQ(block.at(7), c.diffuseAlpha);
        EXPECT_FLOAT_EQ(block.at(3), c.ambientAlpha);
        if (!c.textureAlphas.empty()) {
            ASSERT_EQ(material.textures.get().size(), 1u);
            const uint8_t *texels = material.textures.get()[0].texture->data.get();
            // With four bytes per texel, the alphas of the 2 x 2 image lie at bytes 3, 7, 11 and
            // 15.
            EXPECT_EQ((std::vector<uint8_t>{ texels[3], texels[7], texels[11], texels[15] }), c.textureAlphas);
        }
    }
}

// The path plain.obj has no parent folder, so the folder to search in is empty and has to be taken
// as the current one.
TEST_F(MeshLoaderTest, AModelPathWithoutFolderReadsTexturesFromTheWorkingDirectory)
{
    folder.writePng("tex.png");
    folder.write("plain.mtl", "newmtl textured\nmap_Kd tex.png\n");
    folder.write("plain.obj", std::string("mtllib plain.mtl\n") + triangleObj + "usemtl textured\nf 1/1 2/2 3/3\n");
    std::unique_ptr<Brisel::Entity> root;
    {
        // Left again before the checks. The status is read outside, so the image must have been
        // loaded inside this block; a later read of the relative path would miss it.
        WorkingDirectory inFolder(folder.path());
        root = load("plain.obj");
    }
    const auto textures = objectsOf<Brisel::Texture2D>(*root);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0]->sourcePath.get(), "tex.png");
    EXPECT_EQ(textures[0]->status.get(), Brisel::Texture::Loaded);
}

// Attributes are packed in a fixed order without gaps: position, normal and texture coordinates
// take 12 bytes each, the colour 16. Locations stay fixed while offsets move: without normals the
// coordinates are still at location 2 but start at byte 12. The first case also shows that
// loadScene makes up no normals.
TEST_F(MeshLoaderTest, VertexLayoutFollowsTheAttributesTheMeshHas)
{
    struct Case {
        bool normals;
        bool textureCoordinates;
        bool colors;
        uint32_t stride;
        std::vector<std::pair<uint32_t, uint64_t>> locationsAndOffsets;
    };
    const std::vector<Case> cases = {
        { false, false, false, 12, { { 0, 0 } } },
        { true, false, false, 24, { { 0, 0 }, { 1, 12 } } },
        { true, true, false, 36, { { 0, 0 }, { 1, 12 }, { 2, 24 } } },
        { false, true, true, 40, { { 0, 0 }, { 2, 12 }, { 3, 24 } } },
        { true, true, true, 52, { { 0, 0 }, { 1, 12 }, { 2, 24 }, { 3, 36 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stride);
        aiMesh *mesh = triangleMesh();
        if (c.normals)
            mesh->mNormals = new aiVector3D[3]{ { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
        if (c.textureCoordinates) {
            mesh->mTextureCoords[0] = new aiVector3D[3]{ { 0.25f, 0.5f, 0.75f }, { 1, 0, 0 }, { 0, 1, 0 } };
            mesh->mNumUVComponents[0] = 3;
        }
        if (c.colors)
            mesh->mColors[0] = new aiColor4D[3]{ { 0.1f, 0.2f, 0.3f, 0.4f }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } };
        const auto scene = sceneOf({ mesh }, 1, meshNode({ 0 }));
        const auto root = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "memory.obj", &layers, &evGain, &contrast,
                                                                           drawnVertices);
        const Brisel::Mesh &built = *meshRenderers(*root).at(0)->mesh.get();
        const VelGpu::VertexOptions &format = built.vertexFormat.get();
        ASSERT_EQ(format.buffers.size(), 1u);
        EXPECT_EQ(format.buffers[0].binding, 0u);
        EXPECT_EQ(format.buffers[0].stride, c.stride);
        EXPECT_EQ(format.buffers[0].inputRate, 0u);
        ASSERT_EQ(format.attributes.size(), c.locationsAndOffsets.size());
        for (size_t i = 0; i < format.attributes.size(); ++i) {
            EXPECT_EQ(format.attributes[i].location, c.locationsAndOffsets[i].first);
            EXPECT_EQ(format.attributes[i].offset, c.locationsAndOffsets[i].second);
            EXPECT_EQ(format.attributes[i].binding, 0u);
            // The colour at location 3 is the one attribute with four components; the others have
            // three.
            EXPECT_EQ(format.attributes[i].format, format.attributes[i].location == 3 ? VelGpu::Format::R32G32B32A32_SFLOAT
                                                                                       : VelGpu::Format::R32G32B32_SFLOAT);
        }
        EXPECT_EQ(built.vertexBuffers.get().at(0)->data.get().size(), 3u * c.stride);
        EXPECT_EQ(indicesOf(built), (std::vector<uint32_t>{ 0, 1, 2 }));
        // Texture coordinates keep all three components, colours all four.
        for (const auto &[location, offset] : c.locationsAndOffsets) {
            if (location == 2) {
                EXPECT_EQ(attributeOf(built, offset)[0], glm::vec3(0.25f, 0.5f, 0.75f));
            }
            if (location == 3) {
                EXPECT_EQ(attributeOf(built, offset)[0], glm::vec3(0.1f, 0.2f, 0.3f));
                // attributeOf returns three floats, so the alpha is reached by starting four bytes
                // later: the third value read there is the fourth component of the colour.
                EXPECT_EQ(attributeOf(built, offset + 4)[0].z, 0.4f);
            }
        }
    }
}

// Vertices are stored in world space, so a mesh can be shared only by nodes with the same matrix.
// The third node is shifted and needs a mesh of its own, which makes two meshes for three
// renderers.
TEST_F(MeshLoaderTest, AMeshIsSharedUnderOneTransformAndBuiltAgainUnderAnother)
{
    const glm::mat4 shifted = glm::translate(glm::mat4(1.0f), { 10, 0, 0 });
    const auto path = folder.write("instances.gltf", gltfDocument({ { unitTriangle, {}, -1 } },
                                                                  { { 0, glm::mat4(1.0f), {} }, { 0, glm::mat4(1.0f), {} }, { 0, shifted, {} } },
                                                                  {}, { 0, 1, 2 }));
    // Starts at 100 to show that the load adds to the count instead of setting it: three
    // references of three vertices give 109, though only two meshes exist.
    drawnVertices = 100;
    const auto root = load(path);
    const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
    ASSERT_EQ(renderers.size(), 3u);
    EXPECT_EQ(renderers[0]->mesh.get(), renderers[1]->mesh.get());
    EXPECT_NE(renderers[0]->mesh.get(), renderers[2]->mesh.get());
    EXPECT_EQ(objectsOf<Brisel::Mesh>(*root).size(), 2u);
    EXPECT_EQ(drawnVertices, 109u); // every reference counts

    // Every instance is bounded and picked where it is drawn.
    std::vector<Brisel::TriangleBoundingVolume *> volumes;
    for (Brisel::Entity *entity : nodeEntities(*root))
        volumes.push_back(entity->component<Brisel::TriangleBoundingVolume>());
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0]->worldBoundingBox.get().min, glm::vec3(0, 0, 0));
    EXPECT_EQ(volumes[0]->worldBoundingBox.get().max, glm::vec3(1, 1, 0));
    EXPECT_EQ(volumes[2]->worldBoundingBox.get().min, glm::vec3(10, 0, 0));
    EXPECT_EQ(volumes[2]->worldBoundingBox.get().max, glm::vec3(11, 1, 0));

    for (float origin : { 5.0f, -5.0f }) { // from the front and from behind
        // The ray meets the plane z = 0 at (10.25, 0.25), inside the shifted triangle because 0.25
        // + 0.25 is below 1, and after a distance of 5 from either side. It passes far from the
        // unshifted one, so that volume must report nothing.
        const Brisel::MathUtils::Ray ray{ glm::vec3(10.25f, 0.25f, origin), glm::vec3(0, 0, origin > 0 ? -1.0f : 1.0f) };
        const auto hits = volumes[2]->hitTest(ray);
        ASSERT_EQ(hits.size(), 1u) << origin;
        EXPECT_NEAR(hits[0].distance, 5.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(hits[0].worldIntersection, glm::vec3(10.25f, 0.25f, 0.0f)), 0.0f, 1e-5f);
        EXPECT_TRUE(volumes[0]->hitTest(ray).empty());
    }
}

// The vertices are walked for each mesh's extent during the load, on the import's thread: the mesh
// renderers carry it, so that the renderer's culling and picking volumes read it when the model is
// shown instead of walking the vertices on the window's thread again.
TEST_F(MeshLoaderTest, EachMeshRendererCarriesItsMeshsExtentFromTheLoad)
{
    const glm::mat4 shifted = glm::translate(glm::mat4(1.0f), { 10, 0, 0 });
    const auto path = folder.write("extents.gltf", gltfDocument({ { unitTriangle, {}, -1 } },
                                                                { { 0, glm::mat4(1.0f), {} }, { 0, glm::mat4(1.0f), {} }, { 0, shifted, {} } },
                                                                {}, { 0, 1, 2 }));
    const auto root = load(path);
    const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
    ASSERT_EQ(renderers.size(), 3u);
    const std::vector<std::pair<glm::vec3, glm::vec3>> expected = {
        { glm::vec3(0, 0, 0), glm::vec3(1, 1, 0) }, { glm::vec3(0, 0, 0), glm::vec3(1, 1, 0) },
        { glm::vec3(10, 0, 0), glm::vec3(11, 1, 0) } };
    for (size_t i = 0; i < renderers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderers[i]->extentMin.get(), expected[i].first);
        EXPECT_EQ(renderers[i]->extentMax.get(), expected[i].second);
    }
    // Without vertices to walk, the renderer's bounds are still the model's.
    for (Brisel::MeshRenderer *renderer : renderers)
        renderer->mesh.get()->vertexBuffers.get().front()->data.set({});
    for (size_t i = 0; i < renderers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto [sphere, box] = renderers[i]->localBoundingVolumes();
        EXPECT_EQ(box.min, expected[i].first);
        EXPECT_EQ(box.max, expected[i].second);
        // The sphere is centred on the box: for the shifted triangle, from (10, 0, 0) to (11, 1,
        // 0), that is (10.5, 0.5, 0).
        EXPECT_EQ(sphere.center, (expected[i].first + expected[i].second) * 0.5f);
    }
}

// Points, lines and triangles are mixed on purpose, so an index buffer that left gaps or kept
// stray indices would yield other triangles. Left out are two points, one line from "l 1 2" and
// two from "l 2 3 4", five in all.
TEST_F(MeshLoaderTest, PointsAndLinesAreLeftOutWithoutShiftingTheTriangles)
{
    const auto path = folder.write("mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                                "p 1\nl 1 2\nf 1 2 3\nl 2 3 4\nf 2 4 3\np 4\n");
    LogCapture log;
    const auto root = load(path);
    const Brisel::Mesh &mesh = *meshRenderers(*root).at(0)->mesh.get();
    EXPECT_EQ(indicesOf(mesh).size(), 6u);
    EXPECT_EQ(trianglePositions(mesh), (std::vector<glm::vec3>{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } }));
    // The polyline through three points becomes two line faces. The model shows without them:
    // nothing the user could act on, said only to those who ask for debug lines.
    const std::vector<LogCapture::Line> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogCapture::Line &line) {
                                return line.level == spdlog::level::debug
                                       && line.text.ends_with("left out 5 points and lines");
                            }),
              1)
            << log.text();
}

// A mesh without coordinates cannot feed the textured shader, so it gets a second material with
// the plain one. Both such meshes share a single twin, and the textured original remains for the
// mesh that has coordinates.
TEST_F(MeshLoaderTest, MeshesWithoutTextureCoordinatesGetAnUntexturedTwinOfATexturedMaterial)
{
    folder.writePng("tex.png");
    folder.write("twin.mtl", "newmtl textured\nKd 0.5 0.5 0.5\nmap_Kd tex.png\n");
    const auto path = folder.write("twin.obj", std::string("mtllib twin.mtl\n") + triangleObj
                                                       + "o mapped\nusemtl textured\nf 1/1 2/2 3/3\n"
                                                         "o plain\nusemtl textured\nf 1 2 3\n"
                                                         "o plain2\nusemtl textured\nf 3 2 1\n");
    const auto root = load(path);
    const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
    ASSERT_EQ(renderers.size(), 3u);
    const Brisel::Material &textured = *renderers[0]->material.get();
    const Brisel::Material &twin = *renderers[1]->material.get();
    EXPECT_EQ(renderers[2]->material.get(), &twin);
    EXPECT_EQ(vertexShaderOf(textured), "brisel/shaders/multiview.phong.texture.vert.spv");
    EXPECT_EQ(textured.textures.get().size(), 1u);
    EXPECT_EQ(vertexShaderOf(twin), "brisel/shaders/multiview.phong.vert.spv");
    EXPECT_TRUE(twin.textures.get().empty());
    std::vector<float> twinBlock = floatsOf(uniformBlock(twin)->data.get());
    std::vector<float> texturedBlock = floatsOf(uniformBlock(textured)->data.get());
    EXPECT_EQ(twinBlock[13], 0.0f); // hasTexture 0
    // The flag is the integer 1, which read as a float is a tiny number and not 1.0, so the test
    // asks only that it is not zero.
    EXPECT_NE(texturedBlock[13], 0.0f);
    // The flag is made equal so that one comparison covers the rest: colours, shininess, exposure
    // and contrast have to match the original.
    twinBlock[13] = texturedBlock[13];
    EXPECT_EQ(twinBlock, texturedBlock);
    // Every mesh finds the inputs its program reads, so the framework builds a pipeline for each.
    for (Brisel::MeshRenderer *renderer : renderers) {
        const Brisel::ShaderProgram &program = *renderer->material.get()->shaderProgram.get();
        // Without inputs the program would fit any vertex format and the check below would say
        // nothing.
        EXPECT_FALSE(program.attributes().empty());
        const VelGpu::VertexOptions format = renderer->mesh.get()->vertexFormat.get();
        EXPECT_TRUE(program.isCompatibleWithVertexFormat(&format));
    }
}

// Each file has one good triangle among bad ones, and only that one may remain. In the PLY two of
// the three faces use index 3 although the vertices end at 2.
TEST_F(MeshLoaderTest, TrianglesWithIndicesOutOfRangeOrInfinitePositionsAreDropped)
{
    struct Case {
        const char *file;
        std::string content;
        std::vector<glm::vec3> kept;
    };
    const std::vector<Case> cases = {
        { "range.ply",
          "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
          "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
          "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n3 0 1 2\n3 2 1 3\n",
          unitTriangle },
        { "infinite.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv inf 0 0\nf 1 2 4\nf 1 2 3\n", unitTriangle },
        { "far_out.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 -2e10\nf 1 2 4\nf 1 2 3\n", unitTriangle },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        const auto file = folder.write(c.file, c.content);
        const auto root = load(file);
        const Brisel::Mesh &mesh = *meshRenderers(*root).at(0)->mesh.get();
        EXPECT_EQ(trianglePositions(mesh), c.kept);
        // It is not enough that no triangle uses the bad vertex: the vertex buffer itself,
        // positions and normals alike, must hold finite numbers only.
        for (const glm::vec3 &value : attributeOf(mesh, 0))
            EXPECT_TRUE(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z));
        for (const glm::vec3 &value : attributeOf(mesh, 12))
            EXPECT_TRUE(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z));
        // Damaged data: the message says in which file.
        EXPECT_THAT(log.text(), HasSubstr("Model " + file.string() + ", mesh "));
        EXPECT_THAT(log.text(), HasSubstr("dropped"));
    }
}

// The counterpart of the dropped vertex at -2e10: at 1e10 on every axis, in both directions, the
// triangle is kept exactly and nothing is warned about.
TEST_F(MeshLoaderTest, AModelFarOutButWithinTheCamerasReachLoadsWhole)
{
    LogCapture log;
    const auto root = load(folder.write("far.obj", "v 1e10 0 0\nv 0 -1e10 0\nv 0 0 1e10\nf 1 2 3\n"));
    EXPECT_EQ(trianglePositions(*meshRenderers(*root).at(0)->mesh.get()),
              (std::vector<glm::vec3>{ { 1e10f, 0, 0 }, { 0, -1e10f, 0 }, { 0, 0, 1e10f } }));
    EXPECT_EQ(log.count("warning: "), 0) << log.text();
}

TEST_F(MeshLoaderTest, DeepAndCyclicNodeTreesAreWalkedWithoutRecursion)
{
    // A chain deep enough that a recursive walk would overflow its stack, ending in a mesh.
    constexpr int depth = 200000;
    std::vector<aiNode *> chain;
    for (int i = 0; i < depth; ++i) {
        // Only the last node has a mesh, so the walk has to reach the very bottom to produce
        // anything.
        chain.push_back(i + 1 == depth ? meshNode({ 0 }) : new aiNode);
        // Assimp's constructor takes the matrix row by row, so the 1 at the end of the third row
        // is the shift in z. The 200000 shifts add up exactly in a float, which holds whole
        // numbers up to 2^24.
        chain.back()->mTransformation = aiMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1); // z + 1
        if (i > 0)
            setChildren(chain[i - 1], { chain.back() });
    }
    auto scene = sceneOf({ triangleMesh() }, 1, chain.front());
    {
        const auto root = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "deep.obj", &layers, &evGain, &contrast,
                                                                           drawnVertices);
        ASSERT_EQ(nodeEntities(*root).size(), 1u);
        EXPECT_EQ(trianglePositions(*meshRenderers(*root).at(0)->mesh.get()),
                  transformed(unitTriangle, glm::translate(glm::mat4(1.0f), { 0, 0, float(depth) })));
    }
    // Assimp deletes node trees recursively too: take the chain apart from the bottom.
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        (*node)->mNumChildren = 0;
        if (*node != chain.front())
            delete *node;
    }

    // A node listed among its own descendants is entered once per path.
    aiNode *top = meshNode({ 0 });
    aiNode *middle = meshNode({ 0 });
    setChildren(top, { middle });
    // The child middle lists both its parent and itself. Those two entries are the skipped child
    // nodes the log must report, and each of the two nodes still becomes one entity.
    setChildren(middle, { top, middle });
    scene = sceneOf({ triangleMesh() }, 1, top);
    LogCapture log;
    {
        const auto root = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "cycle.obj", &layers, &evGain, &contrast,
                                                                           drawnVertices);
        EXPECT_EQ(nodeEntities(*root).size(), 2u);
    }
    EXPECT_THAT(log.text(), HasSubstr("skipped 2 child nodes"));
    // Breaks the cycle before the scene goes out of scope; otherwise Assimp's recursive deletion
    // would follow it and delete nodes more than once.
    middle->mNumChildren = 0;
}

// Index 5 names no mesh, and mesh 1 names material 9 in a scene with a single material. Only mesh
// 0 is left to draw, so one renderer and three vertices are expected and the rest of the model
// still loads.
TEST_F(MeshLoaderTest, ReferencesTheSceneLacksAreSkipped)
{
    aiNode *root = meshNode({ 0, 5 });
    setChildren(root, { meshNode({ 1 }) });
    const auto scene = sceneOf({ triangleMesh(0), triangleMesh(9) }, 1, root);
    LogCapture log;
    const auto model = tav::brisel::Private::MeshLoaderAccess::loadScene(*scene, "missing.obj", &layers, &evGain, &contrast,
                                                                        drawnVertices);
    EXPECT_EQ(meshRenderers(*model).size(), 1u);
    EXPECT_EQ(drawnVertices, 3u);
    EXPECT_THAT(log.text(), HasSubstr("skipped 1 mesh references"));
}

TEST_F(MeshLoaderTest, FilesAssimpRefusesThrowAndLeaveNothingBehind)
{
    std::string random(512, '\0');
    // A fixed seed, and a generator whose sequence the standard defines, give the same bytes in
    // every run.
    std::mt19937 generator(31);
    for (char &c : random)
        c = static_cast<char>(generator());
    std::ifstream box(OKREL_TEST_MODELS_DIR "/Box/Box.gltf");
    const std::string boxText((std::istreambuf_iterator<char>(box)), std::istreambuf_iterator<char>());
    struct Case {
        const char *file;
        std::string content;
    };
    const std::vector<Case> cases = {
        { "empty.obj", "" },
        { "truncated.gltf", boxText.substr(0, boxText.size() / 2) },
        { "random.glb", random },
        { "random.gltf", random },
        { "wrong-types.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":{"a":1}})" },
        // The importer refuses these without a word.
        { "empty-scene.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{}]})" },
        { "no-nodes.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})" },
        { "missing-buffer.gltf",
          R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
          R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"buffers":[{"byteLength":36,"uri":"missing.bin"}],)"
          R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
          R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})" },
    };
    // If the model could not be read, the truncated case would quietly turn into a second empty
    // file.
    ASSERT_FALSE(boxText.empty());
    // The missing file is listed first and written nowhere, so it goes through the same checks as
    // the broken ones.
    std::vector<std::filesystem::path> paths = { folder.path() / "does-not-exist.obj" };
    for (const Case &c : cases)
        paths.push_back(folder.write(c.file, c.content));
    for (const auto &path : paths) {
        SCOPED_TRACE(path.filename().string());
        // Any value other than zero will do: it has to be the same after the failure, so a load
        // that throws may neither add to the count nor reset it.
        drawnVertices = 7;
        try {
            load(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("Failed to load mesh: ")) << message;
            EXPECT_GT(message.size(), std::string("Failed to load mesh: ").size()) << "Assimp's reason is missing";
        }
        EXPECT_EQ(drawnVertices, 7u);
    }
}

// Lines and points draw nothing; triangles whose corners lie on one line have no area; those of
// coordinates near 1e30 are too far out for the camera that would frame them.
TEST_F(MeshLoaderTest, AModelWithNothingToDrawIsRefusedAsHavingNoTrianglesWithoutAnError)
{
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    std::vector<std::filesystem::path> paths = {
        folder.write("lines.obj", points + "l 1 2\nl 2 3 1\n"),
        folder.write("points.obj", points + "p 1 2 3\n"),
        folder.write("degenerate.obj", "v 0 0 0\nv 1 2. 3.0\nv -1 -2. -3.0\nf 1 2 3\n"),
        folder.write("repeated_corner.obj", points + "f 1 2 2\nf 3 3 3\n"),
        folder.write("huge_coords.obj", "v 1e30 0 0\nv 0 1e30 0\nv 0 0 1e30\nf 1 2 3\n"),
        folder.write("huge_but_small.obj", "v 1e20 0 0\nv 1.0001e20 0 0\nv 1e20 1e16 0\nf 1 2 3\n"),
    };
    LogCapture log;
    for (const auto &path : paths) {
        SCOPED_TRACE(path.filename().string());
        drawnVertices = 0;
        // The inner block checks the message and throws again, so that EXPECT_THROW still sees the
        // exception and can check its type.
        EXPECT_THROW(
                {
                    try {
                        load(path);
                    } catch (const tav::brisel::NothingToShow &error) {
                        EXPECT_STREQ(error.what(), "Failed to load mesh: the model has no triangles to show (only "
                                                   "points or lines, or triangles that were dropped)");
                        throw;
                    }
                },
                tav::brisel::NothingToShow);
        EXPECT_EQ(drawnVertices, 0u);
    }
    // Every triangle dropped for a position that is not finite, and a model whose lines sit beside
    // its triangles: the lines get no renderer, whose shader would ask for normals they lack.
    aiMesh *infinite = triangleMesh();
    // A single infinite corner is enough to drop the only triangle, so the scene ends up with
    // nothing to draw.
    infinite->mVertices[1].x = std::numeric_limits<float>::infinity();
    const auto dropped = sceneOf({ infinite }, 1, meshNode({ 0 }));
    EXPECT_THROW(tav::brisel::Private::MeshLoaderAccess::loadScene(*dropped, "dropped.gltf", &layers, &evGain, &contrast,
                                                                   drawnVertices),
                 std::runtime_error);
    const auto mixed = load(folder.write("mixed.obj", points + "o lines\nl 1 2 3\no face\nf 1 2 3\n"));
    const auto renderers = meshRenderers(*mixed);
    // One renderer for two objects: the lines object gets none, and its three points add no
    // indices to the triangle's.
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(indicesOf(*renderers[0]->mesh.get()).size(), 3u);
    for (const LogCapture::Line &line : log.lines())
        EXPECT_LT(line.level, spdlog::level::err) << line.text;
}

TEST_F(MeshLoaderTest, AReferenceNoSystemCallTakesIsSkippedAndTheModelLoads)
{
    // A material library named longer than any file name can be: looking at it fails with
    // ENAMETOOLONG, which must not end the import.
    const std::string library = std::string(300, 'm') + ".mtl";
    const auto path = folder.write("long.obj", "mtllib " + library + "\n" + triangleObj + "f 1/1 2/2 3/3\n");
    std::unique_ptr<Brisel::Entity> root;
    // The assignment sits inside the assertion so that a throwing load ends the test here, before
    // root is dereferenced while still null.
    ASSERT_NO_THROW(root = load(path));
    EXPECT_EQ(meshRenderers(*root).size(), 1u);
}

// glTF's materials show only the front of their faces unless they are double-sided; the renderer
// culls the back faces of their meshes. The other formats, and sky boxes, which are seen from
// inside, keep both sides.
TEST_F(MeshLoaderTest, OnlyTheMeshesOfSingleSidedGltfMaterialsCullTheirBackFaces)
{
    // Mirroring x turns the winding round: (0, 0), (1, 0), (0, 1) runs counter-clockwise, (0, 0),
    // (-1, 0), (0, 1) clockwise. Without the switched front face, culling would hide the side that
    // should be seen.
    const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f));
    struct Case {
        const char *what;
        std::string file;
        std::string content;
        bool culled;
        VelGpu::FrontFace frontFace;
    };
    // Builds a model of one triangle under one node. The material index defaults to the first
    // entry, and -1 leaves the mesh without a material.
    const auto gltf = [](const std::vector<GltfMaterial> &materials, const glm::mat4 &node, int material = 0) {
        return gltfDocument({ { unitTriangle, {}, material } }, { { 0, node, {} } }, materials, { 0 });
    };
    using VelGpu::FrontFace;
    const std::vector<Case> cases = {
        { "single-sided glTF", "single.gltf", gltf({ { "paint" } }, glm::mat4(1.0f)), true, FrontFace::CounterClockwise },
        { "glTF without a material, whose default is single-sided", "default.gltf", gltf({}, glm::mat4(1.0f), -1), true,
          FrontFace::CounterClockwise },
        { "single-sided glTF mirrored by its node", "mirrored.gltf", gltf({ { "paint" } }, mirror), true,
          FrontFace::Clockwise },
        { "double-sided glTF", "double.gltf", gltf({ { "paint", true } }, glm::mat4(1.0f)), false,
          FrontFace::CounterClockwise },
        { "single-sided glTF sky box", "sky.gltf", gltf({ { "Skybox" } }, glm::mat4(1.0f)), false,
          FrontFace::CounterClockwise },
        { "OBJ", "triangle.obj", std::string(triangleObj) + "f 1/1 2/2 3/3\n", false, FrontFace::CounterClockwise },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto root = load(folder.write(c.file, c.content));
        const std::vector<Brisel::MeshRenderer *> renderers = meshRenderers(*root);
        ASSERT_EQ(renderers.size(), 1u);
        // Read even where the renderer has no rasteriser state of its own; the values expected
        // then are no culling and a counter-clockwise front.
        const Brisel::PrimitiveRasterizerState &rasterizer = renderers[0]->renderStates.get().primitiveRasterizerState();
        const VelGpu::Flags<VelGpu::CullModeFlagBits> expected =
                c.culled ? VelGpu::CullModeFlagBits::Back : VelGpu::CullModeFlagBits::None;
        EXPECT_EQ(rasterizer.cullMode.get(), expected);
        EXPECT_EQ(rasterizer.frontFace.get(), c.frontFace);
        // Only the rasteriser is the renderer's own: depth and blending still come from its phase.
        EXPECT_EQ(renderers[0]->renderStates.get().hasPrimitiveRasterizerState(), c.culled);
        EXPECT_FALSE(renderers[0]->renderStates.get().hasDepthStencilState());
        EXPECT_FALSE(renderers[0]->renderStates.get().hasColorBlendState());
    }
}
