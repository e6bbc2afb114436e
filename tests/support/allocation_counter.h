#pragma once

// Counts the global operator new calls of a program that links okrel_allocation_counter, which
// replaces the global allocation functions. Link it only where allocations are what is checked
// or reported: tests of code that must not allocate, and benchmarks that report allocations.

namespace OkrelTest {

// Allocations made so far by the calling thread.
long allocationCount();

// The allocations the calling thread makes while running function.
template<typename Function>
long allocationsDuring(Function &&function)
{
    const long before = allocationCount();
    function();
    return allocationCount() - before;
}

} // namespace OkrelTest
