// The OS layer on POSIX, a copy's destination folders: each held open and reached from
// the one above it, never through a link, and every entry in it named relative to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix_internal.h"

namespace plat {

using namespace posix;

namespace {

// Readable, so that the folder's own owner, mode, times and extended attributes can be set
// through it.
constexpr int kEnterFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kOwnerAll = S_IRWXU;

}  // namespace

HeldFolder holdDestination(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // Its owner may fill it still: as an existing destination always was, it is
        // opened up for its owner.
        setAttributes(path, 0);
        fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat st;
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0) return new HeldFolderState{fd};
    return new HeldFolderState{fd, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino)};
}

HeldFolder enterFolder(HeldFolder parent, const char* name, bool make, EnterResult& result) {
    result = EnterResult::Failed;
    if (!parent) return nullptr;
    bool made = false;
    int fd = openat(parent->fd, name, kEnterFlags);
    if (fd < 0 && errno == ENOENT && make) {
        // mkdirat never follows a link of that name; one laid there meanwhile is refused
        // by the open after it.
        if (mkdirat(parent->fd, name, 0777) == 0) {
            made = true;
            folderChanged();
        } else if (errno != EEXIST) {
            return nullptr;
        }
        fd = openat(parent->fd, name, kEnterFlags);
    }
    if (fd < 0 && errno == EACCES && openUpFolderIn(parent->fd, name))
        fd = openat(parent->fd, name, kEnterFlags);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link with ELOOP; O_DIRECTORY anything else but a folder.
        if (errno == ENOENT) result = EnterResult::Missing;
        else if (errno == ELOOP || errno == ENOTDIR) result = EnterResult::Link;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    // The run fills an existing one: its owner needs to write and search there.
    if (!made && (st.st_mode & kOwnerAll) != kOwnerAll) {
        fchmod(fd, (st.st_mode & 07777) | kOwnerAll);
        folderChanged();
    }
    result = made ? EnterResult::Made : EnterResult::Entered;
    // Asked once here, so that the files made in it need not ask where they are.
    return new HeldFolderState{fd, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino)};
}

bool findExactIn(HeldFolder folder, const char* name, FindData& out) {
    return folder && describeAt(folder->fd, name, name, false, out);
}

// renameat never follows a link at either name, and never replaces a folder with a file.
bool replaceFileIn(HeldFolder folder, const char* from, const char* to) {
    return folder && renameat(folder->fd, from, folder->fd, to) == 0;
}

bool removeFileEntryIn(HeldFolder folder, const char* name) {
    // unlinkat without AT_REMOVEDIR never removes a folder, and a link goes as itself.
    return folder && unlinkat(folder->fd, name, 0) == 0;
}

bool setFileTimesIn(HeldFolder folder, const char* name, int64_t, int64_t lastAccessNs,
                    int64_t lastWriteNs) {
    if (!folder) return false;
    struct timespec ts[2];
    fillTime(ts[0], lastAccessNs);
    fillTime(ts[1], lastWriteNs);
    return utimensat(folder->fd, name, ts, AT_SYMLINK_NOFOLLOW) == 0;
}

// Through the descriptor itself: a folder its owner may list but not search is described
// too.
bool describeHeld(HeldFolder folder, FindData& out) {
    if (!folder) return false;
    if (describeOpen(folder->fd, ".", out)) return true;
    struct stat st;
    if (fstat(folder->fd, &st) != 0) return false;
    fillFromStat(".", st, false, out);
    return true;
}

bool setHeldAttributes(HeldFolder folder, uint32_t attributes) {
    struct stat st;
    if (!folder || fstat(folder->fd, &st) != 0) return false;
    const mode_t mode = modeFor(attributes, st.st_mode);
    if ((st.st_mode & 07777) == mode) return true;
    const bool set = fchmod(folder->fd, mode) == 0;
    folderChanged();
    return set;
}

bool setHeldTimes(HeldFolder folder, int64_t, int64_t lastAccessNs, int64_t lastWriteNs) {
    if (!folder) return false;
    struct timespec ts[2];
    fillTime(ts[0], lastAccessNs);
    fillTime(ts[1], lastWriteNs);
    return futimens(folder->fd, ts) == 0;
}

MakeResult makeNewFolderIn(HeldFolder parent, const char* name) {
    if (!parent) return MakeResult::Failed;
    // mkdirat never follows a link of that name and never takes an existing entry.
    if (mkdirat(parent->fd, name, 0700) != 0)
        return errno == EEXIST ? MakeResult::Taken : MakeResult::Failed;
    // The umask may take from 0700 as well; the owner needs it all to fill it. The new
    // entry is a folder the run just made, and a link in its place is not changed.
    fchmodat(parent->fd, name, 0700, AT_SYMLINK_NOFOLLOW);
    folderChanged();
    return MakeResult::Made;
}

MakeResult createNewFileIn(HeldFolder folder, const char* name, const char* content,
                           size_t length) {
    if (!folder) return MakeResult::Failed;
    return posix::createNewFileAt(folder->fd, name, content, length);
}

MakeResult renameNewIn(HeldFolder folder, const char* from, const char* to) {
    if (!folder) return MakeResult::Failed;
    if (renameat2(folder->fd, from, folder->fd, to, RENAME_NOREPLACE) == 0) {
        folderChanged();
        return MakeResult::Made;
    }
    if (errno == EEXIST) return MakeResult::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return MakeResult::Failed;
    // A file system that cannot refuse to replace: a look first, as renameNew does.
    struct stat st;
    if (fstatat(folder->fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return MakeResult::Taken;
    if (renameat(folder->fd, from, folder->fd, to) != 0) return MakeResult::Failed;
    folderChanged();
    return MakeResult::Made;
}

}  // namespace plat

// ---- The source ----------------------------------------------------------------------
namespace plat {

using namespace posix;

HeldFolder holdSourceFolder(const char* path) {
    // The source as given may be a link; nothing below it will be followed.
    const int fd = open(*path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) return new HeldFolderState{fd};
    return new HeldFolderState{fd, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino)};
}

HeldFolder enterSourceFolder(HeldFolder parent, const char* name, const FindData& listed,
                             SourceEnter& result, Failure& why) {
    result = SourceEnter::Refused;
    why = Failure::Other;
    if (!parent) return nullptr;
    // Never opened up: the source's modes are its owner's.
    const int fd = openat(parent->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) result = SourceEnter::Gone;
        else if (errno == ELOOP || errno == ENOTDIR) result = SourceEnter::Replaced;
        else why = lastFailure();
        if (result == SourceEnter::Replaced) why = Failure::Replaced;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = lastFailure();
        close(fd);
        return nullptr;
    }
    // Another folder moved to its name since the listing is not the folder listed.
    if (listed.inode != 0 && (static_cast<uint64_t>(st.st_ino) != listed.inode ||
                              static_cast<uint64_t>(st.st_dev) != listed.device)) {
        close(fd);
        result = SourceEnter::Replaced;
        why = Failure::Replaced;
        return nullptr;
    }
    result = SourceEnter::Entered;
    return new HeldFolderState{fd, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino)};
}

std::string pathThrough(HeldFolder folder, const char* name) {
#if defined(__linux__)
    std::string path = "/proc/self/fd/" + std::to_string(folder->fd);
#else
    std::string path = "/dev/fd/" + std::to_string(folder->fd);
#endif
    if (name && *name) {
        path += '/';
        path += name;
    }
    return path;
}

}  // namespace plat
