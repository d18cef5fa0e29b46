// The OS layer on POSIX, file content and metadata: streams, times and permissions,
// the content copy (sparse files stay sparse), a copy's new files and what they get
// unasked, hard links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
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
    const bool set = chmod(path, mode) == 0;
    if (S_ISDIR(st.st_mode)) folderChanged();  // a set-group-ID bit may have come or gone
    return set;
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

bool File::close() {
    if (!*this) return true;
    // Linux frees the descriptor whatever close answers: it is never closed twice.
    return ::close(static_cast<int>(std::exchange(native_, kNone))) == 0;
}

int64_t readFile(const File& file, void* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(descriptorOf(file), buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool writeFile(const File& file, const void* buffer, size_t size) {
    const char* at = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t put = write(descriptorOf(file), at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool describeOpenFile(const File& file, const char* name, FindData& out) {
    const int fd = descriptorOf(file);
    if (fd < 0) return false;
    if (describeOpen(fd, name, out)) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    posix::fillFromStat(name, st, false, out);
    return true;
}

bool setOpenFileTimes(const File& file, int64_t, int64_t lastAccessNs, int64_t lastWriteNs) {
    const int fd = descriptorOf(file);
    if (fd < 0) return false;
    struct timespec ts[2];
    fillTime(ts[0], lastAccessNs);
    fillTime(ts[1], lastWriteNs);
    return futimens(fd, ts) == 0;
}

// Asked the way openDescribed asked when the file was opened, so that the two answers
// compare (a library that rewrites the times one call shows would otherwise tell a
// change that is none).
bool contentStateOf(const File& file, ContentState& out) {
    FindData found;
    if (!describeOpenFile(file, "", found)) return false;
    out.size = found.fullSize;
    out.lastWriteNs = found.lastWriteNs;
    out.changeNs = found.changeNs;
    out.device = found.device;
    out.inode = found.inode;
    return true;
}

bool setOpenFileAttributes(const File& file, uint32_t attributes) {
    const int fd = descriptorOf(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    const mode_t mode = modeFor(attributes, st.st_mode);
    if ((st.st_mode & 07777) == mode) return true;
    return fchmod(fd, mode) == 0;
}

bool setOpenFileAttributes(const File& file, uint32_t attributes, const NewFile& target) {
    // "None" is relative to the mode the file has.
    if (!(attributes & kAttrHasMode) && !(attributes >> 16))
        return setOpenFileAttributes(file, attributes);
    const int fd = descriptorOf(file);
    if (fd < 0) return false;
    const mode_t mode = modeFor(attributes, 0);
    if (target.modeKnown && target.mode == mode) return true;
    return fchmod(fd, mode) == 0;
}

namespace {
// path: relative to dir (AT_FDCWD: as named). noFollow: a link of that name is refused.
File openDescribedAt(int dir, const char* path, const char* name, FindData& out,
                     bool listedAsFile, bool noFollow) {
    File file(openat(dir, path,
                     O_RDONLY | O_NONBLOCK | O_CLOEXEC | (listedAsFile || noFollow ? O_NOFOLLOW : 0)));
    if (!file) return file;
    const int fd = descriptorOf(file);
    if (!describeOpen(fd, name, out)) {
        struct stat st;
        if (fstat(fd, &st) != 0) return File();
        fillFromStat(name, st, false, out);
    }
    // The same refusal and the same pipe reading as openFile's.
    if (out.special == Special::CharDevice || out.special == Special::BlockDevice ||
        (listedAsFile && (out.special != Special::None || (out.attributes & kAttrFolder)))) {
        file.close();
        errno = EINVAL;
        return file;
    }
    if (out.special == Special::Fifo) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return file;
}

}  // namespace

File openDescribed(const char* path, const char* name, FindData& out, bool listedAsFile) {
    return openDescribedAt(AT_FDCWD, path, name, out, listedAsFile, false);
}

File openDescribedIn(HeldFolder folder, const char* name, FindData& out, bool listedAsFile) {
    // Within the source, a link is never followed.
    return folder ? openDescribedAt(heldFd(folder), name, name, out, listedAsFile, true) : File();
}

File openListed(const char* path) {
    // Not blocking: a pipe put in the file's place answers at once, and shows as another
    // identity afterwards. Never through a link put there.
    return File(open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

File openListedIn(HeldFolder folder, const char* name) {
    return folder ? File(openat(heldFd(folder), name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC))
                  : File();
}

}  // namespace plat

// ---- What a new file gets in its folder without being asked ----------------------
// Learnt once per folder and thread, and asked again whenever the run has made, removed
// or changed a folder since.
namespace plat::posix {

namespace {

std::atomic<uint64_t> folderChanges{0};

// The process's umask, read where it can be read without changing it (setting it to learn
// it would race with files that other threads create meanwhile); -1 where it cannot.
int readUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return -1;
    int mask = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<int>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Whether the folder holds extended attributes that a new file may inherit (anything
// but user.*: a default ACL, a security label, ...), and whether one is a default ACL,
// which takes the umask's place in a new file's mode. false: they could not be read.
// list: listxattr of the folder, by path or by descriptor.
template <class List>
bool folderExtras(List list, bool& inheritable, bool& defaultAcl) {
    inheritable = false;
    defaultAcl = false;
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = list(nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS;
        if (size == 0) return true;
        names.resize(static_cast<size_t>(size));
        size = list(names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<size_t>(size));
            break;
        }
        if (errno != ERANGE || attempt == 3) return false;
    }
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
        const char* name = &names[i];
        if (!*name || std::strncmp(name, "user.", 5) == 0) continue;
        inheritable = true;
        if (std::strcmp(name, "system.posix_acl_default") == 0) defaultAcl = true;
    }
    return true;
}

// What a file created in the folder gets. Only what the folder vouches for counts as
// known: the owner where the folder is the run user's own (a file system that maps
// owners, or a server that squashes root, shows in its folders too), the group where
// the folder hands down its own (set-group-ID) or has the run's group anyway.
// st: the folder's description; list: its listxattr.
template <class List>
NewFile learnFolder(const struct stat& st, List list) {
    NewFile made;
    if (!S_ISDIR(st.st_mode)) return made;
    made.owner = runUser();
    made.ownerKnown = st.st_uid == runUser();
    if (st.st_mode & S_ISGID) {
        made.group = st.st_gid;
        made.groupKnown = true;
    } else if (st.st_gid == runGroup()) {
        made.group = runGroup();
        made.groupKnown = true;
    }
    bool inheritable = true, defaultAcl = true;
    if (!folderExtras(list, inheritable, defaultAcl)) return made;
    made.mayHoldExtras = inheritable;
    const int mask = processUmask();
    if (!defaultAcl && mask >= 0) {
        made.mode = 0600 & ~static_cast<uint32_t>(mask);
        made.modeKnown = true;
    }
    return made;
}

struct KnownFolder {
    bool valid = false;
    bool confirmed = false;  // a file made there has shown it
    uint64_t changes = 0;
    std::string folder;
    NewFile made;
};
thread_local KnownFolder known;

// What the folder is known for; unconfirmed: the caller shows the first file made there.
// folder: its path, or held: its descriptor (folder then a key for it that no path is).
NewFile newFileIn(const std::string& folder, int held, bool& unconfirmed) {
    // Read before the folder is looked at: a change meanwhile makes the next file ask
    // again.
    const uint64_t changes = folderChanges.load(std::memory_order_acquire);
    if (!known.valid || known.changes != changes || known.folder != folder) {
        struct stat st;
        if (held >= 0 ? fstat(held, &st) != 0 : stat(folder.c_str(), &st) != 0)
            known.made = NewFile{};
        else if (held >= 0)
            known.made = learnFolder(st, [held](char* names, size_t size) {
                return flistxattr(held, names, size);
            });
        else
            known.made = learnFolder(st, [&folder](char* names, size_t size) {
                return listxattr(folder.c_str(), names, size);
            });
        known.folder = folder;
        known.changes = changes;
        known.valid = true;
        known.confirmed = false;
    }
    unconfirmed = !known.confirmed;
    return known.made;
}

// The first file made in a folder shows what new files there really get: a file system
// that sets modes or owners by its own rules (mount options, a server's mapping) takes
// back what the folder seemed to vouch for, and the next files are set in full. This
// file itself is known exactly.
void confirmNewFile(const struct stat& st, NewFile& made) {
    if (made.ownerKnown && st.st_uid != made.owner) known.made.ownerKnown = false;
    if (made.groupKnown && st.st_gid != made.group) known.made.groupKnown = false;
    if (made.modeKnown && (st.st_mode & 07777) != made.mode) known.made.modeKnown = false;
    known.confirmed = true;
    made.owner = st.st_uid;
    made.group = st.st_gid;
    made.mode = st.st_mode & 07777;
    made.ownerKnown = made.groupKnown = made.modeKnown = true;
}

}  // namespace

void folderChanged() { folderChanges.fetch_add(1, std::memory_order_acq_rel); }

int processUmask() {
    static const int mask = readUmask();
    return mask;
}

}  // namespace plat::posix

namespace plat {

namespace {

// createFile's work: path is relative to dir (AT_FDCWD: as named); folder and held say
// where it lies, as newFileIn takes them.
File createNewIn(int dir, const char* path, const std::string& folder, int held,
                 NewFile& made) {
    bool unconfirmed = false;
    made = newFileIn(folder, held, unconfirmed);
    // Never an existing entry, never through a link; readable by the run's user alone
    // until it is whole and takes the source's mode.
    auto create = [dir, path] {
        return File(openat(dir, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    File file = create();
    if (!file && errno == EEXIST && unlinkat(dir, path, 0) == 0) file = create();
    struct stat st;
    if (file && unconfirmed && fstat(descriptorOf(file), &st) == 0) confirmNewFile(st, made);
    return file;
}

}  // namespace

File createFile(const char* path, NewFile& made) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder =
        !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    return createNewIn(AT_FDCWD, path, folder, -1, made);
}

namespace {

// The file system that last refused a file without a name (FAT, FUSE, network file
// systems): its folders get named temporaries without asking each time.
std::atomic<uint64_t> namelessRefusedOn{~0ull};

// A file made without a name in the folder, with this mode; no file where the file
// system cannot make one (the caller makes a named one).
File createNameless(int folder, uint64_t device, mode_t mode) {
#ifdef O_TMPFILE
    if (namelessRefusedOn.load(std::memory_order_relaxed) == device) return File();
    File file(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!file && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT))
        namelessRefusedOn.store(device, std::memory_order_relaxed);
    return file;
#else
    (void)folder;
    (void)device;
    (void)mode;
    return File();
#endif
}

}  // namespace

File createFileIn(HeldFolder folder, const char* name, NewFile& made, bool mayBeNameless,
                  uint32_t attributes) {
    if (!folder) return File();
    uint64_t device = folder->device, inode = folder->inode;
    if (inode == 0) {
        struct stat st;
        if (fstat(folder->fd, &st) != 0) return File();
        device = static_cast<uint64_t>(st.st_dev);
        inode = static_cast<uint64_t>(st.st_ino);
    }
    // A key no path is (a path holds no NUL): the folder's identity.
    std::string key(1, '\0');
    key.append(std::to_string(device)).append(":").append(std::to_string(inode));
    // Nobody can open a file without a name: it may have its final mode from the start,
    // which spares setting it later. A set-ID bit is set only once its owner is.
    mode_t mode = 0600;
    if (attributes != kAttrInvalid && (attributes & kAttrHasMode) &&
        !(modeFor(attributes, 0) & 07000))
        mode = modeFor(attributes, 0);
    if (File file = mayBeNameless ? createNameless(folder->fd, device, mode) : File()) {
        bool unconfirmed = false;
        made = newFileIn(key, folder->fd, unconfirmed);
        if (made.modeKnown) made.mode = mode & ~static_cast<mode_t>(posix::processUmask());
        struct stat own;
        if (unconfirmed && fstat(descriptorOf(file), &own) == 0) confirmNewFile(own, made);
        made.nameless = true;
        return file;
    }
    return createNewIn(folder->fd, name, key, folder->fd, made);
}

bool nameOpenFileIn(const File& file, HeldFolder folder, const char* name) {
    if (!folder || !file) return false;
    const int fd = descriptorOf(file);
    // By its descriptor where the run may (root, or a kernel that lets the file's maker),
    // else through /proc, as the system documents for such files.
    static std::atomic<bool> byDescriptorRefused{false};
    if (!byDescriptorRefused.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", folder->fd, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder->fd, name, AT_SYMLINK_FOLLOW) != 0) return false;
    byDescriptorRefused.store(true, std::memory_order_relaxed);
    return true;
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
// was copied. NotSupported: the system does not tell the holes.
ContentCopy copyHoles(int in, int out, off_t size) {
    const off_t start = lseek(in, 0, SEEK_CUR);
    const off_t outStart = lseek(out, 0, SEEK_CUR);
    if (start < 0 || outStart < 0 || start >= size) return ContentCopy::NotSupported;
    const off_t end = size;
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

// The same where the file shows holes; NotSupported also where it has none.
ContentCopy copySparse(int in, int out) {
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<int64_t>(st.st_blocks) * 512 >= static_cast<int64_t>(st.st_size))
        return ContentCopy::NotSupported;
    return copyHoles(in, out, st.st_size);
}

// Large pieces, so that a file of 4 GiB and more needs only a few calls; each call
// moves the two descriptors' positions, which the streams read and write from.
constexpr size_t kPiece = size_t{1} << 30;

// The system's copy from where the descriptors stand to the source's end. knownSize:
// the source's size when it was opened, or kUnknownSize; a call that stops short of the
// piece at that size has met the end, and no further call is made to hear it.
ContentCopy copyToEnd(int in, int out, bool copiedAny, uint64_t knownSize) {
    uint64_t copied = 0;
    for (;;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
        if (n > 0) {
            copiedAny = true;
            copied += static_cast<uint64_t>(n);
            if (static_cast<size_t>(n) < kPiece && copied == knownSize) return ContentCopy::Copied;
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

}  // namespace

int64_t readOpenFileAt(const File& file, uint64_t offset, void* buffer, size_t size) {
    const int fd = descriptorOf(file);
    if (fd < 0) return -1;
    for (;;) {
        ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

ContentCopy copyFileContent(const File& from, const File& to) {
    const int in = descriptorOf(from);
    const int out = descriptorOf(to);
    if (in < 0 || out < 0) return ContentCopy::NotSupported;
    const ContentCopy sparse = copySparse(in, out);
    if (sparse == ContentCopy::Failed) return sparse;
    // Behind a sparse copy this takes what was appended meanwhile, if anything.
    return copyToEnd(in, out, sparse == ContentCopy::Copied, kUnknownSize);
}

ContentCopy copyFileContent(const File& from, const File& to, const FindData& source) {
    const int in = descriptorOf(from);
    const int out = descriptorOf(to);
    if (in < 0 || out < 0) return ContentCopy::NotSupported;
    const bool plainFile =
        source.special == Special::None && !(source.attributes & kAttrFolder);
    if (!plainFile || source.allocatedSize == kUnknownSize) return copyFileContent(from, to);
    ContentCopy sparse = ContentCopy::NotSupported;
    if (source.allocatedSize < source.fullSize) {
        sparse = copyHoles(in, out, static_cast<off_t>(source.fullSize));
        if (sparse == ContentCopy::Failed) return sparse;
    }
    return copyToEnd(in, out, sparse == ContentCopy::Copied,
                     sparse == ContentCopy::Copied ? kUnknownSize : source.fullSize);
}

namespace {

LinkResult linkAt(int fromFolder, const char* existing, int toFolder, const char* created) {
    // Without AT_SYMLINK_FOLLOW a symbolic link gets the new name itself.
    if (linkat(fromFolder, existing, toFolder, created, 0) == 0) return LinkResult::Linked;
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

bool linkFactsAt(int folder, const char* path, LinkFacts& out) {
    struct stat st;
    if (fstatat(folder, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    out = LinkFacts{};
    out.size = static_cast<uint64_t>(st.st_size);
    out.lastWriteNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.attributes = static_cast<uint32_t>(st.st_mode & 07777);
    out.owner = static_cast<uint32_t>(st.st_uid);
    out.group = static_cast<uint32_t>(st.st_gid);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace

LinkResult makeHardLink(const char* existingPath, const char* newPath) {
    return linkAt(AT_FDCWD, existingPath, AT_FDCWD, newPath);
}

LinkResult makeHardLinkTo(const char* existingPath, HeldFolder folder, const char* newName) {
    if (!folder) return LinkResult::Failed;
    return linkAt(AT_FDCWD, existingPath, folder->fd, newName);
}

bool describeForLink(const char* path, LinkFacts& out) {
    return linkFactsAt(AT_FDCWD, path, out);
}

namespace {
#ifdef O_PATH
constexpr int kHoldFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no read permission needed
#else
constexpr int kHoldFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}  // namespace

namespace posix {
int heldFd(HeldFolder folder) { return folder->fd; }
}  // namespace posix

HeldFolder holdFolder(const char* path) {
    const int fd = open(path, kHoldFlags);
    if (fd < 0) return nullptr;
    return new HeldFolderState{fd};
}

HeldFolder holdFolderIn(HeldFolder parent, const char* name) {
    if (!parent) return nullptr;
    // O_DIRECTORY with O_NOFOLLOW refuses a link, also one to a folder.
    const int fd = openat(parent->fd, name, kHoldFlags | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return new HeldFolderState{fd};
}

HeldFolder holdAgain(HeldFolder folder) {
    if (!folder) return nullptr;
    const int fd = fcntl(folder->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return new HeldFolderState{fd, folder->device, folder->inode};
}

void releaseFolder(HeldFolder folder) {
    if (!folder) return;
    close(folder->fd);
    delete folder;
}

bool describeForLinkIn(HeldFolder folder, const char* name, LinkFacts& out) {
    return folder && linkFactsAt(folder->fd, name, out);
}

LinkResult makeHardLinkIn(HeldFolder from, const char* name, HeldFolder to, const char* newName) {
    if (!from || !to) return LinkResult::Failed;
    return linkAt(from->fd, name, to->fd, newName);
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
    out.device = found.device;
    out.inode = found.inode;
    return true;
}

bool sameFile(const char*, const LinkFacts& a, const char*, const LinkFacts& b) {
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

bool sameFile(const char*, const FindData& a, const char*, const FindData& b) {
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

}  // namespace plat
