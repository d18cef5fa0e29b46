/*
 * Opens a file for sequential reading, refusing it when isPlainDiskFile rejects the open handle,
 * and reports its volume serial, 64-bit file index and link count through the out parameters. A
 * caller reads with readSome until it returns 0 or -1, then releases the handle with closeReading;
 * lastFailure classifies the most recent failure.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_file.h"
#include "platform/win32_text.h"

namespace plat {

struct ReadState {
    HANDLE handle;
};

ReadHandle openForReading(const char* path, FileId& id, uint32_t& names, bool* notFound) {
    if (notFound) *notFound = false;
    std::wstring wide = text::extendedPath(path ? path : "");
    if (wide.empty()) return nullptr;
    // The reparse point itself, not what it leads to: it is then refused below.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a missing file or missing folder sets notFound; any other failure, such as access
        // denied, leaves it false.
        if (notFound) *notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!isPlainDiskFile(h, info)) {
        CloseHandle(h);
        return nullptr;
    }
    id.volume = info.dwVolumeSerialNumber;
    // High 1 and low 2 give 0x100000002.
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    names = info.nNumberOfLinks;
    return new ReadState{h};
}

int64_t readSome(ReadHandle file, void* buffer, size_t size) {
    // Each call reads at most 0x40000000 bytes so the count fits a DWORD; for a 3 GiB request the
    // caller must loop.
    DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file->handle, buffer, piece, &got, nullptr)) return -1;
    return got;
}

Failure lastFailure() {
    // Reads the thread's last error, so call it straight after the failing call, before any other
    // system call.
    switch (GetLastError()) {
        case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return Failure::InUse;
        case ERROR_ACCESS_DENIED: case ERROR_PRIVILEGE_NOT_HELD: return Failure::AccessDenied;
        case ERROR_CRC: case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: case ERROR_IO_DEVICE:
        case ERROR_SECTOR_NOT_FOUND: case ERROR_NOT_READY: case ERROR_DEV_NOT_EXIST:
            return Failure::DeviceError;
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return Failure::NoSpace;
        default: return Failure::Other;
    }
}

void closeReading(ReadHandle file) {
    if (!file) return;
    CloseHandle(file->handle);
    delete file;
}

}  // namespace plat
