#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace VelGpu;

// Wrappers resolve their record on every call; this measures that lookup against the plain
// indexing it replaces: both read the same handles, in the same shuffled order, and load one field
// of the record each handle names.
//
// A wrapper resolves one handle per call, among other work: no compiler ever gets a run of lookups
// to vectorise. Left to itself, GCC vectorised the reference's loop four lookups at a time, without a
// branch, which made the ratio depend on the machine: where the records' cache answers faster than
// the core runs instructions, the ratio followed the instruction counts (about 2.2x), elsewhere the
// memory hid them (about 1.5x). Both loops are kept scalar, as the code they stand for is.
#if defined(__GNUC__) && !defined(__clang__)
#define OKREL_SCALAR_LOOPS [[gnu::optimize("no-tree-vectorize")]]
#else
#define OKREL_SCALAR_LOOPS
#endif

constexpr uint32_t recordCount = 1024;

std::vector<uint32_t> shuffledOrder()
{
    std::vector<uint32_t> order(recordCount);
    for (uint32_t i = 0; i < recordCount; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

OKREL_SCALAR_LOOPS void ResolveHandle(benchmark::State &state)
{
    VulkanResourceManager manager;
    std::vector<Handle<Queue_t>> handles;
    for (uint32_t i = 0; i < recordCount; ++i)
        handles.push_back(manager.insertQueue(VulkanQueue{ reinterpret_cast<VkQueue>(uintptr_t(i + 1)), &manager }));
    std::vector<Handle<Queue_t>> order;
    for (uint32_t i : shuffledOrder())
        order.push_back(handles[i]);

    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Handle<Queue_t> &handle : order) {
            if (const VulkanQueue *record = manager.getQueue(handle))
                sum += reinterpret_cast<uintptr_t>(record->queue);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(ResolveHandle);

OKREL_SCALAR_LOOPS void ResolveHandle_Reference(benchmark::State &state)
{
    std::vector<VulkanQueue> records;
    for (uint32_t i = 0; i < recordCount; ++i)
        records.push_back(VulkanQueue{ reinterpret_cast<VkQueue>(uintptr_t(i + 1)), nullptr });
    std::vector<Handle<Queue_t>> order;
    for (uint32_t i : shuffledOrder())
        order.push_back(Handle<Queue_t>{ i, 1 });

    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Handle<Queue_t> &handle : order)
            sum += reinterpret_cast<uintptr_t>(records[handle.index].queue);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(ResolveHandle_Reference);

} // namespace
