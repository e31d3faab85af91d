#pragma once

#include <benchmark/benchmark.h>

/** Google Benchmark's own main, for benchmarks that first set up JUCE (whose
    message manager the processor's parameters and the editor need). */
inline int runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
