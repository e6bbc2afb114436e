find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# mold links the large test executables several times faster than the default linker, and linking
# runs once per test executable; without it the default linker is used.
find_program(OKREL_MOLD_PROGRAM mold)
if(OKREL_MOLD_PROGRAM AND PROJECT_IS_TOP_LEVEL)
  add_link_options(-fuse-ld=mold)
endif()

# Warnings apply to our own targets only; link okrel_warnings privately.
add_library(okrel_warnings INTERFACE)
target_compile_options(okrel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(OKREL_WARNINGS_AS_ERRORS)
  target_compile_options(okrel_warnings INTERFACE -Werror)
endif()

# Sanitizers travel with our libraries: every target that links one of them, in this project or in
# one that adds ours as a subdirectory, is compiled and linked with the same checks. Targets that
# link none of our libraries (test and benchmark support) link okrel_sanitizers themselves.
if(OKREL_SANITIZE AND OKREL_THREAD_SANITIZE)
  message(FATAL_ERROR "OKREL_SANITIZE and OKREL_THREAD_SANITIZE cannot be combined")
endif()
add_library(okrel_sanitizers INTERFACE)
# Instrumented code at -O2 with full debug information compiles about three times slower than at
# -Og with line tables, which is all a sanitizer report needs; the instrumented builds only run
# tests, never benchmarks that time anything.
if(OKREL_SANITIZE OR OKREL_THREAD_SANITIZE)
  target_compile_options(okrel_sanitizers INTERFACE -Og -g1)
endif()
if(OKREL_SANITIZE)
  target_compile_options(okrel_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(okrel_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(OKREL_THREAD_SANITIZE)
  target_compile_options(okrel_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(okrel_sanitizers INTERFACE -fsanitize=thread)
endif()

# okrel_check_headers(<library>): every public header of the library's folder (not "*_internal.h",
# nothing under a "vulkan" folder) gets a translation unit of its own that includes only that
# header, compiled with the library's usage requirements; a header that leans on includes it does
# not make itself breaks the build. Compile only: nothing is linked.
function(okrel_check_headers library)
  if(NOT OKREL_CHECK_HEADERS)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "(_internal\\.h|/vulkan/[^/]*\\.h)$")
  set(sources "")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${header})
    string(MAKE_C_IDENTIFIER ${name} name)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/header_check/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${source})
  endforeach()
  add_library(${library}_header_check OBJECT ${sources})
  target_link_libraries(${library}_header_check PRIVATE ${library} okrel_warnings)
  # Parsing is what is checked: no optimisation, debug information or instrumentation to pay for.
  # On the sources, because their options come after the target's, and so after the optimisation and
  # the sanitizers the library passes on, which would otherwise win.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-O0;-g0;-fno-sanitize=all")
endfunction()

# Marks a library's own target: warnings on, sanitizers passed on to its users, C++20, and its
# headers checked to compile on their own.
function(okrel_library_settings target)
  target_link_libraries(${target} PUBLIC okrel_sanitizers PRIVATE okrel_warnings)
  target_compile_features(${target} PUBLIC cxx_std_20)
  okrel_check_headers(${target})
endfunction()
