// The OS layer on Win32: replacing a file by a move, and the lock of one run.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace plat {

namespace {

std::wstring fullForm(const char* path) { return text::extendedPath(path); }

}  // namespace

struct FileLockState {
    HANDLE handle;
};

bool replaceFile(const char* from, const char* to) {
    std::wstring source = fullForm(from), target = fullForm(to);
    if (source.empty() || target.empty()) return false;
    // The move itself refuses to replace a folder: no look at the target first.
    return MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

LockResult lockFile(const char* path, FileLock& out) {
    out = nullptr;
    std::wstring wide = fullForm(path);
    if (wide.empty()) return LockResult::Failed;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LockResult::Failed;
    OVERLAPPED where = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                   ? LockResult::HeldElsewhere
                   : LockResult::Failed;
    }
    out = new FileLockState{h};
    return LockResult::Taken;
}

void unlockFile(FileLock lock) {
    if (!lock) return;
    CloseHandle(lock->handle);  // ends the lock
    delete lock;
}

}  // namespace plat
