// One measured run, as every benchmark program makes it: the start-up split up to the first
// frame, the warm-up, then the measured frames timed one by one with the CPU time they took, and
// the figures of the record that every program writes alike. A program supplies how to draw a
// frame and the fields of its own.
#pragma once

#include "records/BenchClock.h"
#include "records/StartClock.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Where the time from the process's start to its first frame went, stage by stage.
class StartupSplit
{
public:
    StartupSplit(ProcessStart start, BenchClock::time_point mainEntered);

    // Ends the stage that began where the last one ended (main's start, for the first), less the
    // stages that addStage took from it.
    void endStage(const std::string& name);
    // A stage the program timed on its own, inside the one endStage ends next.
    void addStage(const std::string& name, double ms);

    // exec_to_first_frame (the sum of every stage), process_start, the stages in order and
    // clock_starts_at.
    nlohmann::ordered_json figures() const;
    double execToFirstFrameMs() const;

private:
    const ProcessStart start;
    std::vector<std::pair<std::string, double>> stages;
    BenchClock::time_point stageBegins;
    double addedSinceLastEnd = 0;
};

struct RunLength
{
    int warmupFrames = 0;
    int measuredFrames = 1;
};

struct MeasuredRun
{
    int warmupFrames = 0;
    std::vector<double> frameMs;
    // Over the measured frames: every thread of the process, and the thread that drew them
    // alone, which leaves out what other threads (the rasteriser's, a worker pool) did for them.
    double processCpuMs = 0;
    double mainThreadCpuMs = 0;
};

// Draws the first frame, which ends the start-up as "first_frame", the warm-up frames, then calls
// beforeMeasuring (if any) and draws the measured frames. drawFrame returns once a frame is
// swapped on screen; it runs on the calling thread, whose CPU time is the main thread's.
MeasuredRun measureRun(StartupSplit& startup, RunLength length, const std::function<void()>& drawFrame,
                       const std::function<void()>& beforeMeasuring = nullptr);

// The fields every program's record carries alike, with the same meaning: frames (warmup,
// measured), startup_ms, frame_ms, low_1pct_fps, frame_trace_ms, process_cpu_ms_per_frame,
// main_thread_cpu_ms_per_frame, peak_rss_kb (up to now), cpus, pinned_to and online_cpus.
nlohmann::ordered_json commonFigures(const MeasuredRun& run, const StartupSplit& startup);
