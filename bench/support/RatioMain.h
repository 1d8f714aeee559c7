/*
 * Runs a benchmark program's registered benchmarks and then prints the ratios gathered in a map,
 * each beside its own limit or one shared limit.
 */
#pragma once
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace benchsupport {

// Runs the registered benchmarks, then prints each ratio they recorded as `ratio NAME VALUE target <= LIMIT`.
inline int runAndPrintRatios(int argc, char** argv, std::map<std::string, double> const& ratios,
                             std::function<double(std::string const&)> const& limitOf)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map is held by reference and first read here, so benchmarks may fill it while they run.
    for (auto const& [name, ratio] : ratios)
        std::printf("ratio %s %.3f target <= %g\n", name.c_str(), ratio, limitOf(name));
    return 0;
}

inline int runAndPrintRatios(int argc, char** argv, std::map<std::string, double> const& ratios, double limit)
{
    return runAndPrintRatios(argc, argv, ratios, [limit](std::string const&) { return limit; });
}

}
