// Runs the benchmarks of one executable and, after the usual console table, prints each
// benchmark's CPU time (wall-clock time for those that use it) as a ratio to its reference
// ("Name_Reference[/args]") from the same run.
// With repetitions (--benchmark_repetitions=5) both sides are the medians of their repetitions, so
// that one disturbed repetition does not decide the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string referenceNameOf(const std::string &name)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos)
        return name + "_Reference";
    return name.substr(0, slash) + "_Reference" + name.substr(slash);
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // The plain name, without the "_median" of an aggregate.
            const std::string name = run.run_name.str();
            const auto [entry, isNew] = m_samples.try_emplace(name);
            if (isNew)
                m_order.push_back(name);
            Samples &samples = entry->second;
            // Benchmarks that wait for other threads measure wall-clock time ("/real_time").
            const double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration)
                samples.repetitions.push_back(time);
            else if (run.aggregate_name == "median")
                samples.median = time;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const std::string &name : m_order) {
            const auto reference = m_samples.find(referenceNameOf(name));
            if (reference == m_samples.end())
                continue;
            const double time = m_samples[name].time();
            const double referenceTime = reference->second.time();
            if (referenceTime <= 0.0)
                continue;
            if (!header) {
                std::printf("\nRatio to reference (medians of the repetitions, lower is better)\n");
                header = true;
            }
            std::printf("%-60s %8.2fx\n", name.c_str(), time / referenceTime);
        }
        std::fflush(stdout);
    }

private:
    struct Samples {
        std::vector<double> repetitions;
        // Reported by the library when only aggregates are shown; it then stands for the repetitions.
        std::optional<double> median;

        double time() const
        {
            if (median)
                return *median;
            return repetitions.empty() ? 0.0 : medianOf(repetitions);
        }
    };

    std::map<std::string, Samples> m_samples;
    std::vector<std::string> m_order;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
