find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Warnings apply to our own targets only; link okrel_warnings privately.
add_library(okrel_warnings INTERFACE)
target_compile_options(okrel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(OKREL_SANITIZE AND OKREL_THREAD_SANITIZE)
  message(FATAL_ERROR "OKREL_SANITIZE and OKREL_THREAD_SANITIZE cannot be combined")
endif()
if(OKREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OKREL_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Marks a library's own target: warnings on, C++20.
function(okrel_library_settings target)
  target_link_libraries(${target} PRIVATE okrel_warnings)
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
