// The OS layer on POSIX, listing and walking: Windows find semantics over
// opendir/readdir and statx, entries by path, and the removal's folder listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/posix_internal.h"

namespace plat::posix {

int64_t toNs(const struct timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int32_t toSeconds32(int64_t ns) {
    if (ns == kNoExactTime) return kNoTime;
    int64_t s = ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL);
    if (s < 0 || s > INT32_MAX) return kNoTime;
    return static_cast<int32_t>(s);
}

namespace {
bool isDotName(const char* name) { return name[0] == '.' && name[0] != '\0'; }
}  // namespace

uint32_t attributesOf(const char* name, mode_t mode, bool isLink) {
    uint32_t a = 0;
    if (S_ISDIR(mode)) {
        a |= kAttrFolder;
    } else {
        a |= kAttrArchive;
    }
    if (!(mode & S_IWUSR)) a |= kAttrReadOnly;
    if (isDotName(name) && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        a |= kAttrHidden;
    if (isLink) a |= kAttrReparsePoint;
    a |= kAttrHasMode | static_cast<uint32_t>(mode & 07777) << 16;
    return a;
}

Special specialOf(mode_t mode) {
    if (S_ISLNK(mode)) return Special::Link;
    if (S_ISFIFO(mode)) return Special::Fifo;
    if (S_ISSOCK(mode)) return Special::Socket;
    if (S_ISCHR(mode)) return Special::CharDevice;
    if (S_ISBLK(mode)) return Special::BlockDevice;
    return Special::None;
}

namespace {

const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void fillTimesAndName(const char* name, FindData& out) {
    out.lastWriteTime = toSeconds32(out.lastWriteNs);
    out.lastAccessTime = toSeconds32(out.lastAccessNs);
    out.creationTime = toSeconds32(out.creationNs);
    std::strncpy(out.name, name, sizeof out.name - 1);
}

// The way without statx: lstat, stat for a link that is followed, no creation time.
bool describeByStat(int folder, const char* path, const char* name, bool followLink,
                    FindData& out) {
    struct stat lst;
    if (fstatat(folder, path, &lst, AT_SYMLINK_NOFOLLOW) != 0) return false;
    bool isLink = S_ISLNK(lst.st_mode);
    struct stat st = lst;
    if (isLink && followLink && fstatat(folder, path, &st, 0) != 0) st = lst;
    fillFromStat(name, st, isLink, out);
    return true;
}

#if defined(STATX_BTIME)
int64_t toNs(const struct statx_timestamp& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME |
                                STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_NLINK | STATX_UID |
                                STATX_GID | STATX_INO | STATX_BLOCKS;
#endif

}  // namespace

void fillFromStat(const char* name, const struct stat& st, bool isLink, FindData& out) {
    out = FindData{};
    out.attributes = attributesOf(name, st.st_mode, isLink);
    out.fullSize = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    out.size = static_cast<uint32_t>(out.fullSize);
    out.lastWriteNs = toNs(st.st_mtim);
    out.lastAccessNs = toNs(st.st_atim);
    out.changeNs = toNs(st.st_ctim);
    out.special = specialOf(st.st_mode);
    out.linkCount = static_cast<uint32_t>(st.st_nlink);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.owner = st.st_uid;
    out.group = st.st_gid;
    out.deviceNumber = static_cast<uint64_t>(st.st_rdev);
    out.allocatedSize = static_cast<uint64_t>(st.st_blocks) * 512;
    fillTimesAndName(name, out);
}

#if defined(STATX_BTIME)
// Set once a statx call has answered ENOSYS (an old kernel): the stat way from then on.
// Copies on several threads read and set it.
std::atomic<bool> statxMissing{false};

void fromStatx(const struct statx& sx, const char* name, bool isLink, bool withBirth,
               FindData& out) {
    out = FindData{};
    out.attributes = attributesOf(name, sx.stx_mode, isLink);
    out.fullSize = S_ISDIR(sx.stx_mode) ? 0 : static_cast<uint64_t>(sx.stx_size);
    out.size = static_cast<uint32_t>(out.fullSize);
    out.lastWriteNs = toNs(sx.stx_mtime);
    out.lastAccessNs = toNs(sx.stx_atime);
    if (sx.stx_mask & STATX_CTIME) out.changeNs = toNs(sx.stx_ctime);
    if (withBirth && (sx.stx_mask & STATX_BTIME)) out.creationNs = toNs(sx.stx_btime);
    out.special = specialOf(sx.stx_mode);
    out.linkCount = sx.stx_nlink;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.owner = sx.stx_uid;
    out.group = sx.stx_gid;
    out.deviceNumber = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    if (sx.stx_mask & STATX_BLOCKS) out.allocatedSize = sx.stx_blocks * 512;
    fillTimesAndName(name, out);
}

bool describeOpen(int fd, const char* name, FindData& out) {
    struct statx sx;
    if (statxMissing.load(std::memory_order_relaxed) ||
        statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0)
        return false;
    fromStatx(sx, name, false, true, out);
    return true;
}
#else
bool describeOpen(int, const char*, FindData&) { return false; }
#endif

// One statx answers everything, the creation time included; describing is what a
// listing does per entry.
bool describe(const std::string& fullPath, const char* name, bool followLink, FindData& out) {
    return describeAt(AT_FDCWD, fullPath.c_str(), name, followLink, out);
}

bool describeAt(int folder, const char* path, const char* name, bool followLink, FindData& out) {
#if defined(STATX_BTIME)
    if (!statxMissing.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (statx(folder, path, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) {
            // A missing entry is the common answer and final; anything unusual (no
            // statx in the kernel, a filter that refuses it) is asked the old way.
            if (errno == ENOENT || errno == ENOTDIR) return false;
            if (errno == ENOSYS) statxMissing.store(true, std::memory_order_relaxed);
            return describeByStat(folder, path, name, followLink, out);
        }
        const bool isLink = S_ISLNK(sx.stx_mode);
        bool linked = false;
        if (isLink && followLink) {
            struct statx target;
            if (statx(folder, path, 0, kStatxMask, &target) == 0) {
                sx = target;
                linked = true;
            }
        }
        // A dangling link followed has no target to be born; the link's own birth is
        // not asked then.
        fromStatx(sx, name, isLink, !isLink || linked || !followLink, out);
        return true;
    }
#endif
    return describeByStat(folder, path, name, followLink, out);
}

}  // namespace plat::posix

namespace plat {

using namespace posix;

namespace {

// Windows wildcard matching: '*' any run, '?' one character; "*.*" matches every name.
bool wildcardMatch(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '?' || *p == *n) {
            ++p;
            ++n;
        } else if (*p == '*') {
            star = p++;
            resume = n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*' || (*p == '.' && p[1] == '*')) p += (*p == '*') ? 1 : 2;
    return *p == '\0';
}

}  // namespace

struct FindState {
    DIR* dir = nullptr;          // null: a single-entry search, already delivered
    std::string pattern;         // last component of the pattern
    FindKind wanted = FindKind::All;
    FindTrouble trouble;
};

namespace {

// Whether the kind the listing tells rules the entry out; an unknown kind never does.
bool ruledOut(unsigned char type, FindKind wanted) {
    if (type == DT_UNKNOWN || wanted == FindKind::All || wanted == FindKind::Entries)
        return false;
    return wanted == FindKind::Files ? type == DT_DIR : type != DT_DIR;
}

}  // namespace

// A listing describes links as themselves: a walk never follows one. Each entry is
// described relative to the open folder: no path is looked up again, whatever its
// length.
static bool nextMatch(FindState* s, FindData& out) {
    if (!s->dir) return false;
    const int folder = dirfd(s->dir);
    for (;;) {
        // readdir tells the end of the folder from a failure only by errno.
        errno = 0;
        struct dirent* e = readdir(s->dir);
        if (e == nullptr) {
            if (errno != 0) s->trouble.failed = true;
            return false;
        }
        if (ruledOut(e->d_type, s->wanted)) continue;
        // "." is described as any entry: a folder whose entries cannot be described
        // (read but no search permission) then delivers nothing, not an empty listing.
        if (s->wanted == FindKind::Entries && std::strcmp(e->d_name, "..") == 0) continue;
        if (!wildcardMatch(s->pattern.c_str(), e->d_name)) continue;
        if (describeAt(folder, e->d_name, e->d_name, false, out)) return true;
        // Gone since it was listed is no loss; anything else is an entry the walk
        // would lose without a word.
        if (errno != ENOENT && std::strcmp(e->d_name, ".") != 0 &&
            std::strcmp(e->d_name, "..") != 0)
            s->trouble.undescribed.emplace_back(e->d_name);
    }
}

FindHandle findFirst(const char* pattern, FindData& out) {
    return findFirst(pattern, out, FindKind::All);
}

FindHandle findFirst(const char* pattern, FindData& out, FindKind wanted) {
    if (!pattern || !*pattern) return nullptr;
    std::string path(pattern);
    const char* last = lastComponent(path.c_str());
    std::string folder = path.substr(0, static_cast<size_t>(last - path.c_str()));
    std::string component(last);
    if (component.find_first_of("*?") == std::string::npos) {
        // No wildcard: that one entry. A trailing separator names the folder itself.
        std::string target = path;
        while (target.size() > 1 && target.back() == '/') target.pop_back();
        const char* name = lastComponent(target.c_str());
        if (!describe(target, *name ? name : target.c_str(), true, out)) return nullptr;
        auto* s = new FindState;
        return s;
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return nullptr;
    auto* s = new FindState{dir, component, wanted, {}};
    if (!nextMatch(s, out)) {
        closedir(dir);
        delete s;
        return nullptr;
    }
    return s;
}

FindHandle findFirstIn(HeldFolder folder, FindData& out, FindKind wanted) {
    if (!folder) return nullptr;
    // A listing of its own: the held descriptor stays with the walk.
    const int fd = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return nullptr;
    }
    auto* s = new FindState{dir, "*", wanted, {}};
    if (!nextMatch(s, out)) {
        closedir(dir);
        delete s;
        return nullptr;
    }
    return s;
}

bool findNext(FindHandle handle, FindData& out) { return handle && nextMatch(handle, out); }

void findClose(FindHandle handle) {
    if (!handle) return;
    if (handle->dir) closedir(handle->dir);
    delete handle;
}

const FindTrouble& findTrouble(FindHandle handle) {
    static const FindTrouble none;
    return handle ? handle->trouble : none;
}

uint32_t getAttributes(const char* path) {
    FindData d;
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!describe(p, lastComponent(p.c_str()), true, d)) return kAttrInvalid;
    return d.attributes;
}

bool findExact(const char* path, FindData& out) {
    if (!path || !*path) return false;
    std::string target(path);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const char* name = lastComponent(target.c_str());
    return describe(target, *name ? name : target.c_str(), true, out);
}

bool makeFolder(const char* path) {
    const bool made = mkdir(path, 0777) == 0;
    folderChanged();
    return made;
}

bool removeFolder(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return unlink(path) == 0;
    const bool removed = rmdir(path) == 0;
    folderChanged();
    return removed;
}

// POSIX reports every link as one; nothing lists as a plain file and leads elsewhere.
bool leadsElsewhere(const char*) { return false; }

bool removeFileEntry(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    return unlink(path) == 0;
}

bool fileIdentity(const char* path, FileId& out) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    out.volume = static_cast<uint64_t>(st.st_dev);
    out.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool listedIdentity(const FindData& found, FileId& out) {
    if (found.inode == 0 || found.special != Special::None) return false;
    out.volume = found.device;
    out.index = found.inode;
    return true;
}

}  // namespace plat

// ---- Tree removal: a folder's entries by name and kind, deleted relative to it ----
namespace plat {

// Linux: the folder's entries straight from getdents64 into a buffer of its own, without
// the checks (fstat, fcntl) that wrap a descriptor into a DIR stream.
#if defined(__linux__)
struct OpenFolderState {
    int fd;
    size_t next = 0;
    size_t end = 0;
    alignas(8) char buffer[32768];
    explicit OpenFolderState(int descriptor) : fd(descriptor) {}
};
#else
struct OpenFolderState {
    DIR* dir;
    int fd;
    explicit OpenFolderState(DIR* stream) : dir(stream), fd(dirfd(stream)) {}
};
#endif

namespace {
constexpr mode_t kOwnerAll = S_IRWXU;
}  // namespace

// A folder its owner has closed: opened up, as only the owner (or root) can; a folder's
// permissions are its own, no other name shares them. Never through a link.
bool posix::openUpFolderIn(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_mode & kOwnerAll) == kOwnerAll)
        return false;
    const bool opened =
        fchmodat(parent, name, (st.st_mode & 07777) | kOwnerAll, AT_SYMLINK_NOFOLLOW) == 0;
    folderChanged();
    return opened;
}

namespace {

OpenFolder openDirectoryAt(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && openUpFolderIn(parent, name))
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
#if defined(__linux__)
    return new OpenFolderState(fd);
#else
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return nullptr;
    }
    return new OpenFolderState(dir);
#endif
}

// An entry that the folder's own permissions keep: its owner gets write and search
// permission on the folder, and the deletion is tried once more.
bool openUpForDeletion(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & kOwnerAll) == kOwnerAll) return false;
    return fchmod(fd, (st.st_mode & 07777) | kOwnerAll) == 0;
}

bool unlinkIn(OpenFolder folder, const char* name, int flags) {
    if (!folder) return false;
    const int fd = folder->fd;
    if (unlinkat(fd, name, flags) == 0) return true;
    return errno == EACCES && openUpForDeletion(fd) && unlinkat(fd, name, flags) == 0;
}

}  // namespace

// Never through a link in the last component: a removal never leaves its tree.
OpenFolder openFolder(const char* path) { return openDirectoryAt(AT_FDCWD, *path ? path : "."); }

OpenFolder listHeldFolder(HeldFolder folder) {
    return folder ? openDirectoryAt(folder->fd, ".") : nullptr;
}

OpenFolder openFolderIn(OpenFolder parent, const char* name) {
    return parent ? openDirectoryAt(parent->fd, name) : nullptr;
}

namespace {

// The next raw entry of the folder, "." and ".." included; nullptr at the end.
#if defined(__linux__)
const char* nextEntry(OpenFolder folder, unsigned char& type) {
    if (folder->next >= folder->end) {
        const ssize_t n = getdents64(folder->fd, folder->buffer, sizeof folder->buffer);
        if (n <= 0) return nullptr;
        folder->next = 0;
        folder->end = static_cast<size_t>(n);
    }
    const auto* e = reinterpret_cast<const struct dirent64*>(folder->buffer + folder->next);
    folder->next += e->d_reclen;
    type = e->d_type;
    return e->d_name;
}
#else
const char* nextEntry(OpenFolder folder, unsigned char& type) {
    struct dirent* e = readdir(folder->dir);
    if (!e) return nullptr;
    type = e->d_type;
    return e->d_name;
}
#endif

}  // namespace

const char* readFolder(OpenFolder folder, EntryKind& kind) {
    if (!folder) return nullptr;
    unsigned char type;
    while (const char* name = nextEntry(folder, type)) {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (type == DT_UNKNOWN) {
            // Not every file system tells the kind in the listing.
            struct stat st;
            if (fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            kind = EntryKind::Folder;
        } else if (type == DT_LNK) {
            // As the find data tells it: a link is listed with the files, whatever it
            // leads to.
            kind = EntryKind::FileLink;
        } else {
            kind = EntryKind::File;
        }
        return name;
    }
    return nullptr;
}

// unlinkat without AT_REMOVEDIR never removes a folder, and a link goes as itself.
bool removeFileIn(OpenFolder folder, const char* name) { return unlinkIn(folder, name, 0); }

// AT_REMOVEDIR removes only a folder, never a link.
bool removeFolderIn(OpenFolder folder, const char* name) {
    return unlinkIn(folder, name, AT_REMOVEDIR);
}

void closeFolder(OpenFolder folder) {
    if (!folder) return;
#if defined(__linux__)
    close(folder->fd);
#else
    closedir(folder->dir);
#endif
    delete folder;
}

}  // namespace plat
