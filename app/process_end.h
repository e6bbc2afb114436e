#pragma once

#include <chrono>

namespace tav::qt {

// How long a close waits for the frames the GPU still draws before it leaves them to the end of the
// process. A frame of a large model drawn on the processor (lavapipe) takes seconds, and the
// renderer's teardown would wait out all of it.
inline constexpr std::chrono::milliseconds CloseFrameWait{ 250 };

// Ends the process with exitCode at once, without any teardown, while the GPU still draws: nothing
// the GPU uses is destroyed, and the operating system frees it all with the process. Whatever the
// user set is on disk already (the sidecars are written at each change, the settings when the loop
// quit; what is still pending is written here), and the logs are flushed. GUI thread, after the
// event loop returned.
[[noreturn]] void endProcessWhileDrawing(int exitCode);

} // namespace tav::qt
