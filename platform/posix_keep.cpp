// The OS layer on POSIX, what a copy keeps beside content and times: owner and group,
// extended attributes and ACLs, links, pipes and device nodes as themselves, hard links,
// and a finished folder's own attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

// Asked once: a run never changes them.
uid_t runUser() {
    static const uid_t user = geteuid();
    return user;
}
gid_t runGroup() {
    static const gid_t group = getegid();
    return group;
}

}  // namespace plat::posix

namespace plat {

using namespace posix;

namespace {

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
// the target has but the source has not (an older copy overwritten, an inherited ACL)
// removed. targetMayHold: false for a new file that can hold none yet.
bool copyXattrs(const XattrEntry& from, const XattrEntry& to, bool targetMayHold = true) {
    std::vector<char> names, present;
    if (!namesOf(from, names)) return false;
    if (targetMayHold) namesOf(to, present);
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
// made: what a new target got already; without it the run's group is taken for the one a
// new entry gets.
// The entry: fd, else path relative to dir (AT_FDCWD: as named).
bool keepOwner(int fd, int dir, const char* path, bool linkItself, uint32_t owner,
               uint32_t group, uint32_t& attributes, const NewFile* made = nullptr) {
    auto change = [&](uid_t u, gid_t g) {
        if (fd >= 0) return fchown(fd, u, g);
        return fchownat(dir, path, u, g, linkItself ? AT_SYMLINK_NOFOLLOW : 0);
    };
    const bool groupThere =
        made ? made->groupKnown && made->group == group : group == runGroup();
    if (runAsRoot()) {
        if (made && made->ownerKnown && made->owner == owner && groupThere) return true;
        return change(owner, group) == 0;
    }
    bool groupKept = groupThere || change(static_cast<uid_t>(-1), group) == 0;
    bool ownerKept = owner == runUser();
    if (!ownerKept) attributes &= ~(static_cast<uint32_t>(S_ISUID) << 16);
    if (!groupKept) attributes &= ~(static_cast<uint32_t>(S_ISGID) << 16);
    return true;
}

// Creates one entry of the kind the source is, with a mode that keeps it private until
// its own is set.
// target is relative to dir (AT_FDCWD: as named).
int createEntry(int dir, const char* target, const FindData& found, const std::string& text) {
    switch (found.special) {
        case Special::Link: return symlinkat(text.c_str(), dir, target);
        case Special::Fifo: return mkfifoat(dir, target, 0600);
        case Special::Socket: return mknodat(dir, target, S_IFSOCK | 0600, 0);
        case Special::CharDevice:
            return mknodat(dir, target, S_IFCHR | 0600, static_cast<dev_t>(found.deviceNumber));
        case Special::BlockDevice:
            return mknodat(dir, target, S_IFBLK | 0600, static_cast<dev_t>(found.deviceNumber));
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
// target is relative to dir (AT_FDCWD: as named); make(dir, name) creates the entry.
template <class Make>
bool createReplacing(int dir, const char* target, Make make) {
    if (make(dir, target) == 0) return true;
    if (errno != EEXIST) return false;
    const std::string temporary = besideName(target);
    unlinkat(dir, temporary.c_str(), 0);
    if (make(dir, temporary.c_str()) != 0) return false;
    const bool moved = renameat(dir, temporary.c_str(), dir, target) == 0;
    // A rename between two names of one file does nothing: the extra name goes.
    unlinkat(dir, temporary.c_str(), 0);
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

// A size asked of a file system that keeps no extended attributes.
bool noXattrsHere(ssize_t size) { return size < 0 && (errno == ENOTSUP || errno == ENOSYS); }

// The size of the names of an entry named within an open folder, never following a link of
// that name: newer kernels ask by folder and name, older ones through the folder's
// descriptor in /proc.
#if !defined(SYS_listxattrat) && defined(__linux__) && !defined(__alpha__)
#define SYS_listxattrat 465
#endif
ssize_t namesSizeAt(int folder, const char* name) {
#ifdef SYS_listxattrat
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        const long size = syscall(SYS_listxattrat, folder, name, AT_SYMLINK_NOFOLLOW, nullptr, 0);
        if (size >= 0 || errno != ENOSYS) return size;
        missing.store(true, std::memory_order_relaxed);
    }
#endif
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    return llistxattr(path.c_str(), nullptr, 0);
}

bool listed(const std::vector<char>& names, const char* name) {
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1)
        if (std::strcmp(&names[i], name) == 0) return true;
    return false;
}

}  // namespace

// The counterpart is reached through its held folder's descriptor, never by a path that
// could lead elsewhere: its attributes decide whether the archive's file is linked again.
bool sameKeptExtrasIn(const char* sourcePath, HeldFolder counterpartFolder, const char* name) {
    if (!counterpartFolder) return false;
    const int folder = heldFd(counterpartFolder);
    // Most files carry none on either side: two questions for their size decide that.
    const ssize_t sourceSize = llistxattr(sourcePath, nullptr, 0);
    const ssize_t counterpartSize = namesSizeAt(folder, name);
    if ((sourceSize == 0 || noXattrsHere(sourceSize)) &&
        (counterpartSize == 0 || noXattrsHere(counterpartSize)))
        return true;
    const std::string counterpartPath = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    const XattrEntry source{-1, sourcePath, true};
    const XattrEntry counterpart{-1, counterpartPath.c_str(), true};
    std::vector<char> names, present;
    if (!namesOf(source, names) || !namesOf(counterpart, present)) return false;
    if (names.empty() && present.empty()) return true;
    std::vector<char> a, b;
    // What the counterpart carries must be the source's: a copy takes every value over and
    // removes what the source no longer has.
    for (size_t i = 0; i < present.size(); i += std::strlen(&present[i]) + 1) {
        const char* attribute = &present[i];
        if (!*attribute) continue;
        if (!listed(names, attribute)) return false;
        if (!mustKeep(attribute) && !runAsRoot()) continue;  // a value the run could not set
        if (!valueOf(source, attribute, a) || !valueOf(counterpart, attribute, b) || a != b)
            return false;
    }
    // What the source has beyond it differs where a copy must keep it; others (security.*,
    // trusted.*) a target's file system may not know, and a copy would miss them again.
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
        const char* attribute = &names[i];
        if (*attribute && mustKeep(attribute) && !listed(present, attribute)) return false;
    }
    return true;
}

bool copyOpenFileExtras(const File& from, const File& to, const FindData& source,
                        uint32_t& attributes) {
    const int in = descriptorOf(from);
    const int out = descriptorOf(to);
    if (in < 0 || out < 0) return false;
    bool ok = keepOwner(out, AT_FDCWD, nullptr, false, source.owner, source.group, attributes);
    XattrEntry src, dst;
    src.fd = in;
    dst.fd = out;
    return copyXattrs(src, dst) && ok;
}

bool copyOpenFileExtras(const File& from, const File& to, const FindData& source,
                        uint32_t& attributes, const NewFile& target) {
    const int in = descriptorOf(from);
    const int out = descriptorOf(to);
    if (in < 0 || out < 0) return false;
    bool ok = keepOwner(out, AT_FDCWD, nullptr, false, source.owner, source.group, attributes, &target);
    XattrEntry src, dst;
    src.fd = in;
    dst.fd = out;
    return copyXattrs(src, dst, target.mayHoldExtras) && ok;
}

namespace {

// copyEntryItself for a target relative to dir (AT_FDCWD: as named). shownDir: the folder
// as a path that reaches it without a lookup of any name in it, for the calls that take
// no folder (extended attributes of an entry that cannot be opened).
bool copyEntryItselfAt(const char* source, int dir, const char* target, const std::string& at,
                       const FindData& found, bool* made = nullptr) {
    if (made) *made = false;
    std::string text;
    if (found.special == Special::Link && !linkText(source, found.fullSize, text)) return false;
    if (!createReplacing(dir, target, [&](int d, const char* name) {
            return createEntry(d, name, found, text);
        }))
        return false;
    if (made) *made = true;
    const bool isLink = found.special == Special::Link;
    uint32_t attributes = found.attributes;
    bool ok = keepOwner(-1, dir, target, true, found.owner, found.group, attributes);
    XattrEntry src, dst;
    src.path = source;
    src.linkItself = true;
    dst.path = at.c_str();
    dst.linkItself = true;
    ok = copyXattrs(src, dst) && ok;
    // A link has no mode of its own to set; whatever took the name meanwhile, a link is
    // never followed.
    if (!isLink && fchmodat(dir, target, modeFor(attributes, 0), AT_SYMLINK_NOFOLLOW) != 0)
        ok = false;
    struct timespec ts[2];
    fillTime(ts[0], found.lastAccessNs);
    fillTime(ts[1], found.lastWriteNs);
    if (utimensat(dir, target, ts, AT_SYMLINK_NOFOLLOW) != 0) ok = false;
    return ok;
}

// The folder's entries and own extras through its descriptor; fd -1: by path.
bool finishFolderAt(const char* source, int fd, const char* target, uint32_t attributes) {
    struct FolderChange {
        ~FolderChange() { folderChanged(); }
    } changed;
    struct stat st;
    if (stat(source, &st) != 0) {
        if (fd < 0) return setAttributes(target, attributes);
        struct stat now;
        return fstat(fd, &now) == 0 && fchmod(fd, modeFor(attributes, now.st_mode)) == 0;
    }
    bool ok = keepOwner(fd, AT_FDCWD, target, false, st.st_uid, st.st_gid, attributes);
    XattrEntry src, dst;
    src.path = source;
    dst.fd = fd;
    dst.path = target;
    ok = copyXattrs(src, dst) && ok;
    if (fd < 0) {
        if (!setAttributes(target, attributes)) ok = false;
    } else {
        struct stat now;
        if (fstat(fd, &now) != 0 || ((now.st_mode & 07777) != modeFor(attributes, now.st_mode) &&
                                     fchmod(fd, modeFor(attributes, now.st_mode)) != 0))
            ok = false;
    }
    // Last: the content is complete, and nothing is written into the folder after it.
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    if ((fd < 0 ? utimensat(AT_FDCWD, target, ts, 0) : futimens(fd, ts)) != 0) ok = false;
    return ok;
}

}  // namespace

bool copyEntryItself(const char* source, const char* target, const FindData& found) {
    return copyEntryItselfAt(source, AT_FDCWD, target, target, found);
}

bool copyEntryItselfIn(const char* source, HeldFolder folder, const char* name,
                       const FindData& found, bool* made) {
    if (made) *made = false;
    if (!folder) return false;
    // The held folder itself, by the process's own view of its descriptors.
    const std::string at =
        "/proc/self/fd/" + std::to_string(folder->fd) + "/" + std::string(name);
    return copyEntryItselfAt(source, folder->fd, name, at, found, made);
}

bool linkFile(const char* existing, const char* target) {
    return createReplacing(AT_FDCWD, target, [&](int dir, const char* at) {
        return linkat(AT_FDCWD, existing, dir, at, 0);
    });
}

bool linkFileIn(HeldFolder from, const char* fromName, HeldFolder folder, const char* name) {
    if (!from || !folder) return false;
    return createReplacing(folder->fd, name, [&](int dir, const char* at) {
        return linkat(from->fd, fromName, dir, at, 0);
    });
}

bool finishFolderCopy(const char* source, const char* target, uint32_t attributes) {
    return finishFolderAt(source, -1, target, attributes);
}

bool finishFolderCopyIn(const char* source, HeldFolder target, uint32_t attributes) {
    return target && finishFolderAt(source, target->fd, nullptr, attributes);
}

}  // namespace plat
