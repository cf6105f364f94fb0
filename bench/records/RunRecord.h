// The parts of a run's record that the stress test's benchmark and the bare-engine program write
// alike, so that the compare reads every row the same way.
#pragma once

#include "views/FieldView.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Milliseconds kept to the tenth of a microsecond, finer than these clocks tell apart in a frame.
double roundedMs(double value);

// frame_ms (mean, median, p95, p99, max), low_1pct_fps and frame_trace_ms of the measured frames.
nlohmann::ordered_json frameFigures(const std::vector<double>& frameMs);

// cpus and pinned_to from this process's real affinity, and the machine's online CPUs.
nlohmann::ordered_json affinityFigures();

// "1.12.10": the engine these programs are built against.
std::string engineVersion();

// view (name, share, cubes in the frustum, cubes drawn, triangles and batches drawn in the last
// frame, whether no cube was in view) and window (width, height): what a run looked at, and
// through what. Cubes drawn are those the last frame's draws submitted: a batch drawn whole counts
// whole, however few of its cubes are in the frustum.
nlohmann::ordered_json viewFigures(const FieldView& view, long cubesInFrustum, long cubesDrawn,
                                   std::size_t triangles, std::size_t batches, int width, int height);
