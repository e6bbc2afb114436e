#pragma once

#include <cstddef>

// Places a file's bytes in the program's read-only data when the including source is assembled,
// between the symbols <symbol>_begin and <symbol>_end. The assembler reads the file itself, so no
// byte array passes through the compiler. Sources using it list the file in their OBJECT_DEPENDS.
#define BRISEL_EMBED_FILE(symbol, path)                                                                \
    __asm__(".pushsection .rodata.brisel_embedded,\"a\",@progbits\n"                                   \
            ".balign 16\n"                                                                             \
            ".globl " #symbol "_begin\n"                                                               \
            ".hidden " #symbol "_begin\n" #symbol "_begin:\n"                                          \
            ".incbin \"" path "\"\n"                                                                   \
            ".globl " #symbol "_end\n"                                                                 \
            ".hidden " #symbol "_end\n" #symbol "_end:\n"                                              \
            ".popsection\n");                                                                          \
    extern "C" __attribute__((visibility("hidden"))) const std::byte symbol##_begin[];                \
    extern "C" __attribute__((visibility("hidden"))) const std::byte symbol##_end[]
