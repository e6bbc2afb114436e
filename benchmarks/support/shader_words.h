#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OkrelBenchmark {

// The words of a shader the build compiled ("<folder>/<name>.spv"); empty when the file is missing.
inline std::vector<uint32_t> loadShaderWords(const std::string &folder, const std::string &name)
{
    std::ifstream file(folder + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

} // namespace OkrelBenchmark
