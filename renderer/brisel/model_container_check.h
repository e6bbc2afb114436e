#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tav::brisel {

// Checks what a binary glTF container (a file that begins with "glTF") says about its own size
// against the file, before the importer allocates what the header claims: the version, a total
// length no larger than the file, and every chunk inside that length. Returns what is wrong, or
// nothing for a sound container and for every other kind of file.
std::optional<std::string> binaryGltfFault(const std::filesystem::path &path);

} // namespace tav::brisel
