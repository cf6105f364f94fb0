// Files written whole under a name that nothing held before: the name appears only once every
// byte is on disk, and an entry already there (a file of any mode, a folder, a link whether it
// leads anywhere or not) is never replaced or written through.
#pragma once

#include <functional>
#include <string>

// Writes bytes to a new file called name. Returns false, with nothing written there, if an entry
// of that name exists or appears meanwhile. Any other failure throws std::system_error and leaves
// nothing behind, neither under name nor beside it.
//
// The bytes go to a hidden file beside name, "." + base name + "." + N + ".part", which is then
// linked to name. A file system without hard links gets a rename that refuses to replace; one
// without that either gets name created exclusively and written, and removed if a write fails.
bool writeNewFile(const std::string& name, const std::string& bytes);

// Writes bytes to name whole, replacing the regular file there if there is one: name holds either
// what it held before or every new byte, never part of them. The bytes go to the same hidden file
// beside name as writeNewFile's, which is then renamed over it. Any failure throws
// std::system_error and leaves nothing beside name and name as it was.
void replaceFile(const std::string& name, const std::string& bytes);

// Removes the hidden files that writeNewFile left in folder when its process ended mid-write, for
// the final names that madeFor accepts (a base name, such as "screenshot_3.png"). Only regular
// files go, and none that a running writer still holds.
void removeAbandonedTemporaryFiles(const std::string& folder,
                                   const std::function<bool(const std::string&)>& madeFor);
