// The window's back buffer as a PNG file, written whole under a temporary name and moved into
// place.
#pragma once

#include <string>

// Throws std::runtime_error naming the file when it cannot be written.
void writeScreenshot(const std::string& path, int width, int height);
