// Shared by the Windows files of the OS layer: a held folder is its path, with a
// separator behind it to put a name behind.
#pragma once

#include <string>

namespace plat {

struct HeldFolderState {
    std::string prefix;
    // A source folder's own handle (a HANDLE; nullptr: none), which keeps it from being
    // renamed, removed or replaced while the walk is in it or below it. Never shared
    // between two holds.
    void* pin = nullptr;
};

}  // namespace plat
