// The OS layer on Win32: the find, attribute, time, folder and drive services of the
// system for files and folders, in the terms the rest of the program uses (console,
// clock and process: win32_process.cpp; text and paths: win32_text.cpp).
#include <windows.h>

#include <direct.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32_file.h"
#include "platform/win32_held.h"
#include "platform/win32_text.h"

namespace plat {

namespace {

// FILETIME counts 100-ns intervals since 1601-01-01 UTC.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

uint64_t ticksOf(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A zero FILETIME is "not known"; times outside the nanosecond range are as well.
int64_t toNs(const FILETIME& ft) {
    uint64_t ticks = ticksOf(ft);
    if (ticks == 0) return kNoExactTime;
    int64_t since1970 = static_cast<int64_t>(ticks > static_cast<uint64_t>(INT64_MAX)
                                                 ? INT64_MAX
                                                 : ticks) -
                        kTicksTo1970;
    if (since1970 > INT64_MAX / 100 || since1970 < (INT64_MIN + 100) / 100) return kNoExactTime;
    return since1970 * 100;
}

int32_t toSeconds32(const FILETIME& ft) {
    uint64_t ticks = ticksOf(ft);
    if (ticks == 0 || ticks < static_cast<uint64_t>(kTicksTo1970)) return kNoTime;
    uint64_t seconds = (ticks - static_cast<uint64_t>(kTicksTo1970)) / kTicksPerSecond;
    if (seconds > static_cast<uint64_t>(INT32_MAX)) return kNoTime;
    return static_cast<int32_t>(seconds);
}

// False for a time before 1601, which a FILETIME cannot hold.
bool toFileTime(int64_t ns, FILETIME& out) {
    int64_t ticks = ns / 100;
    if (ns % 100 < 0) --ticks;  // round towards the past, as the seconds do
    if (ticks < -kTicksTo1970) return false;
    uint64_t value = static_cast<uint64_t>(ticks + kTicksTo1970);
    out.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    out.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return true;
}

void fillCommon(DWORD attributes, const FILETIME& created, const FILETIME& accessed,
                const FILETIME& written, DWORD sizeHigh, DWORD sizeLow, FindData& out) {
    out = FindData{};
    out.attributes = attributes;
    out.creationTime = toSeconds32(created);
    out.lastAccessTime = toSeconds32(accessed);
    out.lastWriteTime = toSeconds32(written);
    out.creationNs = toNs(created);
    out.lastAccessNs = toNs(accessed);
    out.lastWriteNs = toNs(written);
    out.size = sizeLow;
    out.fullSize = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
}

void fill(const WIN32_FIND_DATAW& w, FindData& out) {
    fillCommon(w.dwFileAttributes, w.ftCreationTime, w.ftLastAccessTime, w.ftLastWriteTime,
               w.nFileSizeHigh, w.nFileSizeLow, out);
    std::string name = text::wideToUtf8(w.cFileName);
    static_assert(sizeof out.name > 3 * (sizeof w.cFileName / sizeof w.cFileName[0]));
    std::memcpy(out.name, name.c_str(), name.size() + 1);
}

// Every path goes to the wide functions in its full "\\?\" form: no MAX_PATH, no
// code page, no dependence on the current folder.
std::wstring longForm(const char* path) { return text::extendedPath(path ? path : ""); }

// Opens an existing file or folder (folders need backup semantics) for the given access.
HANDLE openEntry(const char* path, DWORD access, DWORD share) {
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    std::wstring wide = longForm(path);
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, kFlags, nullptr);
}

// The resolved path of an open entry; empty when the system cannot tell.
std::wstring finalPathOfWide(const std::wstring& wide, DWORD extraFlags) {
    if (wide.empty()) return {};
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring result(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, result.data(), static_cast<DWORD>(result.size()), 0);
    if (n >= result.size()) {
        result.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, result.data(), static_cast<DWORD>(result.size()), 0);
    }
    CloseHandle(h);
    if (n == 0 || n >= result.size()) return {};
    result.resize(n);
    return result;
}
std::wstring finalPathOf(const char* path, DWORD extraFlags) {
    return finalPathOfWide(longForm(path), extraFlags);
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    if (a == b) return true;  // the common case, without asking the system
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool leadsElsewhere(const char* path) {
    // A link to a file can list as a plain file (without the reparse-point bit) where the
    // file system only emulates Windows; deleting or unlocking it would then act on the
    // file it points to. Its resolved path then lies outside its own folder.
    std::string text(path);
    size_t cut = text.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string(".") : text.substr(0, cut + 1);
    std::wstring self = finalPathOf(path, FILE_FLAG_OPEN_REPARSE_POINT);
    std::wstring parent = finalPathOf(folder.c_str(), 0);
    if (self.empty() || parent.empty()) return false;
    std::wstring name = longForm(path);
    size_t nameCut = name.find_last_of(L"\\/");
    name = nameCut == std::wstring::npos ? name : name.substr(nameCut + 1);
    if (!parent.empty() && parent.back() != L'\\') parent += L'\\';
    return !sameText(self, parent + name);
}

struct FindState {
    HANDLE handle;
    FindTrouble trouble;
};

namespace {
HANDLE findFirstWide(const std::wstring& pattern, WIN32_FIND_DATAW& w) {
    if (pattern.empty()) return INVALID_HANDLE_VALUE;
    // Without the short 8.3 names, which nothing here reads; in large batches.
    return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &w, FindExSearchNameMatch,
                            nullptr, FIND_FIRST_EX_LARGE_FETCH);
}
}  // namespace

FindHandle findFirst(const char* pattern, FindData& out) {
    if (!pattern || !*pattern) return nullptr;
    WIN32_FIND_DATAW w;
    HANDLE h = findFirstWide(longForm(pattern), w);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    fill(w, out);
    return new FindState{h, {}};
}

bool findNext(FindHandle handle, FindData& out) {
    if (!handle) return false;
    WIN32_FIND_DATAW w;
    if (!FindNextFileW(handle->handle, &w)) {
        // The folder's end, or a failure part-way (a network or disk error).
        if (GetLastError() != ERROR_NO_MORE_FILES) handle->trouble.failed = true;
        return false;
    }
    fill(w, out);
    return true;
}

const FindTrouble& findTrouble(FindHandle handle) {
    static const FindTrouble none;
    return handle ? handle->trouble : none;
}

void findClose(FindHandle handle) {
    if (!handle) return;
    FindClose(handle->handle);
    delete handle;
}

namespace {

// "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\": the root of a volume, which a
// search cannot name (Windows refuses to search a root itself, with or without "\\?\").
bool isVolumeRoot(const std::wstring& wide) {
    if (wide.size() < 4 || wide.compare(0, 4, L"\\\\?\\") != 0) return false;
    std::wstring_view rest = std::wstring_view(wide).substr(4);
    while (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
    if (rest.size() == 2 && rest[1] == L':') return true;
    auto startsWith = [&](std::wstring_view head) {
        return rest.size() >= head.size() &&
               CompareStringOrdinal(rest.data(), static_cast<int>(head.size()), head.data(),
                                    static_cast<int>(head.size()), TRUE) == CSTR_EQUAL;
    };
    if (startsWith(L"Volume{")) return rest.find(L'\\') == std::wstring_view::npos;
    if (startsWith(L"UNC\\")) {
        std::wstring_view share = rest.substr(4);
        size_t cut = share.find(L'\\');
        return cut != std::wstring_view::npos && share.find(L'\\', cut + 1) == std::wstring_view::npos;
    }
    return false;
}

// A volume's root described by its attributes, as a search would describe a folder.
bool describeRoot(std::wstring wide, const char* path, FindData& out) {
    if (wide.back() != L'\\') wide.push_back(L'\\');
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &d)) return false;
    fillCommon(d.dwFileAttributes, d.ftCreationTime, d.ftLastAccessTime, d.ftLastWriteTime,
               d.nFileSizeHigh, d.nFileSizeLow, out);
    std::strncpy(out.name, path, sizeof out.name - 1);
    return true;
}

}  // namespace

bool findExact(const char* path, FindData& out) {
    if (!path || !*path) return false;
    std::wstring wide = longForm(path);
    if (isVolumeRoot(wide)) return describeRoot(std::move(wide), path, out);
    // A Windows name never holds a wildcard: such a text is a pattern, not a name.
    size_t last = wide.find_last_of(L'\\');
    if (wide.empty() || wide.find_first_of(L"*?", last == std::wstring::npos ? 0 : last) !=
                            std::wstring::npos)
        return false;
    WIN32_FIND_DATAW w;
    HANDLE h = findFirstWide(wide, w);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    fill(w, out);
    return true;
}

FILE* openFile(const char* path, const char* mode) {
    std::wstring wide = longForm(path);
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), text::utf8ToWide(mode).c_str());
}

File openToRead(const char* path, bool listedAsFile) {
    std::wstring wide = longForm(path);
    if (wide.empty()) return File();
    // Shared as a C stream opened for reading shares it. A file listed as a plain file is
    // opened as itself: a link put in its place is not followed to what it points at.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | (listedAsFile ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr);
    if (h == INVALID_HANDLE_VALUE || !listedAsFile) return File(reinterpret_cast<intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!isPlainDiskFile(h, info)) {
        CloseHandle(h);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return File();
    }
    return File(reinterpret_cast<intptr_t>(h));
}

bool File::close() {
    if (!*this) return true;
    return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, kNone))) != 0;
}

int64_t readFile(const File& file, void* buffer, size_t size) {
    DWORD got = 0;
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (ReadFile(handleOf(file), buffer, want, &got, nullptr)) return got;
    // A pipe whose writer is gone has come to its end.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool writeFile(const File& file, const void* buffer, size_t size) {
    const char* at = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(handleOf(file), at, want, &put, nullptr) || put == 0) return false;
        at += put;
        size -= put;
    }
    return true;
}

uint32_t getAttributes(const char* path) {
    std::wstring wide = longForm(path);
    if (wide.empty()) return kAttrInvalid;
    return GetFileAttributesW(wide.c_str());
}

namespace {

// The times go on as UTC: no detour through local file time, whose conversion uses
// today's daylight-saving bias and would shift files from the other season.
bool setTimesOf(HANDLE h, int64_t creationNs, int64_t lastAccessNs, int64_t lastWriteNs) {
    FILETIME times[3];
    const FILETIME* use[3] = {nullptr, nullptr, nullptr};
    const int64_t ns[3] = {creationNs, lastAccessNs, lastWriteNs};
    for (int i = 0; i < 3; ++i) {
        if (ns[i] == kNoExactTime) continue;
        if (!toFileTime(ns[i], times[i])) return false;
        use[i] = &times[i];
    }
    return SetFileTime(h, use[0], use[1], use[2]) != 0;
}

// Only these can be set; the folder and reparse-point bits of a find record are facts
// about the entry, not settings. None at all is "normal".
DWORD settable(uint32_t attributes) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD value = attributes & kSettable;
    return value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
}

}  // namespace

bool setAttributes(const char* path, uint32_t attributes) {
    const DWORD value = settable(attributes);
    std::wstring wide = longForm(path);
    return !wide.empty() && SetFileAttributesW(wide.c_str(), value) != 0;
}

bool setFileTimes(const char* path, int64_t creationNs, int64_t lastAccessNs,
                  int64_t lastWriteNs) {
    HANDLE h = openEntry(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = setTimesOf(h, creationNs, lastAccessNs, lastWriteNs);
    CloseHandle(h);
    return ok;
}

bool makeFolder(const char* path) {
    std::wstring wide = longForm(path);
    return !wide.empty() && CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

// RemoveDirectory removes a junction or a folder link itself, never its target.
bool removeFolder(const char* path) {
    std::wstring wide = longForm(path);
    return !wide.empty() && RemoveDirectoryW(wide.c_str()) != 0;
}

namespace {

// Not in every SDK's headers: the extended disposition (Windows 10 1709 and later).
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionInfoEx {
    DWORD flags;
};

// Sets only the attributes through the handle; zero times leave the times alone.
bool setHandleAttributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The name of the open handle deleted, ignoring the read-only flag where the system can,
// else with the flag cleared only until the deletion is settled and then restored through
// that same handle. Its attributes belong to the file, not to the name: clearing them by
// path would clear them for every other name of it, the same file in older archive
// folders.
bool deleteThroughHandle(HANDLE h) {
    // The plain disposition first: only a read-only file needs more.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    DispositionInfoEx ex{kDispositionDelete | kDispositionIgnoreReadOnly};
    if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex)) return true;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    const DWORD attributes = basic.FileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_READONLY) ||
        !setHandleAttributes(h, attributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    const bool deleted = SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                                    sizeof disposition) != 0;
    setHandleAttributes(h, attributes);
    return deleted;
}

// The resolved path of an open handle; empty when the system cannot tell.
std::wstring finalPathOfHandle(HANDLE h) {
    std::wstring result(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, result.data(), static_cast<DWORD>(result.size()), 0);
    if (n >= result.size()) {
        result.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, result.data(), static_cast<DWORD>(result.size()), 0);
    }
    if (n == 0 || n >= result.size()) return {};
    result.resize(n);
    return result;
}

// Deletes the file (or link to a file) `wide` whose folder resolves to `parentFinal` and
// whose name there is `name`, through one handle: opened as itself, never a folder;
// where it resolves elsewhere (a link that lists as a plain file, see leadsElsewhere),
// nothing is deleted.
bool deleteFileEntry(const std::wstring& wide, const std::wstring& parentFinal,
                     std::wstring_view name) {
    HANDLE h = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool elsewhere = false;
    if (!parentFinal.empty()) {
        const std::wstring self = finalPathOfHandle(h);
        std::wstring expected = parentFinal;
        if (expected.back() != L'\\') expected += L'\\';
        expected.append(name);
        elsewhere = !self.empty() && !sameText(self, expected);
    }
    const bool deleted = !elsewhere && deleteThroughHandle(h);
    CloseHandle(h);  // the name goes with the last handle
    return deleted;
}

// The resolved path of the folder a full "\\?\" path lies in (a drive's root keeps its
// backslash).
std::wstring finalFolderOf(const std::wstring& wide) {
    const size_t cut = wide.find_last_of(L'\\');
    if (cut == std::wstring::npos) return {};
    std::wstring folder = wide.substr(0, cut);
    if (!folder.empty() && folder.back() == L':') folder += L'\\';
    return finalPathOfWide(folder, 0);
}

}  // namespace

bool removeFileEntry(const char* path) {
    const std::wstring wide = longForm(path);
    if (wide.empty()) return false;
    const size_t cut = wide.find_last_of(L'\\');
    return deleteFileEntry(wide, finalFolderOf(wide),
                           std::wstring_view(wide).substr(cut == std::wstring::npos ? 0 : cut + 1));
}

LinkResult makeHardLink(const char* existingPath, const char* newPath) {
    const std::wstring existing = longForm(existingPath);
    const std::wstring created = longForm(newPath);
    if (existing.empty() || created.empty()) return LinkResult::Failed;
    if (CreateHardLinkW(created.c_str(), existing.c_str(), nullptr)) return LinkResult::Linked;
    switch (GetLastError()) {
        case ERROR_NOT_SAME_DEVICE:   // another volume
        case ERROR_TOO_MANY_LINKS:    // the file's limit of names (1023 on NTFS)
        case ERROR_INVALID_FUNCTION:  // a file system without hard links (FAT, exFAT)
        case ERROR_NOT_SUPPORTED:
            return LinkResult::NotHere;
        default:
            return LinkResult::Failed;
    }
}

namespace {

// The attributes a copy carries over (see setAttributes); the others, such as compressed
// or sparse, come from where the file lies.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kNotAFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

}  // namespace

bool linkFactsOf(const FindData& found, LinkFacts& out) {
    if (found.attributes & kNotAFile) return false;
    out = LinkFacts{};
    out.size = found.fullSize;
    out.lastWriteNs = found.lastWriteNs;
    out.attributes = found.attributes & kCarriedAttributes;
    return true;
}

bool describeForLink(const char* path, LinkFacts& out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = longForm(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return false;
    if (data.dwFileAttributes & kNotAFile) return false;
    out = LinkFacts{};
    out.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    out.lastWriteNs = toNs(data.ftLastWriteTime);
    out.attributes = data.dwFileAttributes & kCarriedAttributes;
    return true;
}

namespace {
// A folder's text with a separator behind it, to put a name behind.
std::string folderPrefix(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}
}  // namespace

HeldFolder holdFolder(const char* path) {
    const uint32_t attributes = getAttributes(path);
    if (attributes == kAttrInvalid || !(attributes & kAttrFolder)) return nullptr;
    return new HeldFolderState{folderPrefix(path)};
}

HeldFolder holdAgain(HeldFolder folder) {
    return folder ? new HeldFolderState{folder->prefix} : nullptr;
}

void releaseFolder(HeldFolder folder) {
    if (folder && folder->pin) CloseHandle(folder->pin);
    delete folder;
}

namespace {
// The folder's own handle, shared with readers and writers but not with a removal or a
// rename: the path the walk goes on using keeps leading to this folder. followLink: the
// folder a link or junction leads to; otherwise a reparse point is opened as itself.
// INVALID_HANDLE_VALUE when it cannot be opened (the error stays for the caller).
HANDLE pinFolder(const std::string& path, bool followLink, BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring wide = longForm(path.c_str());
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (!GetFileInformationByHandle(h, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}
}  // namespace

HeldFolder holdSourceFolder(const char* path) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = pinFolder(path, true, info);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return nullptr;
    }
    return new HeldFolderState{folderPrefix(path), h};
}

HeldFolder enterSourceFolder(HeldFolder parent, const char* name, const FindData& listed,
                             SourceEnter& result, Failure& why) {
    result = SourceEnter::Refused;
    why = Failure::Other;
    if (!parent) return nullptr;
    const std::string path = parent->prefix + name;
    // A folder listed as a link or junction is entered where it leads, as it always was;
    // one listed as a plain folder must still be one.
    const bool listedLink = (listed.attributes & kAttrReparsePoint) != 0;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = pinFolder(path, listedLink, info);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            result = SourceEnter::Gone;
        } else {
            why = lastFailure();
        }
        return nullptr;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!listedLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        result = SourceEnter::Replaced;
        why = Failure::Replaced;
        return nullptr;
    }
    result = SourceEnter::Entered;
    return new HeldFolderState{folderPrefix(path), h};
}

FindHandle findFirstIn(HeldFolder folder, FindData& out, FindKind wanted) {
    if (!folder) return nullptr;
    return findFirst((folder->prefix + "*.*").c_str(), out, wanted);
}

std::string pathThrough(HeldFolder folder, const char* name) {
    std::string path = folder->prefix + (name ? name : "");
    // The folder itself without the separator behind it, as a path names a folder.
    if ((!name || !*name) && path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

namespace {
std::string within(HeldFolder folder, const char* name) { return folder->prefix + name; }
}  // namespace

HeldFolder holdFolderIn(HeldFolder parent, const char* name) {
    if (!parent) return nullptr;
    const std::string path = within(parent, name);
    const uint32_t attributes = getAttributes(path.c_str());
    if (attributes == kAttrInvalid || (attributes & (kAttrFolder | kAttrReparsePoint)) != kAttrFolder)
        return nullptr;
    return new HeldFolderState{folderPrefix(path)};
}

bool describeForLinkIn(HeldFolder folder, const char* name, LinkFacts& out) {
    return folder && describeForLink(within(folder, name).c_str(), out);
}

LinkResult makeHardLinkIn(HeldFolder from, const char* name, HeldFolder to, const char* newName) {
    if (!from || !to) return LinkResult::Failed;
    return makeHardLink(within(from, name).c_str(), within(to, newName).c_str());
}

bool sameKeptExtrasIn(const char*, HeldFolder, const char*) { return true; }

bool currentFolder(char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    wchar_t* folder = _wgetcwd(nullptr, 0);
    if (!folder) return false;
    std::string utf8 = text::wideToUtf8(folder);
    std::free(folder);
    if (utf8.size() >= size) return false;
    std::memcpy(out, utf8.c_str(), utf8.size() + 1);
    return true;
}

int changeFolder(const char* path) {
    // Not the "\\?\" form: the current folder is kept as the user would write it.
    std::wstring wide;
    if (!path || !text::utf8ToWide(path, wide) || wide.empty()) return -1;
    return _wchdir(wide.c_str()) == 0 ? 0 : -1;
}

bool selectDrive(int driveNumber) {
    if (driveNumber < 1 || driveNumber > 26) return false;
    return _chdrive(driveNumber) == 0;
}

int driveType(const char* root) {
    if (!root) return kDriveNoRootDir;
    // GetDriveType wants the root with its backslash; "C:" alone would name the
    // current folder of that drive.
    std::wstring wide = text::utf8ToWide(root);
    if (wide.size() == 2 && wide[1] == L':') wide += L'\\';
    return static_cast<int>(GetDriveTypeW(wide.c_str()));
}

bool fileIdentity(const char* path, FileId& out) {
    HANDLE h = openEntry(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool listedIdentity(const FindData&, FileId&) { return false; }

namespace {
bool samePaths(const char* a, const char* b) {
    FileId idA, idB;
    return a && b && fileIdentity(a, idA) && fileIdentity(b, idB) && idA == idB;
}
}  // namespace

// The find data and the facts carry no file index: the files themselves are asked.
bool sameFile(const char* pathA, const LinkFacts&, const char* pathB, const LinkFacts&) {
    return samePaths(pathA, pathB);
}
bool sameFile(const char* pathA, const FindData&, const char* pathB, const FindData&) {
    return samePaths(pathA, pathB);
}

// The block loop of the copy is as fast as Windows offers for a stream.
ContentCopy copyFileContent(const File&, const File&) { return ContentCopy::NotSupported; }
int64_t readOpenFileAt(const File&, uint64_t, void*, size_t) { return -1; }

// The source is described by the listing that found it (its open would move the access
// time a description shows); the target takes its times and attributes through the
// handle that wrote it, without opening it again.
bool describeOpenFile(const File&, const char*, FindData&) { return false; }

bool setOpenFileTimes(const File& file, int64_t creationNs, int64_t lastAccessNs,
                      int64_t lastWriteNs) {
    HANDLE h = handleOf(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    return setTimesOf(h, creationNs, lastAccessNs, lastWriteNs);
}

// One FileBasicInfo carries the times (0: left as they are) and the attributes.
bool setOpenFileTimesAndAttributes(const File& file, int64_t creationNs, int64_t lastAccessNs,
                                   int64_t lastWriteNs, uint32_t attributes) {
    HANDLE h = handleOf(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO info{};
    LARGE_INTEGER* const fields[3] = {&info.CreationTime, &info.LastAccessTime,
                                      &info.LastWriteTime};
    const int64_t ns[3] = {creationNs, lastAccessNs, lastWriteNs};
    for (int i = 0; i < 3; ++i) {
        FILETIME time;
        if (ns[i] == kNoExactTime) continue;
        if (!toFileTime(ns[i], time)) return false;
        fields[i]->QuadPart = static_cast<LONGLONG>(ticksOf(time));
    }
    info.FileAttributes = settable(attributes);
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

bool contentStateOf(const File& file, ContentState& out) {
    HANDLE h = handleOf(file);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.lastWriteNs = toNs(info.ftLastWriteTime);
    out.changeNs = kNoExactTime;
    return true;
}

bool setOpenFileAttributes(const File& file, uint32_t attributes) {
    HANDLE h = handleOf(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO info{};  // times of 0 are left as they are
    info.FileAttributes = settable(attributes);
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

}  // namespace plat

// ---- Tree removal: a folder's entries by name and kind, deleted relative to it ----
// Windows has no cheaper way than the find data and the whole path.
namespace plat {

struct OpenFolderState {
    std::string prefix;    // the folder and a separator ("" for the current folder)
    std::wstring wide;     // its full "\\?\" form with a backslash behind it
    std::wstring resolved;  // where it resolves to, asked once for the first deletion
    bool resolvedKnown = false;
    FindHandle search = nullptr;
    FindData found;
    bool pending = false;  // found holds an entry not yet delivered
};

OpenFolder openFolder(const char* path) {
    auto* folder = new OpenFolderState;
    folder->prefix = folderPrefix(path);
    folder->wide = longForm(*path ? path : ".");
    if (!folder->wide.empty() && folder->wide.back() != L'\\') folder->wide += L'\\';
    folder->search = folder->wide.empty() ? nullptr
                                          : findFirst((folder->prefix + "*").c_str(), folder->found);
    if (!folder->search) {
        delete folder;
        return nullptr;
    }
    folder->pending = true;
    return folder;
}

const char* readFolder(OpenFolder folder, EntryKind& kind) {
    if (!folder) return nullptr;
    for (;;) {
        if (!folder->pending && !findNext(folder->search, folder->found)) return nullptr;
        folder->pending = false;
        const char* name = folder->found.name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const bool isFolder = (folder->found.attributes & kAttrFolder) != 0;
        const bool isLink = (folder->found.attributes & kAttrReparsePoint) != 0;
        kind = isFolder ? (isLink ? EntryKind::FolderLink : EntryKind::Folder)
                        : (isLink ? EntryKind::FileLink : EntryKind::File);
        return name;
    }
}

bool removeFileIn(OpenFolder folder, const char* name) {
    std::wstring wideName;
    if (!folder || !text::utf8ToWide(name, wideName) || wideName.empty()) return false;
    if (!folder->resolvedKnown) {
        folder->resolved = finalFolderOf(folder->wide);
        folder->resolvedKnown = true;
    }
    return deleteFileEntry(folder->wide + wideName, folder->resolved, wideName);
}

OpenFolder openFolderIn(OpenFolder parent, const char* name) {
    return parent ? openFolder((parent->prefix + name).c_str()) : nullptr;
}

bool removeFolderIn(OpenFolder folder, const char* name) {
    std::wstring wideName;
    if (!folder || !text::utf8ToWide(name, wideName) || wideName.empty()) return false;
    return RemoveDirectoryW((folder->wide + wideName).c_str()) != 0;
}

void closeFolder(OpenFolder folder) {
    if (!folder) return;
    findClose(folder->search);
    delete folder;
}

}  // namespace plat
