# Recording and submitting a frame through the layer against raw Vulkan calls.
okrel_add_benchmark(VelGpuRecordingBenchmark SOURCES recording_benchmark.cpp LIBRARIES VelGpu Vulkan::Vulkan)
target_compile_definitions(VelGpuRecordingBenchmark PRIVATE
  OKREL_GPU_BENCHMARK_SHADER_DIR="${CMAKE_CURRENT_BINARY_DIR}/recording_shaders")
okrel_compile_shaders(VelGpuRecordingBenchmark
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/recording_shaders
  SOURCES ../../tests/VelGpu/shaders/triangle.vert ../../tests/VelGpu/shaders/view_color.frag)
