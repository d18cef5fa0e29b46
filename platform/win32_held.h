// Shared by the Windows files of the OS layer: a held folder is its path, with a
// separator behind it to put a name behind.
#pragma once

#include <string>

namespace plat {

struct HeldFolderState {
    std::string prefix;
};

}  // namespace plat
