// Files written whole under a name that nothing held before: the name appears only once every
// byte is on disk, and an entry already there (a file of any mode, a folder, a link whether it
// leads anywhere or not) is never replaced or written through.
#pragma once

#include <string>

// Writes bytes to a new file called name. Returns false, with nothing written there, if an entry
// of that name exists or appears meanwhile. Any other failure throws std::system_error and leaves
// nothing behind, neither under name nor beside it.
bool writeNewFile(const std::string& name, const std::string& bytes);
