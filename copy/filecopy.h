// Copy of one file: content, the three times and the attributes.
#pragma once

#include <cstdint>
#include <string>

#include "names/workfiles.h"
#include "platform/hash.h"

namespace plat {
enum class Failure : uint8_t;
struct FindData;
struct HeldFolderState;
}

// A file is written under a temporary name (kTemporaryName, one per copy slot) in its
// destination folder until its content, times and attributes are complete; it then takes
// its real name in one step. A file of such a name is a leftover of a run that was
// stopped: never a backed-up file.
inline constexpr int kMaxCopySlots = kTemporarySlots;

// The same folder's temporary for a target path.
std::string temporaryPathFor(const std::string& targetPath, int slot = 0);

enum CopyResult {
    Copied = 0,
    CopyFailed = 1,
    SourceMissing = 2,
    // The copy is there, but the source changed while it was read, also when read once
    // more (a file that grew is not read again): it may be torn.
    SourceChanged = 3,
    // The content is there, but not all of times, mode, owner, attributes, extended
    // attributes and ACLs could be given to it.
    MetadataFailed = 4,
    // The source could not be opened or read (held by another process, denied, a read
    // error, no longer the file listed); nothing of it was placed. Every other failure
    // (CopyFailed) lies on the target's side, or in a path beyond the capacity.
    SourceUnreadable = 5,
};

// The last-write time of a copy that is not complete (SourceChanged, MetadataFailed): the
// first instant of 1970, which a file system that keeps whole seconds or 100 ns holds
// too. A destination file within the first second of 1970 never counts as a current copy.
inline constexpr int64_t kIncompleteCopyTimeNs = 100;
bool isIncompleteCopyTime(int64_t lastWriteNs);

// The copy decision's test: a copy with the source's size and last-write time, compared
// at full range and precision (a destination that keeps coarser times holds the source's
// cut to them), that is not marked incomplete.
bool isCurrentCopy(const plat::FindData& source, const plat::FindData& copy);

// The digest of the content a copy wrote, taken as it is copied.
struct CopyDigest {
    plat::Sha256* sha = nullptr;  // the digest object of the copy's slot
    bool done = false;            // digest holds the content's digest
    plat::Sha256Digest digest{};
};

// Copied is the only result that leaves a copy a later run takes for complete.
// listed: the source's find data as the listing that found it delivered (optional);
// where the system cannot describe an open file, it spares a second lookup.
// slot: which temporary the copy writes (see kTemporaryName); copies that run at the
// same time use different slots.
// into: the target's folder, held open (plat::enterFolder); the target and its temporary
// are then named within it, never reached through a link. nullptr: by the target's path.
// hash: where given, the digest of the content that the copy placed under its name.
// why: where given, with SourceUnreadable, what kept the source from being read.
// copiedFrom: where given, the identity (device and inode; 0 where the system tells none)
// of the file whose content the copy placed, which may not be the one listed (another
// file put in its place meanwhile).
// from: the source's folder, held; the source is then opened by its name within it, never
// by its path (which only names it).
struct CopiedIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
CopyResult copyOneFile(const std::string& sourcePath, const std::string& targetPath,
                       const plat::FindData* listed = nullptr, int slot = 0,
                       plat::HeldFolderState* into = nullptr, CopyDigest* hash = nullptr,
                       plat::Failure* why = nullptr, CopiedIdentity* copiedFrom = nullptr,
                       plat::HeldFolderState* from = nullptr);
