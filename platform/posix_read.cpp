/*
 * Opens a plain file for sequential reading without following a link or blocking on a pipe, reads
 * it in pieces and closes it. The handle owns one descriptor. openForReading reports the file's
 * device and inode as its id and its link count as names.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace plat {

struct ReadState {
    int fd;
};

ReadHandle openForReading(const char* path, FileId& id, uint32_t& names, bool* notFound) {
    if (notFound) *notFound = false;
    // Not blocking: a pipe put where a file was must not hold the check.
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a missing entry or path counts as not found, so a caller can tell a vanished file
        // from one it cannot open.
        if (notFound) *notFound = errno == ENOENT || errno == ENOTDIR;
        return nullptr;
    }
    struct stat st;
    // A folder, device or pipe is refused and its descriptor closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    names = static_cast<uint32_t>(st.st_nlink);
    return new ReadState{fd};
}

int64_t readSome(ReadHandle file, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(file->fd, buffer, size);
        if (n >= 0) return n;
        // An interrupted read is retried; 0 means end of file.
        if (errno != EINTR) return -1;
    }
}

Failure lastFailure() {
    // Reads errno, so it must be called right after the failing call.
    switch (errno) {
        case EBUSY: case ETXTBSY: case EAGAIN: return Failure::InUse;
        case EACCES: case EPERM: return Failure::AccessDenied;
        case EIO: case ENXIO: case ENODEV: return Failure::DeviceError;
        case ENOSPC: case EDQUOT: case EFBIG: return Failure::NoSpace;
        default: return Failure::Other;
    }
}

void closeReading(ReadHandle file) {
    if (!file) return;
    ::close(file->fd);
    delete file;
}

}  // namespace plat
