// The window size the engine's programs take from the saved configuration (ogre.cfg), read
// without the engine so that the field on OpenGL alone opens the same window.
#pragma once

#include "views/ViewOptions.h"

#include <string>

// The Video Mode of the section that the file's Render System names. Throws std::runtime_error
// naming the file when it is missing, has no such line, or sets a size that is not
// 'WIDTH x HEIGHT' or lies beyond what this display's GL draws.
WindowSize savedVideoMode(const std::string& path);
