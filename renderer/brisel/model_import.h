#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

namespace Brisel {
class Entity;
class LayerManager;
} // namespace Brisel

namespace tav::brisel {

// One model load on a thread of its own, whose stack is deep enough for the importer's recursion
// (glTF node chains many thousands deep). The thread reads the file and builds the model's
// entities, materials, meshes and texture pixels, unattached to any scene; the GUI thread takes the
// result once finished() is true. The model's Phong materials follow no picture controls yet.
class ModelImport
{
public:
    // layers must hold the model layers and stay unchanged while the import runs. finished is
    // called on the import's thread when it ends, whichever way.
    ModelImport(std::filesystem::path path, const Brisel::LayerManager *layers, std::function<void()> finished);
    // Asks the import to stop and waits for its thread; what it built is freed.
    ~ModelImport();
    ModelImport(const ModelImport &) = delete;
    ModelImport &operator=(const ModelImport &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // The importer stops at its next progress step, the entity building at its next node.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    void wait();

    // Once finished: the model, null when the import failed; then error() says why.
    std::unique_ptr<Brisel::Entity> takeModel();
    const std::string &error() const { return m_error; }
    uint64_t drawnVertices() const { return m_drawnVertices; }

private:
    static void *run(void *import);

    std::filesystem::path m_path;
    const Brisel::LayerManager *m_layers;
    std::function<void()> m_onFinished;
    std::unique_ptr<Brisel::Entity> m_model;
    std::string m_error;
    uint64_t m_drawnVertices = 0;
    std::atomic<bool> m_cancelled{ false };
    std::atomic<bool> m_finished{ false };
    pthread_t m_thread{};
    bool m_joined = false;
};

} // namespace tav::brisel
