// Recomputing local matrices through their bindings after a translation change, against computing
// the same closed form directly over plain arrays.
#include <Brisel/core/transform.h>

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

// Shared by both benchmarks, so they process the same number of transforms and their items per
// second compare directly.
constexpr int transformCount = 10000;

glm::quat rotationOf(int i)
{
    // The axis is normalised because angleAxis expects a unit vector. The angle is in radians and
    // grows with the index: 0 for i = 0, 9.999 for i = 9999.
    return glm::angleAxis(0.001f * float(i), glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
}

// Bytes the allocator hands out and keeps (its bookkeeping included), as seen by the C library.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void LocalMatrixRecompute(benchmark::State &state)
{
    std::vector<std::unique_ptr<Brisel::SrtTransform>> transforms;
    transforms.reserve(transformCount);
    // The first reading is taken after the reserve, so the vector's own array of pointers stays
    // out of the bytes counted per transform.
    const size_t heapBefore = heapInUse();
    for (int i = 0; i < transformCount; ++i) {
        auto transform = std::make_unique<Brisel::SrtTransform>();
        transform->scale.set(glm::vec3(1.0f + 0.001f * float(i)));
        transform->rotation.set(rotationOf(i));
        transforms.push_back(std::move(transform));
    }
    // Everything a transform owns, the transform object itself included.
    const double heapPerTransform = double(heapInUse() - heapBefore) / transformCount;
    float offset = 0.0f;
    for (auto _ : state) {
        // A new offset per iteration gives each transform a translation that differs from the one
        // it already holds, so there is a real change to recompute from.
        offset += 1.0f;
        for (int i = 0; i < transformCount; ++i)
            transforms[i]->translation.set(glm::vec3(offset, float(i), 0.0f));
        benchmark::DoNotOptimize(transforms.back()->localMatrix.get());
    }
    state.counters["heap bytes/transform"] = heapPerTransform;
    state.counters["object bytes"] = double(sizeof(Brisel::SrtTransform));
    state.SetItemsProcessed(state.iterations() * transformCount);
}

// The inputs and results lie in plain contiguous arrays and the matrix function is called
// directly, with the same scales, rotations and translations as above.
void LocalMatrixRecompute_Reference(benchmark::State &state)
{
    struct Srt {
        glm::vec3 scale;
        glm::quat rotation;
        glm::vec3 translation;
    };
    std::vector<Srt> inputs(transformCount);
    std::vector<glm::mat4> matrices(transformCount);
    for (int i = 0; i < transformCount; ++i)
        inputs[i] = {glm::vec3(1.0f + 0.001f * float(i)), rotationOf(i), glm::vec3(0.0f)};
    float offset = 0.0f;
    for (auto _ : state) {
        offset += 1.0f;
        for (int i = 0; i < transformCount; ++i) {
            Srt &srt = inputs[i];
            srt.translation = glm::vec3(offset, float(i), 0.0f);
            matrices[i] = Brisel::update_local_transform_matrix(srt.scale, srt.rotation, srt.translation);
        }
        benchmark::DoNotOptimize(matrices.back());
        // Makes the compiler assume that memory is read here, so the matrices written before the
        // last one count as used and their stores are kept.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * transformCount);
}

} // namespace

BENCHMARK(LocalMatrixRecompute)->Unit(benchmark::kMicrosecond);
BENCHMARK(LocalMatrixRecompute_Reference)->Unit(benchmark::kMicrosecond);
