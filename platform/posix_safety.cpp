// The OS layer on POSIX: replacing a file by rename, and the lock of one run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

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

}  // namespace plat
