#pragma once

#include <spirv_words.h>

#include <string>

namespace OkrelTest {

// A module the tests compile into the build folder for reflection.
inline std::vector<uint32_t> loadWords(const std::string &name)
{
    return readSpirvWords(std::string(OKREL_REFLECTION_SHADER_DIR) + "/" + name);
}

} // namespace OkrelTest
