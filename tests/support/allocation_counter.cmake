# The shared allocation counter (allocation_counter.h), for tests and benchmarks alike. An object
# library, so that its replacement operator new always reaches the program that links it.
add_library(okrel_allocation_counter OBJECT ${CMAKE_CURRENT_LIST_DIR}/allocation_counter.cpp)
target_include_directories(okrel_allocation_counter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(okrel_allocation_counter PUBLIC okrel_sanitizers PRIVATE okrel_warnings)
