// What a working directory holds, for telling whether a run changed anything in it.
#pragma once

#include <map>
#include <string>

// Every entry but the engine's log, which each run rewrites, described by its kind and by its bytes
// or link target: two descriptions are equal only if the entry is as it was. Links are not
// followed.
std::map<std::string, std::string> directoryEntries(const std::string& directory);
