// A suppressed log call against an empty loop, and whole-file reading against pread into a fresh
// buffer made ready the same way.
#include <VelUtils/file.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void LogBelowLevel(benchmark::State &state)
{
    // The threshold is warn, so the debug call below is dropped and only its cost when suppressed
    // is timed.
    auto logger = VelUtils::Logger::logger("benchmark", spdlog::level::warn);
    int value = 0;
    for (auto _ : state) {
        VEL_LOG_DEBUG(logger, "suppressed {} {}", value, "text");
        // The reference loop makes this same increment, so the difference between the two results
        // is the log call alone.
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(LogBelowLevel);

void LogBelowLevel_Reference(benchmark::State &state)
{
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(++value);
}
BENCHMARK(LogBelowLevel_Reference);

constexpr size_t FileSize = 64u << 20;

const std::string &bigFile()
{
    // Initialised on the first call only, so both benchmarks read one file; they call this before
    // their loops, which keeps the writing out of the measured time.
    static const std::string path = [] {
        // The process id in the name keeps concurrent runs from sharing a file.
        const auto file = std::filesystem::temp_directory_path() / ("velutils_readall_" + std::to_string(::getpid()));
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31);
        std::ofstream out(file, std::ios::binary);
        // 64 writes of the 1 MiB chunk give exactly FileSize; this holds only while FileSize is a
        // multiple of the chunk size.
        for (size_t written = 0; written < FileSize; written += chunk.size())
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // atexit takes a plain function pointer, so the lambda cannot capture the path and builds
        // it again from the same parts. Both expressions must stay alike, or the file is left
        // behind.
        std::atexit([] { std::filesystem::remove(std::filesystem::temp_directory_path() /
                                                 ("velutils_readall_" + std::to_string(::getpid()))); });
        return file.string();
    }();
    return path;
}

void ReadAll64MiB(benchmark::State &state)
{
    VelUtils::File file(bigFile());
    if (!file.open(std::ios::in | std::ios::binary)) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        auto data = file.readAll();
        if (data.size() != FileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(ReadAll64MiB)->Unit(benchmark::kMillisecond);

// The plainest whole-file read: pread into a fresh buffer of the file's size, made ready as readAll
// makes its own, so that the ratio measures the read and not the first touch of fresh memory.
void ReadAll64MiB_Reference(benchmark::State &state)
{
    const int fd = ::open(bigFile().c_str(), O_RDONLY);
    for (auto _ : state) {
        // Plain new[] leaves the bytes uninitialised; std::make_unique would zero all 64 MiB first
        // and add that to the measured time.
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[FileSize]);
        VelUtils::prepareLargeBuffer(buffer.get(), FileSize);
        size_t done = 0;
        while (done < FileSize) {
            // pread may return less than asked, so both the target and the offset advance by what
            // has arrived: after 1 MiB, the next call asks for 63 MiB at offset 1 MiB.
            const ssize_t count = ::pread(fd, buffer.get() + done, FileSize - done, static_cast<off_t>(done));
            // Zero is end of file and a negative count an error; either leaves done short, which
            // the check after the loop reports.
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
        if (done != FileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(ReadAll64MiB_Reference)->Unit(benchmark::kMillisecond);

} // namespace
