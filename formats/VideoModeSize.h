// The window size in a saved Video Mode (ogre.cfg), read as the engine's GL render system reads
// it, without the engine.
#pragma once

#include <string>

// The width and height digits of mode: a number, a word and a number, each after optional blanks,
// and whatever follows the height left alone ("1280 x 720", "1280 x 720 @ 32-bit colour",
// "1280 x 720@32"). False where that reading is not the size written: a minus (the render system
// wraps it round to a huge size), a word with a digit in it or glued to the height ("1280x720"
// leaves the height unread), a height that a glued character other than '@' continues ("7e2" is
// read as 7). Read by hand: a recursive regular-expression matcher overflows the stack on a long
// enough value.
bool readVideoModeSize(const std::string& mode, std::string& width, std::string& height);
