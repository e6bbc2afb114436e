#pragma once

#include <cstdarg>

namespace tav::brisel {

// FFmpeg's log as part of the program's: av_log's callback arguments, written through the logger
// "ffmpeg" at the level FFmpeg gives (panic and fatal as critical, error, warning, info, verbose and
// debug as debug, trace). FFmpeg sends a line in pieces: a record is written once its line is
// whole, at the most severe level of its pieces, with FFmpeg's "[codec @ address]" before the text.
// What FFmpeg's own level (av_log_set_level) leaves out stays out, as with FFmpeg's default callback.
// Any thread.
void logFfmpegMessage(void *context, int level, const char *format, va_list arguments);

// While one lives on a thread, FFmpeg's messages from that thread are a probe's answers and are
// written at debug level at most: a hardware decoder the machine lacks is not the user's concern.
class FfmpegProbe
{
public:
    FfmpegProbe();
    ~FfmpegProbe();
    FfmpegProbe(const FfmpegProbe &) = delete;
    FfmpegProbe &operator=(const FfmpegProbe &) = delete;
};

} // namespace tav::brisel
