#pragma once

#include "model_file_lookup.h"

#include <VelUtils/byte_buffer.h>

#include <assimp/IOSystem.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tav::brisel {

namespace Private {
// Runs before each read of a model's files, on the import's thread, with the file and the
// import's cancel flag (null when it has none): lets a test hold an import at a read, as a slow
// disk would. The program sets none. Replacing it waits for no read in progress.
using ModelReadHook = std::function<void(const std::filesystem::path &file, const std::atomic<bool> *cancelled)>;
void setModelReadHook(ModelReadHook hook);
} // namespace Private

// Reads a whole file a model names (a texture image) as the importer's reads go: a part at a time,
// each part seen by the read hook first, and no part once cancelled is set. Only a regular file is
// read. Null when the file cannot be opened or read, or the read was cancelled.
std::optional<VelUtils::ByteBuffer> readModelFile(const std::filesystem::path &file, const std::atomic<bool> *cancelled);

// The importer's file access for one model: the files a model names itself (glTF buffers, OBJ
// material libraries) are found as its textures are (ModelFileLookup), and only regular files are
// opened. The model file itself is opened only as given. Read access only. The lookup is the load's
// one, shared with the loader's textures.
//
// Once cancelled is set, every read and seek fails and nothing more is opened: the importer stops
// at its next read, whatever it makes of its progress reports. An OBJ model file is read at most a
// MiB at a time, so that its parse comes to that next read soon, and that read throws, so that the
// importer builds nothing of what it parsed.
class ModelIoSystem : public Assimp::IOSystem
{
public:
    ModelIoSystem(std::filesystem::path modelPath, std::shared_ptr<ModelFileLookup> lookup,
                  const std::atomic<bool> *cancelled = nullptr);
    ~ModelIoSystem() override;

    bool Exists(const char *file) const override;
    char getOsSeparator() const override;
    Assimp::IOStream *Open(const char *file, const char *mode) override;
    void Close(Assimp::IOStream *stream) override;

private:
    std::optional<std::filesystem::path> resolve(const char *file) const;

    std::filesystem::path m_modelPath;
    const std::atomic<bool> *m_cancelled = nullptr;
    // The importer asks through const and non-const calls alike; the lookup keeps what it has read.
    std::shared_ptr<ModelFileLookup> m_lookup;
    mutable std::set<std::string> m_warned;
};

} // namespace tav::brisel
