// Shared by the Windows files of the OS layer: an open File is its HANDLE.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace plat {

inline HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

// A handle opened with FILE_FLAG_OPEN_REPARSE_POINT is a plain file on a disk: no link or
// junction (which was not followed), no folder, no device. info: its description.
inline bool isPlainDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           GetFileType(h) == FILE_TYPE_DISK;
}

}  // namespace plat
