// A JSON file the programs or commands wrote, checked against the schema of the kind it states
// (schemas/KIND.schema.json) by tests/analysis/schema_check.py.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

// A JSON-lines file (.jsonl): every line. The failure lists every mismatch with its field.
::testing::AssertionResult matchesItsSchema(const std::filesystem::path& file);
