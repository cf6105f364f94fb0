// Runs kestrin_plain_field, found beside this executable, in the current working directory and
// reads back its figures.
#pragma once

#include <nlohmann/json.hpp>

// Throws std::runtime_error naming the program if it cannot be run or fails.
nlohmann::ordered_json runPlainField(bool staticBatches);
