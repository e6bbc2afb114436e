// Runs the benchmarks of one executable and, after the usual console table, prints each
// benchmark's CPU time as a ratio to its reference ("Name_Reference[/args]") from the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            if (m_cpuTimes.find(name) == m_cpuTimes.end())
                m_order.push_back(name);
            m_cpuTimes[name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const std::string &name : m_order) {
            const auto reference = m_cpuTimes.find(referenceNameOf(name));
            if (reference == m_cpuTimes.end() || reference->second <= 0.0)
                continue;
            if (!header) {
                std::printf("\nRatio to reference (CPU time, lower is better)\n");
                header = true;
            }
            std::printf("%-60s %8.2fx\n", name.c_str(), m_cpuTimes[name] / reference->second);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> m_cpuTimes;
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
