# Small videos made with FFmpeg's encoders (test_videos.h), for tests and benchmarks alike.
add_library(okrel_test_videos STATIC ${CMAKE_CURRENT_LIST_DIR}/test_videos.cpp)
target_include_directories(okrel_test_videos PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(okrel_test_videos PUBLIC PkgConfig::FFMPEG okrel_sanitizers PRIVATE okrel_warnings)
