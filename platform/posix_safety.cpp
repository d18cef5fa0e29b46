// The OS layer on POSIX: replacing a file by rename, the lock of one run, and the new
// names that only the run makes, and the error file reached without a link another user
// made.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace plat {

struct FileLockState {
    int fd;
};

// rename() never puts a file in a folder's place, empty or not (EISDIR), so the target
// needs no look first. (Only a folder could take an empty folder's place; from is a
// file.)
bool replaceFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

LockResult lockFile(const char* path, FileLock& out) {
    out = nullptr;
    // Made new where it is missing, else the one an earlier run left is opened, never
    // through a link: a link or anything but a plain file of that name is nobody's lock
    // (another run locks only a plain file), so it goes and a new file takes the name.
    // Only the run's user may open it: nobody else can hold the lock of a file it made.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        const bool plainFile = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (!plainFile) {
            if (fd >= 0) close(fd);
            fd = -1;
            struct stat entry;
            if (lstat(path, &entry) == 0 && !S_ISDIR(entry.st_mode) && !S_ISREG(entry.st_mode) &&
                unlink(path) == 0)
                fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
    }
    if (fd < 0) return LockResult::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    out = new FileLockState{fd};
    return LockResult::Taken;
}

void unlockFile(FileLock lock) {
    if (!lock) return;
    close(lock->fd);  // ends the lock
    delete lock;
}

namespace {

// The umask, as the kernel reports it where it can: setting it to read it would change it
// for a copy running at the same moment.
mode_t currentUmask() {
    if (const int known = posix::processUmask(); known >= 0) return static_cast<mode_t>(known);
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

MakeResult makeNewFolder(const char* path) {
    // mkdir never follows a link of that name and never takes an existing entry.
    if (mkdir(path, 0700) == 0) {
        // The umask may take from 0700 as well; the owner needs it all to fill it.
        chmod(path, 0700);
        posix::folderChanged();
        return MakeResult::Made;
    }
    return errno == EEXIST ? MakeResult::Taken : MakeResult::Failed;
}

bool giveUsualFolderMode(HeldFolder folder) {
    if (!folder) return false;
    const bool given = fchmod(folder->fd, 0777 & ~currentUmask()) == 0;
    posix::folderChanged();  // a set-group-ID bit may have come or gone
    return given;
}

namespace posix {

MakeResult createNewFileAt(int folder, const char* name, const char* content, size_t length) {
    const int fd =
        openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? MakeResult::Taken : MakeResult::Failed;
    bool ok = true;
    while (length > 0) {
        const ssize_t n = write(fd, content, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        content += n;
        length -= static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    // A file that exists is what the caller relies on; a short text does not change that.
    struct stat st;
    return ok || fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? MakeResult::Made
                                                                      : MakeResult::Failed;
}

}  // namespace posix

MakeResult createNewFile(const char* path, const char* content, size_t length) {
    return posix::createNewFileAt(AT_FDCWD, path, content, length);
}

MakeResult renameNew(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        posix::folderChanged();
        return MakeResult::Made;
    }
    if (errno == EEXIST) return MakeResult::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return MakeResult::Failed;
    // A file system that cannot refuse to replace: a look first. Only an empty folder
    // could be replaced in the moment between, and rename never follows a link.
    struct stat st;
    if (lstat(to, &st) == 0) return MakeResult::Taken;
    if (rename(from, to) != 0) return MakeResult::Failed;
    posix::folderChanged();
    return MakeResult::Made;
}

void haltPoint(const char* point) {
    static int reached = 0;
    const char* wanted = std::getenv("VAULTIX_TEST_HALT");
    if (wanted == nullptr) return;
    // "point" or "point#N": the N-th time the run reaches it.
    const char* hash = std::strchr(wanted, '#');
    const size_t length = hash ? static_cast<size_t>(hash - wanted) : std::strlen(wanted);
    if (std::strlen(point) != length || std::strncmp(wanted, point, length) != 0) return;
    if (++reached < (hash ? std::atoi(hash + 1) : 1)) return;
    std::fflush(stdout);
    kill(getpid(), SIGKILL);
}

namespace {

using posix::runUser;

bool trustedOwner(uid_t uid) { return uid == runUser() || uid == 0; }

// A folder that someone other than the run's user (and root) may write to: whatever a
// link in it says, that someone may have said it.
bool othersMayWrite(const struct stat& folder) {
    return !trustedOwner(folder.st_uid) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.emplace_back(path, at, slash - at);
        at = slash + 1;
    }
    return parts;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

constexpr int kMaxLinks = 40;  // as the kernel's own resolution allows

}  // namespace

// Resolves the path one component at a time from open folders, as the kernel would, but
// a link in a folder others may write to is followed only when it is the run user's own
// (or root's): so a link that another user put in a shared target (or on the way to it)
// never leads the run's appends into a file of that user's choosing.
FILE* openForAppend(const char* path, bool& refused) {
    refused = false;
    const std::string text = path;
    if (text.empty() || text.back() == '/') return nullptr;
    std::deque<std::string> parts = componentsOf(text);
    Fd folder(open(text[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || parts.empty()) return nullptr;
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        if (name == ".") {
            if (parts.empty()) return nullptr;
            continue;
        }
        struct stat entry;
        if (parts.empty()) {
            int fd = openat(folder.get(), name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd >= 0) {
                Fd file(fd);
                struct stat where;
                // A further name of a file is taken only where nobody else could have
                // given it. (A pipe opens here only while something reads it.)
                if (fstat(fd, &entry) != 0 || fstat(folder.get(), &where) != 0) return nullptr;
                if (S_ISDIR(entry.st_mode) ||
                    (S_ISREG(entry.st_mode) && entry.st_nlink > 1 && othersMayWrite(where))) {
                    refused = true;
                    return nullptr;
                }
                int flags = fcntl(fd, F_GETFL);
                if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
                FILE* f = fdopen(fd, "a");
                if (f) file.release();
                return f;
            }
            // Not a link: a pipe without a reader, no permission, a folder, ...
            if (errno != ELOOP && errno != EMLINK) return nullptr;
        }
        if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
        if (!S_ISLNK(entry.st_mode)) {
            Fd next(openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) return nullptr;
            folder.reset(next.release());
            continue;
        }
        struct stat where;
        if (fstat(folder.get(), &where) != 0) return nullptr;
        if (othersMayWrite(where) && !trustedOwner(entry.st_uid)) {
            refused = true;
            return nullptr;
        }
        if (++links > kMaxLinks) return nullptr;
        std::string target(4096, '\0');
        ssize_t n = readlinkat(folder.get(), name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return nullptr;
        target.resize(static_cast<size_t>(n));
        std::deque<std::string> more = componentsOf(target);
        if (more.empty()) return nullptr;
        parts.insert(parts.begin(), more.begin(), more.end());
        if (target[0] == '/') {
            folder.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (folder.get() < 0) return nullptr;
        }
    }
    return nullptr;
}

bool runIsPrivileged() { return runUser() == 0; }

bool othersMayWriteIn(const char* folder) {
    struct stat st;
    return stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && othersMayWrite(st);
}

}  // namespace plat
