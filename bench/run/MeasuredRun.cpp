/*
 * Splits the start-up into named stages, draws the frames and gathers both into the figures of a
 * record. A StartupSplit is made first and its stages ended in the order they happen, since each
 * is timed from the end of the one before. measureRun closes the split with the first frame, and
 * commonFigures then reads both results.
 */
#include "run/MeasuredRun.h"

#include "records/ProcessFacts.h"
#include "records/RunRecord.h"

using Json = nlohmann::ordered_json;

StartupSplit::StartupSplit(ProcessStart start, BenchClock::time_point mainEntered)
    : start(std::move(start)), stageBegins(mainEntered)
{
    // this-> is needed: the parameter of the same name has been moved from.
    stages.emplace_back("process_start", msBetween(this->start.at, mainEntered));
}

void StartupSplit::endStage(const std::string& name)
{
    const BenchClock::time_point now = BenchClock::now();
    // Time already given to addStage is taken off: 30 ms added within a 100 ms stretch leaves 70
    // here, and the sum stays 100.
    stages.emplace_back(name, msBetween(stageBegins, now) - addedSinceLastEnd);
    stageBegins = now;
    addedSinceLastEnd = 0;
}

void StartupSplit::addStage(const std::string& name, double ms)
{
    // ms must lie within the stage now running, or the next endStage subtracts time it never held.
    stages.emplace_back(name, ms);
    addedSinceLastEnd += ms;
}

double StartupSplit::execToFirstFrameMs() const
{
    double sum = 0;
    for (const auto& stage : stages)
        sum += stage.second;
    return sum;
}

Json StartupSplit::figures() const
{
    Json figures{{"exec_to_first_frame", roundedMs(execToFirstFrameMs())}};
    // Stage names must differ: a repeated one would replace the earlier figure while the sum
    // counts both.
    for (const auto& [name, ms] : stages)
        figures[name] = roundedMs(ms);
    figures["clock_starts_at"] = start.source;
    return figures;
}

MeasuredRun measureRun(StartupSplit& startup, RunLength length, const std::function<void()>& drawFrame,
                       const std::function<void()>& beforeMeasuring)
{
    // Not part of the warm-up: with 30 warm-up frames, 31 are drawn before measuring.
    drawFrame();
    startup.endStage("first_frame");
    for (int i = 0; i < length.warmupFrames; ++i)
        drawFrame();
    // Runs before the first CPU reading, so its cost enters neither the frame times nor the CPU
    // times.
    if (beforeMeasuring)
        beforeMeasuring();

    MeasuredRun run;
    run.warmupFrames = length.warmupFrames;
    // Growing the vector during the loop would add to the CPU time measured.
    run.frameMs.reserve(size_t(length.measuredFrames));
    const double processBefore = ProcessFacts::cpuMs();
    const double threadBefore = ProcessFacts::threadCpuMs();
    for (int i = 0; i < length.measuredFrames; ++i)
    {
        const BenchClock::time_point begins = BenchClock::now();
        drawFrame();
        run.frameMs.push_back(msBetween(begins, BenchClock::now()));
    }
    run.mainThreadCpuMs = ProcessFacts::threadCpuMs() - threadBefore;
    run.processCpuMs = ProcessFacts::cpuMs() - processBefore;
    return run;
}

Json commonFigures(const MeasuredRun& run, const StartupSplit& startup)
{
    const double frames = double(run.frameMs.size());
    Json figures{{"frames", {{"warmup", run.warmupFrames}, {"measured", run.frameMs.size()}}},
                 {"startup_ms", startup.figures()}};
    // Throws when no frame was measured, so the divisions below never see 0.
    figures.update(frameFigures(run.frameMs));
    figures["process_cpu_ms_per_frame"] = roundedMs(run.processCpuMs / frames);
    figures["main_thread_cpu_ms_per_frame"] = roundedMs(run.mainThreadCpuMs / frames);
    figures["peak_rss_kb"] = ProcessFacts::peakRssKb();
    figures.update(affinityFigures());
    return figures;
}
