#pragma once

#include <cstdint>

namespace VelGui {

// The key code (VelGui::Key) of a keyboard scan code with its extended-key bit (0x100), -1 for scan
// codes without one and for anything from 512 up.
int32_t scanCodeToKey(uint32_t scanCode);

} // namespace VelGui
