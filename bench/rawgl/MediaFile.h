// The files raw-gl reads itself (the cube's mesh, texture and GLSL programs, the saved
// configuration's window size), read whole.
#pragma once

#include <string>

// Throws std::runtime_error naming the file if it cannot be opened or read, or if it is not a
// regular file: opening a pipe would wait for a writer, and a device may never end. readFor says
// what raw-gl takes from the file.
std::string readMediaFile(const std::string& path, const std::string& readFor = "the cube's media");
