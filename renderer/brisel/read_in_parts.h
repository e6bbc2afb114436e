#pragma once

#include <VelUtils/byte_buffer.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

namespace tav::brisel::Private {

// Reads the rest of an open file a part at a time (a few milliseconds of a disk each), and no part
// once cancelled is set; beforePart, when given, runs before each part. Null when the read failed
// or was cancelled.
std::optional<VelUtils::ByteBuffer> readInParts(std::FILE *file, const std::atomic<bool> *cancelled,
                                                const std::function<void()> &beforePart = {});

} // namespace tav::brisel::Private
