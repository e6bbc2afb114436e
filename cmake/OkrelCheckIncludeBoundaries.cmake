# Fails when a file includes the internals of a library it does not belong to:
#   cmake -DOKREL_ROOT=<project folder> -DOKREL_FOLDERS=src,tests,... [-DOKREL_KNOWN_CROSSINGS=<file>,...]
#         -P OkrelCheckIncludeBoundaries.cmake
# Internal are the headers under src/VelGpu/vulkan/ (the Vulkan side of the GPU layer) and every
# "<name>_internal.h". A file belongs to the library whose folder holds it: src/<library>/, or
# tests/<library>/ and benchmarks/<library>/ for the library's own tests and benchmarks; outside
# these, the top folder (app, renderer, ...) is its library.
cmake_minimum_required(VERSION 3.25)

function(owner_of path result)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 top)
  list(LENGTH parts depth)
  if(top MATCHES "^(src|tests|benchmarks)$" AND depth GREATER 2)
    list(GET parts 1 top)
  endif()
  set(${result} "${top}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" folders "${OKREL_FOLDERS}")
# Files that still cross and are to be moved onto public queries; every other crossing fails.
string(REPLACE "," ";" knownCrossings "${OKREL_KNOWN_CROSSINGS}")
set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE "${OKREL_ROOT}" "${OKREL_ROOT}/${folder}/*.h" "${OKREL_ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    if(file IN_LIST knownCrossings)
      continue()
    endif()
    owner_of("${file}" owner)
    get_filename_component(directory "${file}" DIRECTORY)
    file(STRINGS "${OKREL_ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" included "${line}")
      # Resolved as the compiler would: next to the including file, else below src/.
      if(EXISTS "${OKREL_ROOT}/${directory}/${included}")
        cmake_path(SET resolved NORMALIZE "${directory}/${included}")
      elseif(EXISTS "${OKREL_ROOT}/src/${included}")
        cmake_path(SET resolved NORMALIZE "src/${included}")
      else()
        continue() # a system or third-party header, or one found through a test folder
      endif()
      if(NOT resolved MATCHES "^src/VelGpu/vulkan/" AND NOT resolved MATCHES "_internal\\.h$")
        continue()
      endif()
      owner_of("${resolved}" internalOwner)
      if(NOT owner STREQUAL internalOwner)
        list(APPEND violations "${file} includes ${included}, an internal header of ${internalOwner}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " message)
  message(FATAL_ERROR "Library boundaries crossed:\n  ${message}")
endif()
