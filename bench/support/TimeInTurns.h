#pragma once
#include <benchmark/benchmark.h>
#include <chrono>

namespace benchsupport {

enum class Unit { Milliseconds, Microseconds };

// Times our path and the reference in turns, one call of each per iteration, alternating which goes first, so that
// the machine's load falls on both alike. Sets the counters ours_ms/reference_ms (or _us) and answers ours over
// the reference.
template <typename Ours, typename Reference>
double timeInTurns(benchmark::State& state, Ours ours, Reference reference, Unit unit)
{
    using Clock = std::chrono::steady_clock;
    double tOurs = 0, tRef = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto const t0 = Clock::now();
        oursFirst ? ours() : reference();
        auto const t1 = Clock::now();
        oursFirst ? reference() : ours();
        auto const t2 = Clock::now();
        double const a = std::chrono::duration<double>(t1 - t0).count();
        double const b = std::chrono::duration<double>(t2 - t1).count();
        tOurs += oursFirst ? a : b;
        tRef += oursFirst ? b : a;
        oursFirst = !oursFirst;
    }
    double const scale = unit == Unit::Milliseconds ? 1e3 : 1e6;
    char const* suffix = unit == Unit::Milliseconds ? "_ms" : "_us";
    state.counters[std::string("ours") + suffix] = tOurs / double(state.iterations()) * scale;
    state.counters[std::string("reference") + suffix] = tRef / double(state.iterations()) * scale;
    return tOurs / tRef;
}

}
