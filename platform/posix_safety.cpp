// The OS layer on POSIX: replacing a file by rename, the lock of one run, and the new
// names that only the run makes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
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

// The umask, as the kernel reports it: setting it to read it would change it for a copy
// running at the same moment.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
            }
        }
        std::fclose(status);
    }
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

bool giveUsualFolderMode(const char* path) {
    return chmod(path, 0777 & ~currentUmask()) == 0;
}

MakeResult createNewFile(const char* path, const char* content, size_t length) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    return ok || access(path, F_OK) == 0 ? MakeResult::Made : MakeResult::Failed;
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

}  // namespace plat
