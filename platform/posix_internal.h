// Shared by the POSIX implementation files of the OS layer; nothing outside platform/
// includes it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace plat {
// A held folder: an open descriptor that names entries relative to it.
struct HeldFolderState {
    int fd;
    // Its identity where it was asked when it was opened (0: not asked).
    uint64_t device = 0;
    uint64_t inode = 0;
};
// The descriptor an open File is (-1: none).
inline int descriptorOf(const File& file) { return static_cast<int>(file.native()); }
}  // namespace plat

namespace plat::posix {

int64_t toNs(const struct timespec& ts);
int32_t toSeconds32(int64_t ns);

// The attribute value of an entry of this mode (see platform.h); isLink marks a link.
uint32_t attributesOf(const char* name, mode_t mode, bool isLink);
// What an entry of this mode is kept as when it is no plain file or folder.
Special specialOf(mode_t mode);

// Describes one entry; false when it cannot be described at all. followLink: a link is
// described by what it leads to (a dangling one by itself), as a path named on its own
// is; otherwise a link is described as itself, as a listing delivers it.
bool describe(const std::string& fullPath, const char* name, bool followLink, FindData& out);
// The same for a path relative to an open folder (AT_FDCWD: the current one).
bool describeAt(int folder, const char* path, const char* name, bool followLink, FindData& out);
// The same for an open file by one statx; false where statx is missing (fstat then).
bool describeOpen(int fd, const char* name, FindData& out);
// Find data from what stat delivered (no creation time there). isLink: st describes a link.
void fillFromStat(const char* name, const struct stat& st, bool isLink, FindData& out);

// The open descriptor of a held folder.
int heldFd(HeldFolder folder);

// createNewFile for a name relative to an open folder (AT_FDCWD: as named).
MakeResult createNewFileAt(int folder, const char* name, const char* content, size_t length);

// A folder named within an open one that its owner has closed to itself: the owner gets
// read, write and search permission on it; never through a link. false: nothing to open up,
// or it could not be.
bool openUpFolderIn(int parent, const char* name);

// The run's effective user and group.
uid_t runUser();
gid_t runGroup();

// A folder was made, removed or changed: what is known of the files new folders get is
// asked again.
void folderChanged();
// The process's umask, read once without changing it; -1 where it cannot be read.
int processUmask();

// The permission bits an attribute value asks for, given the entry's current mode.
mode_t modeFor(uint32_t attributes, mode_t current);
// A time for utimensat/futimens; kNoExactTime leaves it (UTIME_OMIT).
void fillTime(struct timespec& t, int64_t ns);

}  // namespace plat::posix
