#pragma once

#include <filesystem>

namespace TavTest {

// Makes the build folder, where the build stages brisel/shaders/ and assets/, the working
// directory, so that the tests read the program's files by the relative paths the program uses.
inline void enterRunFolder()
{
    std::filesystem::current_path(TAV_RUN_FOLDER);
}

} // namespace TavTest
