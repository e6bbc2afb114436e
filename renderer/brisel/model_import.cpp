#include "model_import.h"

#include "mesh_loader.h"

#include <Brisel/core/entity.h>
#include <VelUtils/logging.h>

#include <stdexcept>
#include <system_error>

namespace tav::brisel {

namespace {

// The importer recurses once per node level; 18,000 nested glTF nodes need far more than the
// default 8 MB. The stack is address space, taken as it is used.
constexpr size_t importStackSize = size_t(512) << 20;

} // namespace

ModelImport::ModelImport(std::filesystem::path path, const Brisel::LayerManager *layers, std::function<void()> finished)
    : m_path(std::move(path))
    , m_layers(layers)
    , m_onFinished(std::move(finished))
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, importStackSize);
    const int result = pthread_create(&m_thread, &attributes, &ModelImport::run, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        m_joined = true;
        throw std::system_error(result, std::generic_category(), "Failed to load mesh: cannot start the import thread");
    }
}

ModelImport::~ModelImport()
{
    cancel();
    wait();
}

void ModelImport::wait()
{
    if (m_joined)
        return;
    pthread_join(m_thread, nullptr);
    m_joined = true;
}

std::unique_ptr<Brisel::Entity> ModelImport::takeModel()
{
    wait();
    return std::move(m_model);
}

void *ModelImport::run(void *argument)
{
    auto *import = static_cast<ModelImport *>(argument);
    try {
        import->m_model = MeshLoader::load(import->m_path, const_cast<Brisel::LayerManager *>(import->m_layers), nullptr,
                                           nullptr, import->m_drawnVertices, &import->m_cancelled);
        // Picking a large model first needs its triangles sorted into octrees: filled here, and
        // built while the window draws the model, not in its first frame.
        MeshLoader::preparePicking(*import->m_model, &import->m_cancelled);
    } catch (const std::exception &error) {
        import->m_model.reset();
        import->m_error = error.what();
    } catch (...) {
        import->m_model.reset();
        import->m_error = "Failed to load mesh: unknown error";
    }
    // An abandoned import frees what it built on its own thread, away from the window's.
    if (import->m_cancelled.load(std::memory_order_relaxed))
        import->m_model.reset();
    import->m_finished.store(true, std::memory_order_release);
    if (import->m_onFinished) {
        try {
            import->m_onFinished();
        } catch (const std::exception &error) {
            VEL_DEFAULT_LOG_ERROR("Model {}: the end of the import could not be announced: {}", import->m_path.string(),
                                  error.what());
        }
    }
    return nullptr;
}

} // namespace tav::brisel
