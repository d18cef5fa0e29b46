// The OS layer on Win32: replacing a file by a move, and the lock of one run.
#include <windows.h>
#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace plat {

namespace {

std::wstring fullForm(const char* path) { return text::extendedPath(path); }

// A C stream over an open handle; the handle is closed when no stream can be made.
FILE* streamOver(HANDLE h, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) _close(fd);
    return f;
}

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

MakeResult makeNewFolder(const char* path) {
    std::wstring wide = fullForm(path);
    if (wide.empty()) return MakeResult::Failed;
    // CreateDirectory never takes an existing entry, a junction or link included.
    if (CreateDirectoryW(wide.c_str(), nullptr)) return MakeResult::Made;
    return GetLastError() == ERROR_ALREADY_EXISTS ? MakeResult::Taken : MakeResult::Failed;
}

bool giveUsualFolderMode(HeldFolder) { return true; }

MakeResult createNewFile(const char* path, const char* content, size_t length) {
    std::wstring wide = fullForm(path);
    if (wide.empty()) return MakeResult::Failed;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? MakeResult::Taken
                                                                            : MakeResult::Failed;
    }
    DWORD written = 0;
    WriteFile(h, content, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(h);
    return MakeResult::Made;
}

MakeResult renameNew(const char* from, const char* to) {
    std::wstring source = fullForm(from), target = fullForm(to);
    if (source.empty() || target.empty()) return MakeResult::Failed;
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing entry.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return MakeResult::Made;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MakeResult::Taken
                                                                      : MakeResult::Failed;
}

void haltPoint(const char* point) {
    static int reached = 0;
    wchar_t wanted[128];
    const DWORD n = GetEnvironmentVariableW(L"VAULTIX_TEST_HALT", wanted, 128);
    if (n == 0 || n >= 128) return;
    std::string asked;
    for (DWORD i = 0; i < n; ++i) asked += static_cast<char>(wanted[i]);
    // "point" or "point#N": the N-th time the run reaches it.
    const size_t hash = asked.find('#');
    if (asked.substr(0, hash) != point) return;
    if (++reached < (hash == std::string::npos ? 1 : std::atoi(asked.c_str() + hash + 1))) return;
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 9);
}

// The name itself is opened, never what a link there leads to: a symbolic link or
// junction at the error file's name is refused, whoever made it (an error file needs
// none). Folders on the way are taken as the system resolves them.
FILE* openForAppend(const char* path, bool& refused) {
    refused = false;
    std::wstring wide = fullForm(path);
    if (wide.empty()) return nullptr;
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        CloseHandle(h);
        return nullptr;
    }
    // A link can list as a plain file where the file system only emulates Windows: its
    // resolved path then lies outside its own folder.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        leadsElsewhere(path)) {
        refused = true;
        CloseHandle(h);
        return nullptr;
    }
    return streamOver(h, _O_APPEND | _O_WRONLY | _O_TEXT, "a");
}

bool runIsPrivileged() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

namespace {

// The run's own account, the system and the administrators may write anywhere a run
// writes; anyone else who may is someone the target has to trust.
bool trustedSid(PSID sid, PSID runUser) {
    return (runUser && EqualSid(sid, runUser)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// The run's user, as its token names it; nullptr where it cannot be asked.
struct RunUser {
    std::vector<unsigned char> buffer;
    PSID sid() const {
        return buffer.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    }
    RunUser() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size > 0) {
            buffer.resize(size);
            if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
        }
        CloseHandle(token);
    }
};

}  // namespace

// Read from the folder's owner and access list: an owner of another account may grant
// itself anything, and an entry that lets another account add, delete or re-permit
// entries lets it place what a run would write through.
bool othersMayWriteIn(const char* folder) {
    const std::wstring wide = fullForm(folder);
    if (wide.empty()) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const RunUser runUser;
    // No access list at all grants everyone everything.
    bool others = dacl == nullptr || (owner && !trustedSid(owner, runUser.sid()));
    constexpr ACCESS_MASK kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;
    for (DWORD i = 0; !others && dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for what is made inside is no right on the folder itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kWriting) && !trustedSid(sid, runUser.sid())) others = true;
    }
    LocalFree(descriptor);
    return others;
}

File createFile(const char* path, NewFile& made) {
    made = NewFile{};
    std::wstring wide = fullForm(path);
    if (wide.empty()) return File();
    auto create = [&] {
        return CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE h = create();
    if (h == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) &&
        DeleteFileW(wide.c_str()))
        h = create();
    return File(reinterpret_cast<intptr_t>(h));
}

}  // namespace plat
