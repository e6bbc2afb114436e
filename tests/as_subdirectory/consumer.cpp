// Built by a project that adds ours as a subdirectory; linking and running it is the test.
#include <VelUtils/file.h>

// The sanitizer options come with the library, not from the folder they were set in.
#if defined(OKREL_CONSUMER_EXPECTS_ADDRESS_SANITIZER) && !defined(__SANITIZE_ADDRESS__)
#error "the address sanitizer options did not reach a target linking VelUtils"
#endif
#if defined(OKREL_CONSUMER_EXPECTS_THREAD_SANITIZER) && !defined(__SANITIZE_THREAD__)
#error "the thread sanitizer options did not reach a target linking VelUtils"
#endif

int main(int, char **argv)
{
    VelUtils::File self(argv[0]);
    return self.exists() ? 0 : 1;
}
