#pragma once

#include <atomic>
#include <condition_variable>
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
//
// The thread stays until the model is taken or the import is cancelled: a model nobody takes is
// freed there, never on the GUI thread, and so is the model the taken one replaces. Once cancelled, the import stops at its next read of the
// file, before the importer's post-processing, or within a step of the conversion.
class ModelImport
{
public:
    // layers must hold the model layers and stay unchanged while the import runs. finished is
    // called on the import's thread when it ends, whichever way. The model's large picking trees
    // are left to be built once it is on screen (MeshLoader::startPicking).
    ModelImport(std::filesystem::path path, const Brisel::LayerManager *layers, std::function<void()> finished);
    // Cancels the import and waits for its thread, which frees what it built.
    ~ModelImport();
    ModelImport(const ModelImport &) = delete;
    ModelImport &operator=(const ModelImport &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // The result is there (or the error): takeModel does not wait for the import.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // The thread has done everything, freeing an untaken model included: destroying the import
    // does not wait.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    void cancel();
    void waitUntilFinished();

    // Waits until finished, then hands the model over and lets the thread end; null when the
    // import failed (then error() says why) or was cancelled. The thread first frees replaced, the
    // model this one replaces, out of every scene and followed by nothing on other threads: its
    // meshes, textures and picking trees (which may still be built) are freed away from the caller,
    // who keeps the import until ended(). Without replaced, the thread is joined before the return.
    std::unique_ptr<Brisel::Entity> takeModel(std::unique_ptr<Brisel::Entity> replaced = nullptr);
    const std::string &error() const { return m_error; }
    // The import failed because the file holds nothing to show (MeshLoader's NothingToShow).
    bool nothingToShow() const { return m_nothingToShow; }
    uint64_t drawnVertices() const { return m_drawnVertices; }

private:
    static void *run(void *import);
    void import();
    void join();

    std::filesystem::path m_path;
    const Brisel::LayerManager *m_layers;
    std::function<void()> m_onFinished;
    std::string m_error;
    bool m_nothingToShow = false;
    uint64_t m_drawnVertices = 0;
    std::atomic<bool> m_cancelled{ false };
    std::atomic<bool> m_finished{ false };
    std::atomic<bool> m_ended{ false };
    // The model between the import and its hand-over; m_taken says the GUI thread has it.
    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::unique_ptr<Brisel::Entity> m_model;
    std::unique_ptr<Brisel::Entity> m_replaced;
    bool m_taken = false;
    pthread_t m_thread{};
    bool m_joined = false;
};

} // namespace tav::brisel
