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
    join();
}

void ModelImport::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    const std::lock_guard lock(m_mutex);
    m_handedOver.notify_all();
}

void ModelImport::waitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    m_handedOver.wait(lock, [this] { return finished(); });
}

void ModelImport::join()
{
    if (m_joined)
        return;
    pthread_join(m_thread, nullptr);
    m_joined = true;
}

std::unique_ptr<Brisel::Entity> ModelImport::takeModel(std::unique_ptr<Brisel::Entity> replaced)
{
    const bool freesReplaced = replaced != nullptr;
    std::unique_ptr<Brisel::Entity> model;
    {
        waitUntilFinished();
        const std::lock_guard lock(m_mutex);
        model = std::move(m_model);
        m_replaced = std::move(replaced);
        m_taken = true;
        m_handedOver.notify_all();
    }
    // Nothing but the replaced model is left for the thread to do: without one it ends at once.
    if (!freesReplaced)
        join();
    return model;
}

void *ModelImport::run(void *argument)
{
    static_cast<ModelImport *>(argument)->import();
    return nullptr;
}

void ModelImport::import()
{
    std::unique_ptr<Brisel::Entity> model;
    try {
        model = MeshLoader::load(m_path, const_cast<Brisel::LayerManager *>(m_layers), nullptr, nullptr,
                                 m_drawnVertices, &m_cancelled);
        // Picking a large model first needs its triangles sorted into octrees: filled here, and
        // built once the window shows the model, not in its first frame nor beside its drawing.
        MeshLoader::preparePicking(*model, &m_cancelled);
    } catch (const NothingToShow &error) {
        model.reset();
        m_error = error.what();
        m_nothingToShow = true;
    } catch (const std::exception &error) {
        model.reset();
        m_error = error.what();
    } catch (...) {
        model.reset();
        m_error = "Failed to load mesh: unknown error";
    }
    if (m_cancelled.load(std::memory_order_relaxed)) {
        model.reset();
        m_error = "Failed to load mesh: the import was abandoned";
        m_nothingToShow = false;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_model = std::move(model);
        m_finished.store(true, std::memory_order_release);
        m_handedOver.notify_all();
    }
    if (m_onFinished) {
        try {
            m_onFinished();
        } catch (const std::exception &error) {
            VEL_DEFAULT_LOG_ERROR("Model {}: the end of the import could not be announced: {}", m_path.string(),
                                  error.what());
        }
    }
    // A model abandoned after it was finished, or the model the taken one replaces, is freed here,
    // away from the window's thread.
    std::unique_ptr<Brisel::Entity> untaken;
    std::unique_ptr<Brisel::Entity> replaced;
    {
        std::unique_lock lock(m_mutex);
        m_handedOver.wait(lock, [this] { return m_taken || m_cancelled.load(std::memory_order_relaxed); });
        untaken = std::move(m_model);
        replaced = std::move(m_replaced);
    }
    untaken.reset();
    replaced.reset();
    m_ended.store(true, std::memory_order_release);
}

} // namespace tav::brisel
