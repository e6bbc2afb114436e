#pragma once

// What the video decoder's source files share.

#include <string>

namespace tav::brisel::Private {

// FFmpeg's decoder threads, and the conversion's: more than four give little for one stream and
// take cores from the rest.
constexpr unsigned maximumDecoderThreads = 4;
// How many of them: the cores this process may run on, at most maximumDecoderThreads. More threads
// than cores only take turns with the window's thread.
unsigned decoderThreadCount();


// FFmpeg's text for an error code.
std::string errorText(int error);
// Formats the renderer uploads as they come; everything else is converted to yuv420p.
bool isQueuedAsItComes(int format);
const char *pixelFormatName(int format);

} // namespace tav::brisel::Private
