#pragma once

#include "model_file_lookup.h"

#include <assimp/IOSystem.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tav::brisel {

// The importer's file access for one model: the files a model names itself (glTF buffers, OBJ
// material libraries) are found as its textures are (ModelFileLookup), and only regular files are
// opened. The model file itself is opened only as given. Read access only. The lookup is the load's
// one, shared with the loader's textures.
class ModelIoSystem : public Assimp::IOSystem
{
public:
    ModelIoSystem(std::filesystem::path modelPath, std::shared_ptr<ModelFileLookup> lookup);
    ~ModelIoSystem() override;

    bool Exists(const char *file) const override;
    char getOsSeparator() const override;
    Assimp::IOStream *Open(const char *file, const char *mode) override;
    void Close(Assimp::IOStream *stream) override;

private:
    std::optional<std::filesystem::path> resolve(const char *file) const;

    std::filesystem::path m_modelPath;
    // The importer asks through const and non-const calls alike; the lookup keeps what it has read.
    std::shared_ptr<ModelFileLookup> m_lookup;
    mutable std::set<std::string> m_warned;
};

} // namespace tav::brisel
