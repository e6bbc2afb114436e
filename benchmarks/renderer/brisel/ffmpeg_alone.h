#pragma once

#include <string>

namespace OkrelBenchmark {

// Decodes the file's first stream with FFmpeg alone on every core, touching each frame without
// copying it: the plain reference of the video benchmarks. With a frame limit it stops once that
// many frames came out. Returns the frames decoded, or -1 when FFmpeg refuses the file.
int decodeWithFfmpegAlone(const std::string &file, int frameLimit = -1);

} // namespace OkrelBenchmark
