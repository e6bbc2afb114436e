#pragma once

#include <glm/mat4x4.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct aiMaterial;
struct aiMesh;
struct aiNode;
struct aiScene;
struct aiTexture;

namespace VelBindings {
template<typename T>
class Property;
}

namespace Brisel {
class Entity;
class LayerManager;
class Material;
class Mesh;
class SpirVShaderProgram;
class Texture2D;
} // namespace Brisel

namespace tav::brisel {

class ModelFileLookup;

// A model file that was read but holds nothing to show (no meshes, or no triangle with an area):
// not damaged, only empty. The text says so, as any "Failed to load mesh: ..." does.
class NothingToShow : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace Private {
// Builds the entities of a scene that did not come from a file, as the loader does after the
// import: for scenes no importer produces (cyclic node graphs, references the scene lacks).
struct MeshLoaderAccess {
    static std::unique_ptr<Brisel::Entity> loadScene(const aiScene &scene, const std::filesystem::path &path,
                                                     Brisel::LayerManager *layers,
                                                     const VelBindings::Property<float> *evGain,
                                                     const VelBindings::Property<float> *contrast,
                                                     uint64_t &drawnVertices);
};
} // namespace Private

// Turns one model file (anything Assimp reads) into entities the renderer draws and picks. Node
// transforms are baked into the vertices, so the result is flat: a root entity without components
// whose children are the mesh-bearing nodes, each with a mesh renderer and (but for skybox meshes)
// a triangle bounding volume per mesh. Materials, meshes, textures and shader programs are object
// children of the root and live exactly as long as it. Textures are found as ModelFileLookup
// finds files, or decoded from the model when it embeds them; the importer and the textures read
// through ModelIoSystem, so only regular files are ever opened.
class MeshLoader
{
public:
    // layers must hold "Skybox", "Alpha" and "Opaque". evGain and contrast must outlive the model:
    // its Phong materials follow them. drawnVertices grows by the vertices of every mesh reference.
    // Throws std::runtime_error "Failed to load mesh: ..." with the reason when Assimp cannot import
    // the file or a binary glTF container claims more than the file holds (checked first), and
    // NothingToShow when the model has no triangle with an area within reach of the camera; then
    // nothing is left behind and drawnVertices is unchanged.
    static std::unique_ptr<Brisel::Entity> load(std::filesystem::path path, Brisel::LayerManager *layers,
                                                const VelBindings::Property<float> *evGain,
                                                const VelBindings::Property<float> *contrast, uint64_t &drawnVertices);
    // The same, off the GUI thread: without the picture controls (null), which followPictureControls
    // connects later, and stopping with "Failed to load mesh: the import was abandoned" once
    // cancelled is set: at the next read of the model's files, its texture images included, before
    // the next texture decode (within it, for a JPEG image), and within a search for a file.
    static std::unique_ptr<Brisel::Entity> load(std::filesystem::path path, Brisel::LayerManager *layers,
                                                const VelBindings::Property<float> *evGain,
                                                const VelBindings::Property<float> *contrast, uint64_t &drawnVertices,
                                                const std::atomic<bool> *cancelled);
    // Connects the Phong materials of a model loaded without picture controls to them and writes
    // their current values. GUI thread.
    static void followPictureControls(Brisel::Entity &model, const VelBindings::Property<float> *evGain,
                                      const VelBindings::Property<float> *contrast);
    // Prepares the triangle octrees of a loaded model's bounding volumes on the calling thread and
    // builds the trees of small meshes; the trees of large meshes wait for startPicking, so that
    // the window's first frame with the model neither waits for them nor shares the processor with
    // their builds. Until they are built picking finds nothing of those meshes. Stops early once
    // cancelled is set.
    static void preparePicking(Brisel::Entity &model, const std::atomic<bool> *cancelled = nullptr);
    // Starts the builds preparePicking left, each on a thread of its own, and returns whether any
    // started. ready is then called once, on the thread that finishes the last of them, when all
    // are built (not when the model is freed first).
    static bool startPicking(Brisel::Entity &model, std::function<void()> ready = {});
    // Whether some tree of the model waits for startPicking.
    static bool pickingWaitsToStart(const Brisel::Entity &model);
    // Whether every bounding volume of the model answers ray tests (none is being built). Cheap
    // enough to ask at every frame: it allocates nothing.
    static bool pickingReady(const Brisel::Entity &model);

    ~MeshLoader();
    MeshLoader(const MeshLoader &) = delete;
    MeshLoader &operator=(const MeshLoader &) = delete;

private:
    friend struct Private::MeshLoaderAccess;

    struct BuiltMesh {
        glm::mat4 transform;
        Brisel::Mesh *mesh = nullptr;
        // The extent of the triangles' vertices, walked once for every renderer of the mesh.
        glm::vec3 extentMin{ 0.0f };
        glm::vec3 extentMax{ 0.0f };
    };
    struct BuiltMaterial {
        Brisel::Material *material = nullptr;
        // A Phong material with a loaded texture samples texture coordinates; meshes without them
        // get this copy without the texture, made on first need.
        Brisel::Material *untexturedTwin = nullptr;
        bool textured = false;
        // Drawn in the "Alpha" layer, after the opaque ones.
        bool blended = false;
        // A glTF material that is not double-sided: its back faces are not drawn.
        bool singleSided = false;
    };
    // How a material's alpha counts: a masked material discards texels below the cutoff, a blended
    // one is drawn with its opacity (times the opacity image's, when it has one).
    struct MaterialAlpha {
        float opacity = 1.0f;
        float cutoff = 0.5f;
        bool masked = false;
        bool blended = false;
        Brisel::Texture2D *opacityTexture = nullptr;
    };

    MeshLoader(const std::filesystem::path &path, Brisel::LayerManager *layers,
               const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast,
               uint64_t &drawnVertices, const std::atomic<bool> *cancelled);
    // Builds the entities of an imported scene; the scene is not kept.
    MeshLoader(const aiScene &scene, const std::filesystem::path &path, Brisel::LayerManager *layers,
               const VelBindings::Property<float> *evGain, const VelBindings::Property<float> *contrast,
               uint64_t &drawnVertices);

    void build(const aiScene &scene);
    void throwIfCancelled() const;
    void processNode(const aiScene &scene, const aiNode &node, const glm::mat4 &world);
    Brisel::Material *materialFor(const aiMaterial *aiMat, const aiMesh &mesh);
    BuiltMaterial makeMaterial(const aiMaterial &aiMat);
    MaterialAlpha materialAlpha(const aiMaterial &aiMat);
    Brisel::Material *makeUntexturedTwin(const aiMaterial &aiMat);
    // Each reference is looked up once; one that yields nothing is warned about then and gives null.
    Brisel::Texture2D *textureFor(const std::string &storedPath);
    Brisel::Texture2D *fileTexture(const std::string &storedPath);
    Brisel::Texture2D *loadFileTexture(const std::string &file);
    Brisel::Texture2D *embeddedTexture(const std::string &storedPath, const aiTexture &embedded);
    Brisel::Texture2D *withOpacity(Brisel::Texture2D &color, Brisel::Texture2D &opacity);
    Brisel::Mesh *MakeMesh(const aiMesh &mesh, const glm::mat4 &transform);
    Brisel::SpirVShaderProgram *phongShaderProgram(bool textured);
    Brisel::SpirVShaderProgram *maskedShaderProgram();
    Brisel::SpirVShaderProgram *makeShaderProgram(const std::string &name);

    std::unordered_map<const aiMaterial *, BuiltMaterial> materialCache;
    // A mesh is shared only between references with the same transform.
    std::unordered_map<const aiMesh *, std::vector<BuiltMesh>> meshCache;
    std::unordered_map<std::string, Brisel::Texture2D *> textureCache;
    std::unique_ptr<Brisel::Entity> rootEntity;
    Brisel::SpirVShaderProgram *phongProgram = nullptr;
    Brisel::SpirVShaderProgram *phongTextureProgram = nullptr;
    Brisel::SpirVShaderProgram *maskedProgram = nullptr;
    // The imported scene while it is built: embedded textures are read from it.
    const aiScene *m_scene = nullptr;
    // The load's one lookup, shared with the importer's file access.
    std::shared_ptr<ModelFileLookup> m_lookup;
    std::unordered_map<std::string, Brisel::Texture2D *> m_texturesByFile;
    // Faces the import dropped for indices beyond their mesh, reported with the mesh.
    std::unordered_map<const aiMesh *, uint64_t> m_droppedFaces;

    std::filesystem::path m_path;
    Brisel::LayerManager *m_layers = nullptr;
    const VelBindings::Property<float> *m_evGain = nullptr;
    const VelBindings::Property<float> *m_contrast = nullptr;
    uint64_t &m_drawnVertices;
    const std::atomic<bool> *m_cancelled = nullptr;
    // Whether some mesh renderer was made: a model without one has nothing to show.
    bool m_drawsTriangles = false;
    // Whether some triangle has an area: one whose corners all lie on a line shows nothing.
    bool m_showsArea = false;
};

} // namespace tav::brisel
