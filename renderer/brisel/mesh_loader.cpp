#include "mesh_loader.h"

#include "cancel_flag.h"
#include "face_normals.h"
#include "materials.h"
#include "model_container_check.h"
#include "model_file_lookup.h"
#include "model_io_system.h"
#include "scene_geometry_internal.h"

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/triangle_bounding_volume.h>
#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelUtils/logging.h>

#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vector_relational.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace tav::brisel {

namespace {

using UniformBuffer = Brisel::PresetBuffer<1, 2, 16>;
using IndexBuffer = Brisel::PresetBuffer<1, 2, 64>;
using VertexBuffer = Brisel::PresetBuffer<1, 2, 128>;

// The material of every model material that is not a custom one: lit colours at set 3, binding 0,
// whose exposure gain and contrast follow the renderer's properties.
class PhongMaterial : public Brisel::Material
{
public:
    using PhongData = Private::PhongBlock;

    PhongMaterial(const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast,
                  const PhongData &data)
    {
        std::vector<uint8_t> bytes = Private::bytesOfValue(data);
        uniformBuffer = createChild<UniformBuffer>();
        uniformBuffer->size.set(bytes.size());
        uniformBuffer->data.set(std::move(bytes));
        setUniformBuffer(3, 0, uniformBuffer, 0);
        connect(evGain, contrast);
    }

    // For a material built without the controls: they are followed from now on, from their values.
    void follow(const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast)
    {
        evGainConnection.disconnect();
        contrastConnection.disconnect();
        if (evGain)
            writeFloat(offsetof(PhongData, evGain), evGain->get());
        if (contrast)
            writeFloat(offsetof(PhongData, contrast), contrast->get());
        connect(evGain, contrast);
    }

    // The properties outlive the model: nothing of this material may be called after it is gone.
    ~PhongMaterial() override
    {
        evGainConnection.disconnect();
        contrastConnection.disconnect();
    }

    UniformBuffer *uniformBuffer = nullptr;
    VelBindings::ConnectionHandle evGainConnection;
    VelBindings::ConnectionHandle contrastConnection;

private:
    void connect(const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast)
    {
        // Following a property leaves its value alone, so the read-only view may be listened to.
        if (evGain)
            evGainConnection = const_cast<VelBindings::Property<float> *>(evGain)->valueChanged.connect(
                    [this](float value) { writeFloat(offsetof(PhongData, evGain), value); });
        if (contrast)
            contrastConnection = const_cast<VelBindings::Property<float> *>(contrast)->valueChanged.connect(
                    [this](float value) { writeFloat(offsetof(PhongData, contrast), value); });
    }

    void writeFloat(size_t offset, float value)
    {
        std::vector<uint8_t> bytes = uniformBuffer->data.get();
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
        uniformBuffer->data.set(std::move(bytes));
    }
};

// A long loop of the conversion looks at the cancel flag once every this many steps.
constexpr uint32_t cancelCheckInterval = 1u << 16;

using Clock = std::chrono::steady_clock;

long long elapsedMilliseconds(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

glm::mat4 toGlm(const aiMatrix4x4 &m)
{
    // Assimp stores rows one after another; glm stores columns.
    return glm::transpose(glm::make_mat4(&m.a1));
}

bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Farther out, the camera that frames the model and the picking that finds its triangles multiply
// lengths of this order two and three at a time (a distance, a ray, an edge), and their products
// leave single precision: the view would be placed at infinity.
constexpr float farthestShownCoordinate = 1e10f;

bool isShowable(const glm::vec3 &position)
{
    return isFinite(position) && glm::all(glm::lessThanEqual(glm::abs(position), glm::vec3(farthestShownCoordinate)));
}

// Why the import failed, also when the importer says nothing: the user is told in any case.
void throwImportFailure(const Assimp::Importer &importer, const aiScene *scene)
{
    const std::string reason = importer.GetErrorString();
    if (!reason.empty())
        throw std::runtime_error(fmt::format("Failed to load mesh: {}", reason));
    // The importer marks a scene without meshes incomplete, without a word: a valid file, an empty one.
    if (scene && scene->mNumMeshes == 0)
        throw NothingToShow("Failed to load mesh: the model has no meshes (its scene is empty)");
    if (scene)
        throw std::runtime_error("Failed to load mesh: the importer read the file only in part and gave no reason");
    throw std::runtime_error("Failed to load mesh: the importer could not read the file and gave no reason");
}

bool isSkyboxName(std::string_view name)
{
    return lowerCase(name).find("skybox") != std::string::npos;
}

glm::vec4 materialColor(const aiMaterial &material, const char *key, unsigned int type, unsigned int index,
                        glm::vec3 fallback)
{
    aiColor4D color;
    if (aiGetMaterialColor(&material, key, type, index, &color) == AI_SUCCESS)
        fallback = glm::vec3(color.r, color.g, color.b);
    return glm::vec4(fallback, 1.0f); // the file's alpha is never used
}

float materialFloat(const aiMaterial &material, const char *key, unsigned int type, unsigned int index, float fallback)
{
    ai_real value = 0;
    if (aiGetMaterialFloat(&material, key, type, index, &value) == AI_SUCCESS)
        return static_cast<float>(value);
    return fallback;
}

// glTF draws the back faces of a material only when it is double-sided, which the importer gives as
// the two-sided flag (left out when false). A material that has glTF's alpha mode came from a glTF
// file: the other formats are drawn from both sides, as before.
bool isSingleSidedGltf(const aiMaterial &material)
{
    aiString alphaMode;
    if (material.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) != AI_SUCCESS)
        return false;
    const aiMaterialProperty *twoSided = nullptr;
    if (aiGetMaterialProperty(&material, AI_MATKEY_TWOSIDED, &twoSided) != AI_SUCCESS || !twoSided || !twoSided->mData)
        return true;
    // Stored as a one-byte flag or as an integer, depending on the importer's version.
    return std::all_of(twoSided->mData, twoSided->mData + twoSided->mDataLength, [](char byte) { return byte == 0; });
}

PhongMaterial::PhongData phongData(const aiMaterial &material, bool hasTexture, const VelBindings::Property<float> *evGain,
                                   const VelBindings::Property<float> *contrast)
{
    PhongMaterial::PhongData data;
    data.ambient = materialColor(material, AI_MATKEY_COLOR_AMBIENT, glm::vec3(0.05f));
    data.ambient = glm::vec4(glm::vec3(data.ambient) * 0.05f, 1.0f);
    data.diffuse = materialColor(material, AI_MATKEY_COLOR_DIFFUSE, glm::vec3(0.45f, 0.45f, 0.85f));
    data.specular = materialColor(material, AI_MATKEY_COLOR_SPECULAR, glm::vec3(0.18f));
    data.shininess = materialFloat(material, AI_MATKEY_SHININESS, 0.2f);
    data.hasTexture = hasTexture ? 1 : 0;
    data.evGain = evGain ? evGain->get() : 0.0f;
    data.contrast = contrast ? contrast->get() : 0.5f;
    return data;
}

// Removes the faces with an index beyond their mesh's vertices; returns how many each mesh lost.
std::unordered_map<const aiMesh *, uint64_t> dropFacesOutOfRange(aiScene &scene)
{
    std::unordered_map<const aiMesh *, uint64_t> dropped;
    for (unsigned int m = 0; m < (scene.mMeshes ? scene.mNumMeshes : 0); ++m) {
        aiMesh *mesh = scene.mMeshes[m];
        if (!mesh || !mesh->mFaces)
            continue;
        const auto inRange = [&](const aiFace &face) {
            return std::all_of(face.mIndices, face.mIndices + (face.mIndices ? face.mNumIndices : 0),
                               [&](unsigned int index) { return index < mesh->mNumVertices; });
        };
        unsigned int kept = 0;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            if (!inRange(mesh->mFaces[f]))
                continue;
            if (kept != f)
                std::swap(mesh->mFaces[kept], mesh->mFaces[f]);
            ++kept;
        }
        if (kept != mesh->mNumFaces) {
            // The refused faces stay at the end of the array, which frees them with the mesh.
            dropped[mesh] = mesh->mNumFaces - kept;
            mesh->mNumFaces = kept;
        }
    }
    return dropped;
}

bool hasTriangles(const Brisel::Mesh &mesh)
{
    const Brisel::Buffer *indices = mesh.indexBuffer.get();
    return indices && !indices->data.get().empty();
}

// Object children of an entity: Entity's own createChild and addChild take child entities.
template<typename T, typename... Args>
T *createObjectChild(Brisel::Entity &entity, Args &&...args)
{
    return static_cast<VelFoundation::Object &>(entity).createChild<T>(std::forward<Args>(args)...);
}

} // namespace

std::unique_ptr<Brisel::Entity> MeshLoader::load(std::filesystem::path path, Brisel::LayerManager *layers,
                                                 const VelBindings::Property<float> *evGain,
                                                 const VelBindings::Property<float> *contrast, uint64_t &drawnVertices)
{
    return load(std::move(path), layers, evGain, contrast, drawnVertices, nullptr);
}

std::unique_ptr<Brisel::Entity> MeshLoader::load(std::filesystem::path path, Brisel::LayerManager *layers,
                                                 const VelBindings::Property<float> *evGain,
                                                 const VelBindings::Property<float> *contrast, uint64_t &drawnVertices,
                                                 const std::atomic<bool> *cancelled)
{
    MeshLoader loader(path, layers, evGain, contrast, drawnVertices, cancelled);
    return std::move(loader.rootEntity);
}

void MeshLoader::followPictureControls(Brisel::Entity &model, const VelBindings::Property<float> *evGain,
                                       const VelBindings::Property<float> *contrast)
{
    for (const auto &child : static_cast<VelFoundation::Object &>(model).children())
        if (auto *material = dynamic_cast<PhongMaterial *>(child.get()))
            material->follow(evGain, contrast);
}

std::unique_ptr<Brisel::Entity> Private::MeshLoaderAccess::loadScene(const aiScene &scene, const std::filesystem::path &path,
                                                                     Brisel::LayerManager *layers,
                                                                     const VelBindings::Property<float> *evGain,
                                                                     const VelBindings::Property<float> *contrast,
                                                                     uint64_t &drawnVertices)
{
    MeshLoader loader(scene, path, layers, evGain, contrast, drawnVertices);
    return std::move(loader.rootEntity);
}

MeshLoader::MeshLoader(const std::filesystem::path &path, Brisel::LayerManager *layers,
                       const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast,
                       uint64_t &drawnVertices, const std::atomic<bool> *cancelled)
    : m_path(path)
    , m_layers(layers)
    , m_evGain(evGain)
    , m_contrast(contrast)
    , m_drawnVertices(drawnVertices)
    , m_cancelled(cancelled)
{
    const Clock::time_point start = Clock::now();
    // A container that claims more than the file holds would have the importer allocate it first.
    if (const std::optional<std::string> fault = binaryGltfFault(path))
        throw std::runtime_error(fmt::format("Failed to load mesh: {}", *fault));
    Assimp::Importer importer;
    m_lookup = std::make_shared<ModelFileLookup>(path.parent_path(), cancelled);
    // The importer goes on whatever its progress handler answers; once the load is abandoned its
    // reads fail instead, and the steps after the parse are not begun.
    importer.SetIOHandler(new ModelIoSystem(path, m_lookup, cancelled)); // the importer owns it
    const aiScene *scene = importer.ReadFile(path.string(), aiProcess_FlipUVs);
    throwIfCancelled();
    if (scene && scene->mRootNode && !(scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        // Generating normals writes through every face index: faces naming vertices the mesh lacks
        // go first.
        // The scene is the importer's own, made writable for its post-processing.
        m_droppedFaces = dropFacesOutOfRange(const_cast<aiScene &>(*scene));
        scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
        throwIfCancelled();
        if (scene)
            for (unsigned int m = 0; m < (scene->mMeshes ? scene->mNumMeshes : 0); ++m)
                if (scene->mMeshes[m])
                    addFaceNormals(*scene->mMeshes[m], [this] { throwIfCancelled(); });
    }
    throwIfCancelled();
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode)
        throwImportFailure(importer, scene);
    VEL_DEFAULT_LOG_DEBUG("FileReading and assimp parsing took {} ms", elapsedMilliseconds(start));
    build(*scene);
}

MeshLoader::MeshLoader(const aiScene &scene, const std::filesystem::path &path, Brisel::LayerManager *layers,
                       const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast,
                       uint64_t &drawnVertices)
    : m_path(path)
    , m_layers(layers)
    , m_evGain(evGain)
    , m_contrast(contrast)
    , m_drawnVertices(drawnVertices)
{
    if (!scene.mRootNode)
        throw std::runtime_error("Failed to load mesh: the scene has no root node");
    build(scene);
}

MeshLoader::~MeshLoader() = default;

void MeshLoader::throwIfCancelled() const
{
    if (Private::isCancelled(m_cancelled))
        throw std::runtime_error("Failed to load mesh: the import was abandoned");
}

void MeshLoader::build(const aiScene &scene)
{
    const uint64_t drawnVerticesBefore = m_drawnVertices;
    rootEntity = std::make_unique<Brisel::Entity>();
    m_scene = &scene;

    // The walk keeps its own stack, so that no node tree is too deep for it, and the nodes of the
    // current path, so that a node listed among its own descendants is not entered again.
    struct Frame {
        const aiNode *node;
        glm::mat4 world;
        unsigned int nextChild;
    };
    std::vector<Frame> stack;
    std::unordered_set<const aiNode *> onPath;
    uint64_t refusedChildren = 0;

    const auto enter = [&](const aiNode &node, const glm::mat4 &parentWorld) {
        const glm::mat4 world = parentWorld * toGlm(node.mTransformation);
        processNode(scene, node, world);
        onPath.insert(&node);
        stack.push_back({ &node, world, 0 });
    };
    enter(*scene.mRootNode, glm::mat4(1.0f));
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (!frame.node->mChildren || frame.nextChild >= frame.node->mNumChildren) {
            onPath.erase(frame.node);
            stack.pop_back();
            continue;
        }
        throwIfCancelled();
        const aiNode *child = frame.node->mChildren[frame.nextChild++];
        if (!child || onPath.contains(child)) {
            ++refusedChildren;
            continue;
        }
        const glm::mat4 world = frame.world; // enter may reallocate the stack
        enter(*child, world);
    }
    if (refusedChildren > 0)
        VEL_DEFAULT_LOG_WARN("Model {}: skipped {} child nodes that are missing or their own ancestors", m_path.string(),
                             refusedChildren);

    // Triangles without area (their corners on one line) are drawn, but show nothing.
    if (!m_drawsTriangles || !m_showsArea) {
        m_drawnVertices = drawnVerticesBefore;
        throw NothingToShow("Failed to load mesh: the model has no triangles to show (only points or lines, or "
                            "triangles that were dropped)");
    }

    // One line per model, counting the meshes made: one drawn by several nodes counts once.
    uint64_t meshCount = 0;
    uint64_t vertexCount = 0;
    uint64_t triangleCount = 0;
    for (const auto &[source, built] : meshCache) {
        for (const BuiltMesh &mesh : built) {
            ++meshCount;
            vertexCount += source->mNumVertices;
            if (const Brisel::Buffer *indices = mesh.mesh->indexBuffer.get())
                triangleCount += indices->data.get().size() / (3 * sizeof(uint32_t));
        }
    }
    VEL_DEFAULT_LOG_INFO("Model {} loaded: meshes {}, vertices {}, triangles {}", m_path.string(), meshCount, vertexCount,
                         triangleCount);
}

void MeshLoader::processNode(const aiScene &scene, const aiNode &node, const glm::mat4 &world)
{
    if (node.mNumMeshes == 0 || !node.mMeshes)
        return;
    auto *entity = rootEntity->addChild(std::make_unique<Brisel::Entity>());
    uint64_t skippedReferences = 0;
    for (unsigned int i = 0; i < node.mNumMeshes; ++i) {
        const unsigned int meshIndex = node.mMeshes[i];
        const aiMesh *mesh = meshIndex < scene.mNumMeshes && scene.mMeshes ? scene.mMeshes[meshIndex] : nullptr;
        const aiMaterial *aiMat = mesh && mesh->mMaterialIndex < scene.mNumMaterials && scene.mMaterials
                ? scene.mMaterials[mesh->mMaterialIndex]
                : nullptr;
        if (!aiMat) {
            ++skippedReferences;
            continue;
        }

        const bool skybox = isSkyboxName(aiMat->GetName().C_Str());
        // A skybox surrounds the camera wherever the model puts it.
        const glm::mat4 transform = skybox ? glm::scale(glm::mat4(1.0f), glm::vec3(0.1f)) : world;

        std::vector<BuiltMesh> &built = meshCache[mesh];
        auto found = std::find_if(built.begin(), built.end(), [&](const BuiltMesh &b) { return b.transform == transform; });
        const bool made = found == built.end();
        if (made)
            found = built.insert(built.end(), BuiltMesh{ transform, MakeMesh(*mesh, transform) });
        Brisel::Mesh *sceneMesh = found->mesh;
        // Points, lines and dropped triangles leave nothing to draw: such a mesh gets no renderer,
        // whose shaders would ask for normals it lacks.
        if (!hasTriangles(*sceneMesh))
            continue;
        Brisel::Material *material = materialFor(aiMat, *mesh);
        auto *renderer = entity->createComponent<Brisel::MeshRenderer>();
        // A sky box is seen from inside, however its faces are wound. The states come before the
        // material and the mesh, each of which has the renderer look at its vertices again.
        if (materialCache.at(aiMat).singleSided && !skybox)
            renderer->renderStates.set(singleSidedRenderStates(glm::determinant(glm::mat3(transform)) < 0.0f));
        renderer->material.set(material);
        renderer->mesh.set(sceneMesh);
        // The vertices are walked for their extent here, beside the window: the renderer's culling
        // and the picking volume take it from the mesh renderer when the model is shown.
        if (made) {
            const Brisel::MathUtils::AABB extent = renderer->geometryExtent();
            found->extentMin = extent.min;
            found->extentMax = extent.max;
        }
        renderer->extentMin.set(found->extentMin);
        renderer->extentMax.set(found->extentMax);
        m_drawsTriangles = true;
        m_drawnVertices += mesh->mNumVertices;

        if (skybox) {
            entity->layerMask.set(m_layers->layerMask({ "Skybox" }));
            continue;
        }
        // Each setting rebuilds the volume's triangle cache: the mesh renderer comes last, so that
        // the triangles are walked once.
        auto *volume = entity->createComponent<Brisel::TriangleBoundingVolume>();
        volume->useTriangleOctree.set(true);
        // The cursor, the pick and the focus land only on faces that are drawn.
        volume->singleSided.set(materialCache.at(aiMat).singleSided);
        volume->meshRenderer.set(renderer);
        entity->layerMask.set(m_layers->layerMask({ materialCache.at(aiMat).blended ? "Alpha" : "Opaque" }));
    }
    if (skippedReferences > 0)
        VEL_DEFAULT_LOG_WARN("Model {}: skipped {} mesh references of node \"{}\" whose mesh or material the scene lacks",
                             m_path.string(), skippedReferences, node.mName.C_Str());
}

Brisel::Material *MeshLoader::materialFor(const aiMaterial *aiMat, const aiMesh &mesh)
{
    auto found = materialCache.find(aiMat);
    if (found == materialCache.end()) {
        BuiltMaterial made = makeMaterial(*aiMat);
        made.singleSided = isSingleSidedGltf(*aiMat);
        found = materialCache.emplace(aiMat, made).first;
    }
    BuiltMaterial &built = found->second;
    const bool hasTextureCoordinates = mesh.mTextureCoords[0] && mesh.mNumVertices > 0;
    if (!built.textured || hasTextureCoordinates)
        return built.material;
    if (!built.untexturedTwin)
        built.untexturedTwin = makeUntexturedTwin(*aiMat);
    return built.untexturedTwin;
}

MeshLoader::BuiltMaterial MeshLoader::makeMaterial(const aiMaterial &aiMat)
{
    static const CustomMaterialFactories customMaterials = customMaterialFactory();

    const unsigned int textureCount = aiMat.GetTextureCount(aiTextureType_DIFFUSE);
    const aiString name = aiMat.GetName();
    if (const auto custom = customMaterials.find(name.C_Str()); custom != customMaterials.end()) {
        Brisel::Material *material = static_cast<VelFoundation::Object &>(*rootEntity).addChild(custom->second());
        return { material, nullptr, false, materialFloat(aiMat, AI_MATKEY_OPACITY, 1.0f) < 1.0f };
    }

    const MaterialAlpha alpha = materialAlpha(aiMat);
    PhongMaterial::PhongData data = phongData(aiMat, textureCount > 0, m_evGain, m_contrast);
    data.diffuse.a = alpha.opacity;
    if (alpha.masked)
        data.ambient.a = alpha.cutoff; // the masked shader's threshold
    auto *material = createObjectChild<PhongMaterial>(*rootEntity, m_evGain, m_contrast, data);
    aiString storedPath;
    if (textureCount > 0 && aiMat.GetTexture(aiTextureType_DIFFUSE, 0, &storedPath) == AI_SUCCESS) {
        Brisel::Texture2D *texture = textureFor(storedPath.C_Str());
        if (texture && texture->status.get() == Brisel::Texture::Loaded) {
            if (alpha.opacityTexture)
                texture = withOpacity(*texture, *alpha.opacityTexture);
            material->setTexture(4, 0, texture);
            material->shaderProgram.set(alpha.masked ? maskedShaderProgram() : phongShaderProgram(true));
            return { material, nullptr, true, alpha.blended };
        }
    }
    material->shaderProgram.set(phongShaderProgram(false));
    return { material, nullptr, false, alpha.blended };
}

MeshLoader::MaterialAlpha MeshLoader::materialAlpha(const aiMaterial &aiMat)
{
    MaterialAlpha alpha;
    aiColor4D diffuse(1.0f, 1.0f, 1.0f, 1.0f);
    aiGetMaterialColor(&aiMat, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
    alpha.opacity = std::clamp(materialFloat(aiMat, AI_MATKEY_OPACITY, diffuse.a), 0.0f, 1.0f);
    if (std::isnan(alpha.opacity))
        alpha.opacity = 1.0f;

    aiString mode;
    if (aiMat.Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS) {
        // glTF says how its alpha counts: not at all, as a cut-out, or blended.
        const std::string_view modeName = mode.C_Str();
        if (modeName == "MASK") {
            alpha.cutoff = materialFloat(aiMat, AI_MATKEY_GLTF_ALPHACUTOFF, 0.5f);
            // Without a texture the whole material is in or out.
            alpha.masked = aiMat.GetTextureCount(aiTextureType_DIFFUSE) > 0;
            alpha.opacity = alpha.masked || alpha.opacity >= alpha.cutoff ? 1.0f : 0.0f;
            alpha.blended = alpha.opacity < 1.0f;
        } else if (modeName == "BLEND") {
            alpha.blended = true;
        } else {
            alpha.opacity = 1.0f;
        }
        return alpha;
    }

    // Other formats (an OBJ's "d" and "map_d") blend whatever alpha they give.
    aiString opacityPath;
    if (aiMat.GetTextureCount(aiTextureType_OPACITY) > 0
        && aiMat.GetTexture(aiTextureType_OPACITY, 0, &opacityPath) == AI_SUCCESS) {
        Brisel::Texture2D *opacity = textureFor(opacityPath.C_Str());
        if (opacity && opacity->status.get() == Brisel::Texture::Loaded)
            alpha.opacityTexture = opacity;
    }
    alpha.blended = alpha.opacity < 1.0f || alpha.opacityTexture;
    return alpha;
}

Brisel::Material *MeshLoader::makeUntexturedTwin(const aiMaterial &aiMat)
{
    PhongMaterial::PhongData data = phongData(aiMat, false, m_evGain, m_contrast);
    data.diffuse.a = materialAlpha(aiMat).opacity;
    auto *material = createObjectChild<PhongMaterial>(*rootEntity, m_evGain, m_contrast, data);
    material->shaderProgram.set(phongShaderProgram(false));
    return material;
}

Brisel::Mesh *MeshLoader::MakeMesh(const aiMesh &mesh, const glm::mat4 &transform)
{
    auto *result = createObjectChild<Brisel::Mesh>(*rootEntity);
    const uint32_t vertexCount = mesh.mNumVertices;
    const bool hasPositions = mesh.mVertices && vertexCount > 0;
    const bool hasNormals = mesh.mNormals && vertexCount > 0;
    const bool hasTextureCoordinates = mesh.mTextureCoords[0] && vertexCount > 0;
    const bool hasColors = mesh.mColors[0] && vertexCount > 0;

    VelGpu::VertexOptions format;
    uint32_t stride = 12;
    format.attributes.push_back({ 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 });
    const uint32_t normalOffset = stride;
    if (hasNormals) {
        format.attributes.push_back({ 1, 0, VelGpu::Format::R32G32B32_SFLOAT, stride });
        stride += 12;
    }
    const uint32_t textureCoordinateOffset = stride;
    if (hasTextureCoordinates) {
        format.attributes.push_back({ 2, 0, VelGpu::Format::R32G32B32_SFLOAT, stride });
        stride += 12;
    }
    const uint32_t colorOffset = stride;
    if (hasColors) {
        format.attributes.push_back({ 3, 0, VelGpu::Format::R32G32B32A32_SFLOAT, stride });
        stride += 16;
    }
    format.buffers.push_back({ 0, stride, 0 }); // per-vertex rate
    result->vertexFormat.set(format);

    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));

    Clock::time_point start = Clock::now();
    // Zeroed a step at a time as the loop reaches it: a large mesh's vertices are many megabytes of
    // fresh pages, and zeroing them all first took the better part of a second that a cancel had
    // to wait out.
    std::vector<uint8_t> vertices;
    vertices.reserve(size_t(stride) * vertexCount);
    // Faces using a vertex whose position is not finite, or too far out to be shown, are dropped;
    // such positions are written as 0.
    std::vector<uint8_t> usablePosition(vertexCount, 0);
    uint64_t nonFiniteNormals = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (v % cancelCheckInterval == 0) {
            throwIfCancelled();
            vertices.resize(size_t(stride) * std::min<uint64_t>(uint64_t(v) + cancelCheckInterval, vertexCount));
        }
        uint8_t *out = vertices.data() + size_t(v) * stride;
        if (hasPositions) {
            const aiVector3D &p = mesh.mVertices[v];
            const glm::vec3 position = glm::vec3(transform * glm::vec4(p.x, p.y, p.z, 1.0f));
            if (isShowable(position)) {
                usablePosition[v] = 1;
                std::memcpy(out, &position, 12);
            }
        }
        if (hasNormals) {
            const aiVector3D &n = mesh.mNormals[v];
            const glm::vec3 normal = normalMatrix * glm::vec3(n.x, n.y, n.z);
            if (isFinite(normal))
                std::memcpy(out + normalOffset, &normal, 12);
            else
                ++nonFiniteNormals;
        }
        if (hasTextureCoordinates)
            std::memcpy(out + textureCoordinateOffset, &mesh.mTextureCoords[0][v], 12);
        if (hasColors)
            std::memcpy(out + colorOffset, &mesh.mColors[0][v], 16);
    }
    VEL_DEFAULT_LOG_DEBUG("Filling vertex data took {} ms", elapsedMilliseconds(start));
    start = Clock::now();

    // Only whole triangles are written: the points and lines Assimp keeps after triangulation would
    // shift every triangle after them.
    const unsigned int faceCount = mesh.mFaces ? mesh.mNumFaces : 0;
    constexpr size_t triangleBytes = 3 * sizeof(uint32_t);
    // Zeroed a step at a time, as the vertices are.
    std::vector<uint8_t> indexBytes;
    indexBytes.reserve(size_t(faceCount) * triangleBytes);
    size_t indexCount = 0;
    uint64_t notTriangles = 0;
    uint64_t badTriangles = 0;
    for (unsigned int f = 0; f < faceCount; ++f) {
        if (f % cancelCheckInterval == 0) {
            throwIfCancelled();
            indexBytes.resize(triangleBytes * std::min<uint64_t>(uint64_t(f) + cancelCheckInterval, faceCount));
        }
        const aiFace &face = mesh.mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) {
            ++notTriangles;
            continue;
        }
        const uint32_t triangle[3] = { face.mIndices[0], face.mIndices[1], face.mIndices[2] };
        const auto usable = [&](uint32_t v) { return v < vertexCount && usablePosition[v]; };
        if (!usable(triangle[0]) || !usable(triangle[1]) || !usable(triangle[2])) {
            ++badTriangles;
            continue;
        }
        if (!m_showsArea) {
            const auto position = [&](uint32_t v) {
                glm::vec3 p;
                std::memcpy(&p, vertices.data() + size_t(v) * stride, sizeof p);
                return p;
            };
            const glm::vec3 corner = position(triangle[0]);
            m_showsArea = glm::cross(position(triangle[1]) - corner, position(triangle[2]) - corner) != glm::vec3(0.0f);
        }
        std::memcpy(indexBytes.data() + indexCount * sizeof(uint32_t), triangle, sizeof(triangle));
        indexCount += 3;
    }
    indexBytes.resize(indexCount * sizeof(uint32_t));
    VEL_DEFAULT_LOG_DEBUG("Filling index data took {} ms", elapsedMilliseconds(start));
    // The model is shown without them: nothing the user could act on.
    if (notTriangles > 0)
        VEL_DEFAULT_LOG_DEBUG("Mesh {}: left out {} points and lines", mesh.mName.C_Str(), notTriangles);
    if (const auto found = m_droppedFaces.find(&mesh); found != m_droppedFaces.end())
        badTriangles += found->second;
    if (badTriangles > 0 || nonFiniteNormals > 0)
        VEL_DEFAULT_LOG_WARN("Model {}, mesh {}: dropped {} triangles with a vertex out of range, not finite or too "
                             "far out to be shown, zeroed {} normals that were not finite",
                             m_path.string(), mesh.mName.C_Str(), badTriangles, nonFiniteNormals);

    auto *indexBuffer = result->createChild<IndexBuffer>();
    indexBuffer->data.set(std::move(indexBytes));

    auto *vertexBuffer = result->createChild<VertexBuffer>();
    vertexBuffer->data.set(std::move(vertices));

    result->indexBuffer.set(indexBuffer);
    result->vertexBuffers.set({ vertexBuffer });
    return result;
}

namespace {

// Calls visit with every triangle bounding volume of the model's nodes, until it returns false.
template<typename Entity, typename Visit>
void forEachTriangleVolume(Entity &model, Visit visit)
{
    for (auto *node : model.children()) {
        for (auto *component : node->components()) {
            using Volume = std::conditional_t<std::is_const_v<Entity>, const Brisel::TriangleBoundingVolume,
                                              Brisel::TriangleBoundingVolume>;
            if (auto *volume = dynamic_cast<Volume *>(component); volume && !visit(*volume))
                return;
        }
    }
}

} // namespace

void MeshLoader::preparePicking(Brisel::Entity &model, const std::atomic<bool> *cancelled)
{
    forEachTriangleVolume(model, [cancelled](Brisel::TriangleBoundingVolume &volume) {
        if (Private::isCancelled(cancelled))
            return false;
        volume.prepareOctreeForLater();
        return true;
    });
}

bool MeshLoader::startPicking(Brisel::Entity &model, std::function<void()> ready)
{
    // The builds still running, plus one for this walk: whoever ends last calls ready.
    struct Pending {
        std::atomic<int> count{ 1 };
        std::function<void()> ready;
        void finishOne()
        {
            if (count.fetch_sub(1, std::memory_order_acq_rel) == 1 && ready)
                ready();
        }
    };
    auto pending = std::make_shared<Pending>();
    bool started = false;
    forEachTriangleVolume(model, [&](Brisel::TriangleBoundingVolume &volume) {
        pending->count.fetch_add(1, std::memory_order_relaxed);
        if (volume.startOctreeBuild([pending] { pending->finishOne(); }))
            started = true;
        else
            pending->count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    });
    // Nothing built beside: the model is ready as it is, and needs no call.
    if (started) {
        pending->ready = std::move(ready);
        pending->finishOne();
    }
    return started;
}

bool MeshLoader::pickingWaitsToStart(const Brisel::Entity &model)
{
    bool waits = false;
    forEachTriangleVolume(model, [&waits](const Brisel::TriangleBoundingVolume &volume) {
        waits = volume.octreeBuildWaiting();
        return !waits;
    });
    return waits;
}

bool MeshLoader::pickingReady(const Brisel::Entity &model)
{
    for (const Brisel::Entity *node : model.children()) {
        for (const Brisel::Component *component : node->components()) {
            const auto *volume = dynamic_cast<const Brisel::TriangleBoundingVolume *>(component);
            if (volume && !volume->octreeReady())
                return false;
        }
    }
    return true;
}

Brisel::SpirVShaderProgram *MeshLoader::phongShaderProgram(bool textured)
{
    Brisel::SpirVShaderProgram *&program = textured ? phongTextureProgram : phongProgram;
    if (!program)
        program = makeShaderProgram(textured ? "multiview.phong.texture" : "multiview.phong");
    return program;
}

Brisel::SpirVShaderProgram *MeshLoader::maskedShaderProgram()
{
    if (!maskedProgram)
        maskedProgram = makeShaderProgram("multiview.phong.texture.mask");
    return maskedProgram;
}

Brisel::SpirVShaderProgram *MeshLoader::makeShaderProgram(const std::string &name)
{
    auto *program = createObjectChild<Brisel::SpirVShaderProgram>(*rootEntity);
    program->vertexShader.set(fmt::format("brisel/shaders/{}.vert.spv", name));
    program->fragmentShader.set(fmt::format("brisel/shaders/{}.frag.spv", name));
    return program;
}

} // namespace tav::brisel
