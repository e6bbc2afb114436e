// Reflecting a typical vertex-plus-fragment program (both stages introspected, vertex inputs
// collected, sets merged) against only parsing the same SPIR-V with SPIRV-Cross.
#include <Brisel/gui/render/shader_introspection.h>

#include <VelUtils/logger.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <spirv_cross_c.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole file as bytes and copies them into 32-bit words in the machine's own byte order.
// A file that can't be opened gives an empty vector.
std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_BENCHMARK_SHADER_DIR) + "/" + name, std::ios::binary);
    std::vector<char> bytes{ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    // The division drops an incomplete last word: 10 bytes give 2 words.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The member initialisers read both files, so making a Program before the loop keeps file access
// out of the timing.
struct Program {
    std::vector<uint32_t> vertex = loadWords("reflection.vert.spv");
    std::vector<uint32_t> fragment = loadWords("reflection.frag.spv");
};

void ReflectVertexFragmentProgram(benchmark::State &state)
{
    const Program program;
    const auto logger = VelUtils::Logger::logger("shader program", spdlog::level::warn);
    for (auto _ : state) {
        // Made anew in each iteration because both stages write into the same output; a kept one
        // would carry results over from the iteration before.
        Brisel::Render::IntrospectionOutput output;
        std::vector<Brisel::ShaderAttribute> attributes;
        Brisel::Render::introspectShaderModule(program.vertex, output, logger, {}, &attributes);
        Brisel::Render::introspectShaderModule(program.fragment, output, logger, {});
        // Comes after both stages, so that the merge sees the sets of each.
        Brisel::Render::mergeResourceSets(output.resourceSets);
        benchmark::DoNotOptimize(output);
        benchmark::DoNotOptimize(attributes);
    }
}
BENCHMARK(ReflectVertexFragmentProgram);

void ReflectVertexFragmentProgram_Reference(benchmark::State &state)
{
    const Program program;
    for (auto _ : state) {
        // Each stage gets a context of its own, whose creation and destruction are part of the
        // measured time.
        for (const std::vector<uint32_t> *words : { &program.vertex, &program.fragment }) {
            spvc_context context = nullptr;
            spvc_context_create(&context);
            spvc_parsed_ir ir = nullptr;
            spvc_context_parse_spirv(context, words->data(), words->size(), &ir);
            benchmark::DoNotOptimize(ir);
            // The context owns the parsed result, so this frees both, and ir must not be used
            // afterwards.
            spvc_context_destroy(context);
        }
    }
}
BENCHMARK(ReflectVertexFragmentProgram_Reference);

} // namespace
