// The OS layer on Win32, stable storage: what a run wrote reaches the disk before the
// run declares it whole.
#include <windows.h>


#include <atomic>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32_file.h"
#include "platform/win32_text.h"

namespace plat {

namespace {

// The target's volume, opened for writing where the run has the right (an administrator)
// and where it takes a flush: one flush then takes every file. Without it each file is
// flushed as it is completed.
HANDLE volume = INVALID_HANDLE_VALUE;
std::atomic<bool> eachFile{true};

// "\\.\C:" for a folder on drive C:; empty for anything else (a share).
std::wstring volumeDeviceOf(const char* folder) {
    const std::wstring wide = text::extendedPath(folder ? folder : "");
    if (wide.empty()) return {};
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return {};
    std::wstring r(root);
    if (r.rfind(L"\\\\?\\", 0) == 0) r = r.substr(4);
    if (r.size() < 2 || r[1] != L':') return {};
    return L"\\\\.\\" + r.substr(0, 2);
}

}  // namespace

void prepareFlush(const char* folder) {
    if (volume != INVALID_HANDLE_VALUE) return;
    const std::wstring device = volumeDeviceOf(folder);
    if (!device.empty())
        volume = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    // A volume that opens may still refuse its flush (some drivers, network drives, every
    // drive letter of Wine but Z:): known only by trying, and known now, while each file
    // can still be flushed as it is completed.
    if (volume != INVALID_HANDLE_VALUE && !FlushFileBuffers(volume)) {
        CloseHandle(volume);
        volume = INVALID_HANDLE_VALUE;
    }
    eachFile = volume == INVALID_HANDLE_VALUE;
}

bool flushCompletedFile(const File& file) {
    if (!eachFile) return true;
    HANDLE h = handleOf(file);
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
}

bool flushWritten(const char* folder) {
    if (volume != INVALID_HANDLE_VALUE) return FlushFileBuffers(volume) != 0;
    // The files are on the disk already; the folder's own entries go with its flush where
    // the file system takes a folder's flush, and with its journal where it does not.
    const std::wstring wide = text::extendedPath(folder ? folder : "");
    if (wide.empty()) return false;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    FlushFileBuffers(h);
    CloseHandle(h);
    return true;
}

// The volume's flush or each file's takes no longer for what was written long before.
void startFlushingAhead(const char*) {}
void stopFlushingAhead() {}

}  // namespace plat
