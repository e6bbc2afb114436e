/*
 * Times three operations of the bindings library, emitting a signal, setting a property and
 * updating a bound expression, next to a hand-written equivalent registered with the suffix
 * _Reference. Both halves of a pair take the same arguments and feed the same values, so their
 * times and allocation counts compare directly. Setup comes first, then an AllocationCounter, then
 * the timed loop; the counter reports when the function returns.
 */
#include <VelBindings/binding.h>
#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <allocation_counter.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <utility>
#include <vector>

using namespace VelBindings;

namespace {

// Reports how many allocations happen per iteration.
class AllocationCounter
{
public:
    // Whatever is allocated from here on is charged to the iterations, so make it after the setup
    // and directly before the loop.
    explicit AllocationCounter(benchmark::State &state)
        : m_state(state)
        , m_start(OkrelTest::allocationCount())
    {
    }
    // Runs before the signal, property or vector declared above it is destroyed, so their teardown
    // is not part of the count.
    ~AllocationCounter()
    {
        // kAvgIterations divides the total by the iteration count: 3 allocations over 1,000
        // iterations show as 0.003.
        m_state.counters["allocs/iter"] =
                benchmark::Counter(double(OkrelTest::allocationCount() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State &m_state;
    long m_start;
};

// A slot with a little work, so that neither side can be folded away.
struct Accumulate {
    // A pointer, so that copies of the slot all add to the same sum.
    float *sum;
    void operator()(float value) const { *sum += value; }
};

void BM_Emit(benchmark::State &state)
{
    Signal<float> signal;
    float sum = 0.0f;
    for (int i = 0; i < state.range(0); ++i)
        signal.connect(Accumulate{ &sum });
    AllocationCounter allocations(state);
    for (auto _ : state) {
        signal.emit(1.0f);
        benchmark::DoNotOptimize(std::as_const(sum));
    }
}
BENCHMARK(BM_Emit)->Arg(1)->Arg(8)->Arg(64);

void BM_Emit_Reference(benchmark::State &state)
{
    std::vector<std::function<void(float)>> slots;
    float sum = 0.0f;
    for (int i = 0; i < state.range(0); ++i)
        slots.emplace_back(Accumulate{ &sum });
    AllocationCounter allocations(state);
    for (auto _ : state) {
        const float value = 1.0f;
        for (auto &slot : slots)
            slot(value);
        benchmark::DoNotOptimize(std::as_const(sum));
    }
}
BENCHMARK(BM_Emit_Reference)->Arg(1)->Arg(8)->Arg(64);

// Property<float>::set without observers: arg 0 sets the value it already holds, arg 1 a new one.
// (Values come from memory and results go through the const DoNotOptimize: the non-const form
// miscompiles loop-carried floats with this compiler and benchmark version.)
void BM_PropertySet(benchmark::State &state)
{
    Property<float> property(1.0f);
    const float values[2] = { 1.0f, state.range(0) != 0 ? 2.0f : 1.0f };
    benchmark::DoNotOptimize(values);
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        // i is incremented first, so the picks run values[1], values[0], values[1]. With arg 1
        // that is 2, 1, 2 on a property starting at 1: every call changes it.
        property.set(values[++i & 1]);
        benchmark::DoNotOptimize(std::as_const(property.get()));
    }
}
BENCHMARK(BM_PropertySet)->Arg(0)->Arg(1);

void BM_PropertySet_Reference(benchmark::State &state)
{
    struct Plain {
        float value = 1.0f;
        void set(float newValue)
        {
            if (newValue == value)
                return;
            value = newValue;
        }
    } plain;
    const float values[2] = { 1.0f, state.range(0) != 0 ? 2.0f : 1.0f };
    benchmark::DoNotOptimize(values);
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        plain.set(values[++i & 1]);
        benchmark::DoNotOptimize(std::as_const(plain.value));
    }
}
BENCHMARK(BM_PropertySet_Reference)->Arg(0)->Arg(1);

float combine(float a, float b, float c)
{
    return a * b + c;
}

// Changing one of three inputs recomputes the bound target.
void BM_BindingUpdate(benchmark::State &state)
{
    Property<float> a(1.0f), b(2.0f), c(3.0f);
    Property<float> target(makeBinding(makeExpression(&combine, a, b, c)));
    // b starts at 2 and then alternates 5, 4, so no call repeats the held value; target becomes 1
    // * 5 + 3 = 8, then 1 * 4 + 3 = 7.
    const float values[2] = { 4.0f, 5.0f };
    benchmark::DoNotOptimize(values);
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        b.set(values[++i & 1]);
        benchmark::DoNotOptimize(std::as_const(target.get()));
    }
}
BENCHMARK(BM_BindingUpdate);

void BM_BindingUpdate_Reference(benchmark::State &state)
{
    float a = 1.0f, b = 2.0f, c = 3.0f;
    float target = 0.0f;
    float (*function)(float, float, float) = &combine;
    // Hides which function the pointer names, so the call below stays indirect and is not inlined.
    benchmark::DoNotOptimize(function);
    const float values[2] = { 4.0f, 5.0f };
    benchmark::DoNotOptimize(values);
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        b = values[++i & 1];
        target = function(a, b, c);
        benchmark::DoNotOptimize(std::as_const(target));
    }
}
BENCHMARK(BM_BindingUpdate_Reference);

} // namespace
