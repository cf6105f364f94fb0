// One benchmark run as a record: the figures of the run, what ran and on what.
#pragma once

#include "program/BenchApp.h"

#include <nlohmann/json.hpp>

#include <string>

// The build variant of this executable, as the deliverable is named: "v1_dynamic" and so on.
std::string variantName();

// cpus: those this process may use, for the tuned motion's label.
nlohmann::ordered_json makeBenchRecord(const BenchFigures& figures, char tuning, int cpus);

// The record in a few lines for a person.
std::string describeRecord(const nlohmann::ordered_json& record);
