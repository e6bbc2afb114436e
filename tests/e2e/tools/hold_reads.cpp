// Preloaded into the program (LD_PRELOAD) by an end-to-end test to stand for a slow disk under one
// file: reads of that file wait while the test holds them, so that an import lasts as long as the
// test wants, whatever the machine's speed.
//
//   OKREL_HOLD_FILE  the file whose reads are held
//   OKREL_HOLD_GATE  a path: while a file exists there, each read of the held file waits (two
//                    minutes at most); while "<gate>.slow" exists, each read not held so takes
//                    one second, as a slow disk's would
//
// Each read and the closing of the held file append a line, "read" or "close", to "<gate>.log".

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using FreadFunction = size_t (*)(void *, size_t, size_t, FILE *);
using FcloseFunction = int (*)(FILE *);

bool exists(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isHeldFile(FILE *stream)
{
    const char *held = std::getenv("OKREL_HOLD_FILE");
    if (!held || !stream)
        return false;
    struct stat heldStatus {}, streamStatus {};
    if (::stat(held, &heldStatus) != 0 || ::fstat(fileno(stream), &streamStatus) != 0)
        return false;
    return heldStatus.st_dev == streamStatus.st_dev && heldStatus.st_ino == streamStatus.st_ino;
}

std::string gate()
{
    const char *path = std::getenv("OKREL_HOLD_GATE");
    return path ? std::string(path) : std::string();
}

void note(const char *line)
{
    const std::string log = gate() + ".log";
    // Written with plain calls: the stdio calls this file replaces are not used for its own log.
    const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (descriptor < 0)
        return;
    const std::string text = std::string(line) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(descriptor, text.data(), text.size());
    ::close(descriptor);
}

void holdRead()
{
    const std::string path = gate();
    if (path.empty())
        return;
    note("read");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool held = false;
    while (exists(path) && std::chrono::steady_clock::now() < deadline) {
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!held && exists(path + ".slow"))
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

extern "C" size_t fread(void *buffer, size_t size, size_t count, FILE *stream)
{
    static const auto next = reinterpret_cast<FreadFunction>(::dlsym(RTLD_NEXT, "fread"));
    if (isHeldFile(stream))
        holdRead();
    return next(buffer, size, count, stream);
}

extern "C" int fclose(FILE *stream)
{
    static const auto next = reinterpret_cast<FcloseFunction>(::dlsym(RTLD_NEXT, "fclose"));
    if (isHeldFile(stream) && !gate().empty())
        note("close");
    return next(stream);
}
