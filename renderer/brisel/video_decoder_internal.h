#pragma once

// What the video decoder's source files share.

#include <string>

namespace tav::brisel::Private {

// FFmpeg's decoder threads, and the conversion's: more than four give little for one stream and
// take cores from the rest.
constexpr unsigned maximumDecoderThreads = 4;

// FFmpeg's text for an error code.
std::string errorText(int error);
// Formats the renderer uploads as they come; everything else is converted to yuv420p.
bool isQueuedAsItComes(int format);
const char *pixelFormatName(int format);

} // namespace tav::brisel::Private
