// The media files raw-gl reads itself (the cube's mesh, texture and GLSL programs), read whole.
#pragma once

#include <string>

// Throws std::runtime_error naming the file if it cannot be opened or read, or if it is not a
// regular file: opening a pipe would wait for a writer, and a device may never end.
std::string readMediaFile(const std::string& path);
