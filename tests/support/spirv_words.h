#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OkrelTest {

// The words of a SPIR-V file; none when it cannot be read.
inline std::vector<uint32_t> readSpirvWords(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes{ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

} // namespace OkrelTest
