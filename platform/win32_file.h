// Shared by the Windows files of the OS layer: an open File is its HANDLE.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace plat {

inline HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

}  // namespace plat
