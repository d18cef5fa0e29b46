// What a POSIX copy keeps beside content and times: the Windows build copies what an
// entry leads to and keeps its attributes and times, also a folder's.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace plat {

bool copyOpenFileExtras(const File&, const File&, const FindData&, uint32_t&) {
    return true;
}

bool copyEntryItself(const char*, const char*, const FindData&) { return false; }

bool linkFile(const char*, const char*) { return false; }

// The source folder's attributes and its three times, as the native program keeps them.
// The times go last: nothing is written into the folder after them.
// A source folder that is gone leaves only the attributes to set.
bool finishFolderCopy(const char* source, const char* target, uint32_t attributes) {
    const bool ok = setAttributes(target, attributes);
    // Asked through a handle: a find does not describe a drive's root.
    const std::wstring wide = text::extendedPath(source ? source : "");
    HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr);
    if (h == INVALID_HANDLE_VALUE) return ok;
    FILETIME created, accessed, written;
    const bool known = GetFileTime(h, &created, &accessed, &written) != 0;
    CloseHandle(h);
    if (!known) return false;
    // The copy's own folder, never what a junction laid in its place leads to.
    HANDLE t = CreateFileW(text::extendedPath(target ? target : "").c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (t == INVALID_HANDLE_VALUE) return false;
    const bool set = SetFileTime(t, &created, &accessed, &written) != 0;
    CloseHandle(t);
    return set && ok;
}

}  // namespace plat
