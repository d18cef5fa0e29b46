// The OS layer on POSIX, file content and metadata: streams, times and permissions,
// the content copy (sparse files stay sparse), and what a copy keeps beside them:
// owner and group, extended attributes and ACLs, links, pipes and device nodes as
// themselves, hard links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_internal.h"

namespace plat::posix {

mode_t modeFor(uint32_t attributes, mode_t current) {
    if ((attributes & kAttrHasMode) || (attributes >> 16))
        return static_cast<mode_t>(attributes >> 16) & 07777;
    // "None": make the entry writable (and a folder enterable) so it can be overwritten
    // or removed; read-only asks for the owner's write bit to go.
    mode_t mode = current & 07777;
    if (attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
        if (S_ISDIR(current)) mode |= S_IRUSR | S_IXUSR;
    }
    return mode;
}

void fillTime(struct timespec& t, int64_t ns) {
    if (ns == kNoExactTime) {
        t.tv_sec = 0;
        t.tv_nsec = UTIME_OMIT;
        return;
    }
    int64_t sec = ns / 1000000000LL;
    int64_t rest = ns % 1000000000LL;
    if (rest < 0) {
        rest += 1000000000LL;
        --sec;
    }
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(rest);
}

}  // namespace plat::posix

namespace plat {

using namespace posix;

bool setAttributes(const char* path, uint32_t attributes) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    const mode_t mode = modeFor(attributes, st.st_mode);
    if ((st.st_mode & 07777) == mode) return true;
    return chmod(path, mode) == 0;
}

bool setFileTimes(const char* path, int64_t, int64_t lastAccessNs, int64_t lastWriteNs) {
    struct timespec ts[2];
    fillTime(ts[0], lastAccessNs);
    fillTime(ts[1], lastWriteNs);
    return utimensat(AT_FDCWD, path, ts, 0) == 0;
}

FILE* openFile(const char* path, const char* mode) {
    if (mode[0] != 'r') return std::fopen(path, mode);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // Blocking again: a pipe with a writer is read to its end, one without is empty.
    // For a plain file the flag changes nothing.
    if (S_ISFIFO(st.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    FILE* file = fdopen(fd, mode);
    if (!file) close(fd);
    return file;
}

bool describeOpenFile(FILE* file, const char* name, FindData& out) {
    const int fd = fileno(file);
    if (fd < 0) return false;
    if (describeOpen(fd, name, out)) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    posix::fillFromStat(name, st, false, out);
    return true;
}

bool setOpenFileTimes(FILE* file, int64_t, int64_t lastAccessNs, int64_t lastWriteNs) {
    const int fd = fileno(file);
    if (fd < 0 || std::fflush(file) != 0) return false;
    struct timespec ts[2];
    fillTime(ts[0], lastAccessNs);
    fillTime(ts[1], lastWriteNs);
    return futimens(fd, ts) == 0;
}

bool setOpenFileAttributes(FILE* file, uint32_t attributes) {
    const int fd = fileno(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    const mode_t mode = modeFor(attributes, st.st_mode);
    if ((st.st_mode & 07777) == mode) return true;
    return fchmod(fd, mode) == 0;
}

namespace {

// Copies length bytes from in at inOffset to out at outOffset; the descriptors' own
// positions stay.
bool copyRange(int in, off_t inOffset, int out, off_t outOffset, off_t length) {
    bool system = true;
    std::vector<char> buffer;
    while (length > 0) {
        if (system) {
            loff_t from = inOffset, to = outOffset;
            ssize_t n = copy_file_range(in, &from, out, &to, static_cast<size_t>(length), 0);
            if (n > 0) {
                inOffset += n;
                outOffset += n;
                length -= n;
                continue;
            }
            if (n == 0) return false;  // the file shrank meanwhile
            if (errno == EINTR) continue;
            if (errno == EIO || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return false;
            system = false;  // another file system, a filter refusing the call, ...
            buffer.resize(1 << 20);
        }
        size_t want = length < static_cast<off_t>(buffer.size()) ? static_cast<size_t>(length)
                                                                 : buffer.size();
        ssize_t got = pread(in, buffer.data(), want, inOffset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (ssize_t done = 0; done < got;) {
            ssize_t w = pwrite(out, buffer.data() + done, static_cast<size_t>(got - done),
                               outOffset + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        inOffset += got;
        outOffset += got;
        length -= got;
    }
    return true;
}

// A file with holes (fewer blocks than its size needs): only its data regions are
// copied, the holes stay holes. On success both positions stand at the end of what
// was copied. NotSupported: no holes, or the system does not tell them.
ContentCopy copySparse(int in, int out) {
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<int64_t>(st.st_blocks) * 512 >= static_cast<int64_t>(st.st_size))
        return ContentCopy::NotSupported;
    const off_t start = lseek(in, 0, SEEK_CUR);
    const off_t outStart = lseek(out, 0, SEEK_CUR);
    if (start < 0 || outStart < 0 || start >= st.st_size) return ContentCopy::NotSupported;
    const off_t end = st.st_size;
    off_t pos = start;
    while (pos < end) {
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole up to the end
            if (pos == start) {
                lseek(in, start, SEEK_SET);
                return ContentCopy::NotSupported;
            }
            return ContentCopy::Failed;
        }
        if (data >= end) break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        if (!copyRange(in, data, out, outStart + (data - start), hole - data))
            return ContentCopy::Failed;
        pos = hole;
    }
    if (ftruncate(out, outStart + (end - start)) != 0) return ContentCopy::Failed;
    if (lseek(in, end, SEEK_SET) < 0 || lseek(out, outStart + (end - start), SEEK_SET) < 0)
        return ContentCopy::Failed;
    return ContentCopy::Copied;
}

}  // namespace

ContentCopy copyFileContent(FILE* from, FILE* to) {
    if (std::fflush(to) != 0) return ContentCopy::Failed;
    const int in = fileno(from);
    const int out = fileno(to);
    if (in < 0 || out < 0) return ContentCopy::NotSupported;
    const ContentCopy sparse = copySparse(in, out);
    if (sparse == ContentCopy::Failed) return sparse;
    // Large pieces, so that a file of 4 GiB and more needs only a few calls; each call
    // moves the two descriptors' positions, which the streams read and write from.
    // Behind a sparse copy this takes what was appended meanwhile, if anything.
    constexpr size_t kPiece = size_t{1} << 30;
    bool copiedAny = sparse == ContentCopy::Copied;
    for (;;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
        if (n > 0) {
            copiedAny = true;
            continue;
        }
        // Nothing at the first call may be an empty file, or one whose size the system
        // does not know (such as /proc's); the block loop reads it to its real end.
        if (n == 0) return copiedAny ? ContentCopy::Copied : ContentCopy::NotSupported;
        if (errno == EINTR) continue;
        if (errno == EIO || errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            return ContentCopy::Failed;
        // Another file system, a device, a filter refusing the call, ...: the block loop
        // takes over and meets any real fault itself.
        return ContentCopy::NotSupported;
    }
}

LinkResult makeHardLink(const char* existingPath, const char* newPath) {
    // Without AT_SYMLINK_FOLLOW a symbolic link gets the new name itself.
    if (linkat(AT_FDCWD, existingPath, AT_FDCWD, newPath, 0) == 0) return LinkResult::Linked;
    switch (errno) {
        case EXDEV:       // another file system
        case EMLINK:      // the file's limit of names
        case EPERM:       // a file system without hard links (FAT, exFAT)
        case EOPNOTSUPP:  // the same on some file systems
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case ENOSYS:
            return LinkResult::NotHere;
        default:
            return LinkResult::Failed;
    }
}

bool describeForLink(const char* path, LinkFacts& out) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = LinkFacts{};
    out.size = static_cast<uint64_t>(st.st_size);
    out.lastWriteNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.attributes = static_cast<uint32_t>(st.st_mode & 07777);
    out.owner = static_cast<uint32_t>(st.st_uid);
    out.group = static_cast<uint32_t>(st.st_gid);
    return true;
}

bool linkFactsOf(const FindData& found, LinkFacts& out) {
    if ((found.attributes & (kAttrFolder | kAttrReparsePoint)) || found.special != Special::None)
        return false;
    out = LinkFacts{};
    out.size = found.fullSize;
    out.lastWriteNs = found.lastWriteNs;
    out.attributes = (found.attributes >> 16) & 07777;
    out.owner = found.owner;
    out.group = found.group;
    return true;
}

// ---- What a copy keeps beside content and times ----------------------------------

namespace {

// The run's user and group, asked once (a run never changes them).
uid_t runUser() {
    static const uid_t user = geteuid();
    return user;
}
gid_t runGroup() {
    static const gid_t group = getegid();
    return group;
}
bool runAsRoot() { return runUser() == 0; }

// An entry's extended attributes, by open descriptor, by path, or by path of a link
// itself.
struct XattrEntry {
    int fd = -1;
    const char* path = nullptr;
    bool linkItself = false;

    ssize_t list(char* buffer, size_t size) const {
        if (fd >= 0) return flistxattr(fd, buffer, size);
        return linkItself ? llistxattr(path, buffer, size) : listxattr(path, buffer, size);
    }
    ssize_t get(const char* name, void* buffer, size_t size) const {
        if (fd >= 0) return fgetxattr(fd, name, buffer, size);
        return linkItself ? lgetxattr(path, name, buffer, size)
                          : getxattr(path, name, buffer, size);
    }
    int set(const char* name, const void* value, size_t size) const {
        if (fd >= 0) return fsetxattr(fd, name, value, size, 0);
        return linkItself ? lsetxattr(path, name, value, size, 0)
                          : setxattr(path, name, value, size, 0);
    }
    int remove(const char* name) const {
        if (fd >= 0) return fremovexattr(fd, name);
        return linkItself ? lremovexattr(path, name) : removexattr(path, name);
    }
};

// The names, each terminated; false when they cannot be read. A file system without
// extended attributes has none.
bool namesOf(const XattrEntry& entry, std::vector<char>& names) {
    names.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = entry.list(nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS;
        if (size == 0) return true;
        names.resize(static_cast<size_t>(size));
        size = entry.list(names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<size_t>(size));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: grown meanwhile, asked again
    }
    return false;
}

bool valueOf(const XattrEntry& entry, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = entry.get(name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<size_t>(size));
        if (size == 0) return true;
        size = entry.get(name, value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<size_t>(size));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// user.* and the ACLs are kept always; the rest (security.*, trusted.*, ...) where the
// run may set them and the target's file system knows them.
bool mustKeep(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 ||
           std::strcmp(name, "system.posix_acl_access") == 0 ||
           std::strcmp(name, "system.posix_acl_default") == 0;
}

bool excusable(const char* name, int error) {
    if (mustKeep(name)) return false;
    if (error == ENOTSUP || error == EOPNOTSUPP) return true;
    return !runAsRoot() && (error == EPERM || error == EACCES);
}

// Makes the target's extended attributes those of the source: each one set, and one
// the target has but the source has not (an older copy overwritten) removed.
bool copyXattrs(const XattrEntry& from, const XattrEntry& to) {
    std::vector<char> names, present;
    if (!namesOf(from, names)) return false;
    namesOf(to, present);
    if (names.empty() && present.empty()) return true;
    bool ok = true;
    std::vector<char> value;
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
        const char* name = &names[i];
        if (!*name) continue;
        if (!valueOf(from, name, value)) {
            if (errno != ENODATA && !excusable(name, errno)) ok = false;
            continue;
        }
        if (to.set(name, value.data(), value.size()) != 0 && !excusable(name, errno)) ok = false;
    }
    for (size_t i = 0; i < present.size(); i += std::strlen(&present[i]) + 1) {
        const char* name = &present[i];
        bool inSource = false;
        for (size_t j = 0; j < names.size() && !inSource; j += std::strlen(&names[j]) + 1)
            inSource = std::strcmp(&names[j], name) == 0;
        if (!inSource) to.remove(name);
    }
    return ok;
}

// Owner and group. Without root's powers a run keeps the group where its user belongs
// to it, and a set-ID bit only where the owner or group it stands for was kept: a
// set-user-ID program of another user must not become one of the run's user.
bool keepOwner(int fd, const char* path, bool linkItself, uint32_t owner, uint32_t group,
               uint32_t& attributes) {
    auto change = [&](uid_t u, gid_t g) {
        if (fd >= 0) return fchown(fd, u, g);
        return linkItself ? lchown(path, u, g) : chown(path, u, g);
    };
    if (runAsRoot()) return change(owner, group) == 0;
    bool groupKept = group == runGroup() || change(static_cast<uid_t>(-1), group) == 0;
    bool ownerKept = owner == runUser();
    if (!ownerKept) attributes &= ~(static_cast<uint32_t>(S_ISUID) << 16);
    if (!groupKept) attributes &= ~(static_cast<uint32_t>(S_ISGID) << 16);
    return true;
}

// Creates one entry of the kind the source is, with a mode that keeps it private until
// its own is set.
int createEntry(const char* target, const FindData& found, const std::string& text) {
    switch (found.special) {
        case Special::Link: return symlink(text.c_str(), target);
        case Special::Fifo: return mkfifo(target, 0600);
        case Special::Socket: return mknod(target, S_IFSOCK | 0600, 0);
        case Special::CharDevice:
            return mknod(target, S_IFCHR | 0600, static_cast<dev_t>(found.deviceNumber));
        case Special::BlockDevice:
            return mknod(target, S_IFBLK | 0600, static_cast<dev_t>(found.deviceNumber));
        case Special::None: break;
    }
    errno = EINVAL;
    return -1;
}

// A temporary name beside the target, for replacing an entry that is there.
std::string besideName(const char* target) {
    return std::string(target) + ".vaultix-" + std::to_string(getpid());
}

// Puts what make() creates at the target, replacing an entry that is there (never a
// folder: rename refuses that).
template <class Make>
bool createReplacing(const char* target, Make make) {
    if (make(target) == 0) return true;
    if (errno != EEXIST) return false;
    const std::string temporary = besideName(target);
    unlink(temporary.c_str());
    if (make(temporary.c_str()) != 0) return false;
    const bool moved = rename(temporary.c_str(), target) == 0;
    // A rename between two names of one file does nothing: the extra name goes.
    unlink(temporary.c_str());
    return moved;
}

// The link's text exactly, however long.
bool linkText(const char* path, size_t sizeHint, std::string& text) {
    size_t room = sizeHint + 1 > 256 ? sizeHint + 1 : 256;
    for (;;) {
        text.resize(room);
        ssize_t n = readlink(path, text.data(), room);
        if (n < 0) return false;
        if (static_cast<size_t>(n) < room) {
            text.resize(static_cast<size_t>(n));
            return true;
        }
        if (room > (1u << 20)) return false;
        room *= 2;
    }
}

}  // namespace

bool copyOpenFileExtras(FILE* from, FILE* to, const FindData& source, uint32_t& attributes) {
    const int in = fileno(from);
    const int out = fileno(to);
    if (in < 0 || out < 0) return false;
    bool ok = keepOwner(out, nullptr, false, source.owner, source.group, attributes);
    XattrEntry src, dst;
    src.fd = in;
    dst.fd = out;
    return copyXattrs(src, dst) && ok;
}

bool copyEntryItself(const char* source, const char* target, const FindData& found) {
    std::string text;
    if (found.special == Special::Link && !linkText(source, found.fullSize, text)) return false;
    if (!createReplacing(target, [&](const char* at) { return createEntry(at, found, text); }))
        return false;
    const bool isLink = found.special == Special::Link;
    uint32_t attributes = found.attributes;
    bool ok = keepOwner(-1, target, true, found.owner, found.group, attributes);
    XattrEntry src, dst;
    src.path = source;
    src.linkItself = true;
    dst.path = target;
    dst.linkItself = true;
    ok = copyXattrs(src, dst) && ok;
    // A link has no mode of its own to set.
    if (!isLink && chmod(target, modeFor(attributes, 0)) != 0) ok = false;
    struct timespec ts[2];
    fillTime(ts[0], found.lastAccessNs);
    fillTime(ts[1], found.lastWriteNs);
    if (utimensat(AT_FDCWD, target, ts, AT_SYMLINK_NOFOLLOW) != 0) ok = false;
    return ok;
}

bool linkFile(const char* existing, const char* target) {
    return createReplacing(target, [&](const char* at) { return link(existing, at); });
}

bool finishFolderCopy(const char* source, const char* target, uint32_t attributes) {
    struct stat st;
    if (stat(source, &st) != 0) return setAttributes(target, attributes);
    bool ok = keepOwner(-1, target, false, st.st_uid, st.st_gid, attributes);
    XattrEntry src, dst;
    src.path = source;
    dst.path = target;
    ok = copyXattrs(src, dst) && ok;
    if (!setAttributes(target, attributes)) ok = false;
    // Last: the content is complete, and nothing is written into the folder after it.
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    if (utimensat(AT_FDCWD, target, ts, 0) != 0) ok = false;
    return ok;
}

}  // namespace plat
