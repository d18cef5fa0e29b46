#include "copy/filecopy.h"

#include <cerrno>
#include <new>

#include "fs/paths.h"
#include "names/workfiles.h"
#include "platform/platform.h"

namespace {

constexpr size_t kBlockSize = 100000;
// With a digest, the size from which the system's copy and a second reading beat the
// block loop's one reading.
constexpr uint64_t kSystemCopyWithDigestFrom = uint64_t{1} << 20;

// A missing time takes the last-write time, as the find data of a file on a volume
// without creation or access times suggests.
int64_t orWriteTime(int64_t ns, int64_t writeNs) { return ns == plat::kNoExactTime ? writeNs : ns; }

// Where a file of the copy goes: a name within its held folder, never reached through a
// link, or (without a folder) a path.
struct Place {
    plat::HeldFolder folder = nullptr;
    std::string path;  // also with a folder: for its length, the reconnect rule, Windows
    std::string name;  // within folder

    uint32_t attributes() const {
        if (!folder) return plat::getAttributes(path.c_str());
        plat::FindData found;
        return plat::findExactIn(folder, name.c_str(), found) ? found.attributes
                                                               : plat::kAttrInvalid;
    }
    bool remove() const {
        return folder ? plat::removeFileEntryIn(folder, name.c_str())
                      : plat::removeFileEntry(path.c_str());
    }
    bool setTimes(int64_t creationNs, int64_t accessNs, int64_t writeNs) const {
        return folder ? plat::setFileTimesIn(folder, name.c_str(), creationNs, accessNs, writeNs)
                      : plat::setFileTimes(path.c_str(), creationNs, accessNs, writeNs);
    }
    // Gives this complete file the name of `to` in the same folder.
    bool replace(const Place& to) const {
        return folder ? plat::replaceFileIn(folder, name.c_str(), to.name.c_str())
                      : plat::replaceFile(path.c_str(), to.path.c_str());
    }
};

// Read-only, hidden and system files refuse to be overwritten or replaced on Windows
// until their attributes are cleared; a folder of that name keeps them.
bool isProtectedFile(const Place& place) {
    const uint32_t existing = place.attributes();
    return existing != plat::kAttrInvalid && !(existing & plat::kAttrFolder) &&
           (existing & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem));
}
// Only Windows keeps such a file from being replaced; POSIX sets no mode by a name.
bool unprotect(const Place& place) {
    return plat::kIsWindows && isProtectedFile(place) && plat::setAttributes(place.path.c_str(), 0);
}

// The reconnect rule for the opens of a copy.
plat::File openDescribedWithReconnect(const std::string& path, plat::FindData& found,
                                      bool listedAsFile) {
    const std::string name = fileNameOf(path);
    plat::File f = plat::openDescribed(path.c_str(), name.c_str(), found, listedAsFile);
    if (f) return f;
    reconnectForPath(path);
    return plat::openDescribed(path.c_str(), name.c_str(), found, listedAsFile);
}
plat::File openToReadWithReconnect(const std::string& path, bool listedAsFile) {
    plat::File f = plat::openToRead(path.c_str(), listedAsFile);
    if (f) return f;
    reconnectForPath(path);
    return plat::openToRead(path.c_str(), listedAsFile);
}
// attributes: what the copy is to get once whole.
plat::File createWithReconnect(const Place& place, plat::NewFile& made, uint32_t attributes) {
    if (place.folder)
        return plat::createFileIn(place.folder, place.name.c_str(), made, true, attributes);
    plat::File f = plat::createFile(place.path.c_str(), made);
    if (f) return f;
    reconnectForPath(place.path);
    return plat::createFile(place.path.c_str(), made);
}

}  // namespace

namespace {
// Where a path's last name begins: a POSIX name may hold a backslash.
size_t nameStart(const std::string& path) {
    size_t cut = path.find_last_of(plat::kIsWindows ? "\\/:" : "/");
    return cut == std::string::npos ? 0 : cut + 1;
}
}  // namespace

std::string temporaryPathFor(const std::string& targetPath, int slot) {
    std::string name = kTemporaryName;
    if (slot > 0) name.insert(name.size() - 4, std::to_string(slot));
    return targetPath.substr(0, nameStart(targetPath)) + name;
}

namespace {

// One attempt at the copy. Retry: the source changed while it was read, and the copy was
// given up so that it can be made once more; lastAttempt keeps such a copy instead.
enum class Attempt { Done, Retry };

// The source is opened first and described through the open file, which spares a
// second lookup of its path; only a failed open asks whether it is there at all. Where
// the system cannot describe an open file, the source is found first, as its open may
// move the access time the search would show. Either way it is opened before the target
// is touched, so a source that cannot be read leaves an existing target exactly as it
// was.
// A plain file the folder's listing has just described is not looked at once more: its
// state as listed is compared with the open file's once the content is read, and a file
// changed or put in its place meanwhile is copied once more, described by the open file
// (fromListing). One call fewer for every file of a tree.
// A file the walk listed as a plain file is read as nothing else, in either attempt: a link
// put in its place is not followed, a pipe not waited on; the copy then fails.
plat::File openSource(const std::string& sourcePath, plat::HeldFolder from,
                      const plat::FindData* listed, bool listedAsFile, plat::FindData& found,
                      bool& fromListing, CopyResult& result, plat::Failure& why) {
    fromListing = false;
    const bool held = plat::kDescribesOpenFiles && from != nullptr;
    const std::string name = held ? sourcePath.substr(nameStart(sourcePath)) : std::string();
    if (plat::kDescribesOpenFiles && listed != nullptr && listedAsFile && listed->inode != 0) {
        if (plat::File in = held ? plat::openListedIn(from, name.c_str())
                                 : plat::openListed(sourcePath.c_str())) {
            found = *listed;
            fromListing = true;
            result = CopyFailed;
            return in;
        }
    }
    plat::File in;
    bool described = false;
    if (plat::kDescribesOpenFiles) {
        in = held ? plat::openDescribedIn(from, name.c_str(), found, listedAsFile)
                  : openDescribedWithReconnect(sourcePath, found, listedAsFile);
        described = static_cast<bool>(in);
        if (!described) why = plat::lastFailure();
    }
    if (!described && listed != nullptr && !plat::kDescribesOpenFiles) {
        found = *listed;
        fromListing = true;
    } else if (!described) {
        if (held ? !plat::findExactIn(from, name.c_str(), found)
                 : !plat::findExact(sourcePath.c_str(), found)) {
            result = SourceMissing;
            return plat::File();
        }
    }
    // Whatever keeps it from being read is on the source's side: a file held by another
    // process, denied, unreadable, or no longer the file that was listed.
    result = SourceUnreadable;
    // A folder of that name is no file to copy; where it can be helped, it is never
    // opened as one.
    if (found.attributes & plat::kAttrFolder) {
        why = plat::Failure::Other;
        return plat::File();
    }
    if (!in && !plat::kDescribesOpenFiles) {
        in = openToReadWithReconnect(sourcePath, listedAsFile);
        if (!in) why = plat::lastFailure();
    }
    return in;
}

// The source as it stood when it was opened. Where the open file or the listing
// described it, that description; else the open file is asked, not the folder entry,
// which may lag behind.
bool stateBefore(const plat::File& in, const plat::FindData& found, plat::ContentState& state) {
    if (plat::kDescribesOpenFiles) {
        state.size = found.fullSize;
        state.lastWriteNs = found.lastWriteNs;
        state.changeNs = found.changeNs;
        state.device = found.device;
        state.inode = found.inode;
        return true;
    }
    return plat::contentStateOf(in, state);
}

// What the copy read may be torn: something moved between the open and the end of the
// reading. A time the system does not tell is not compared.
enum class Change { None, Grew, Other };
Change changeOf(const plat::ContentState& before, const plat::ContentState& after) {
    if (before.inode != 0 && after.inode != 0 &&
        (before.inode != after.inode || before.device != after.device))
        return Change::Other;
    const bool timesMoved =
        before.lastWriteNs != after.lastWriteNs ||
        (before.changeNs != plat::kNoExactTime && after.changeNs != plat::kNoExactTime &&
         before.changeNs != after.changeNs);
    if (after.size > before.size) return Change::Grew;
    if (after.size != before.size || timesMoved) return Change::Other;
    return Change::None;
}

// After a failed copy by the system: true when the source reads to its end, so that the
// failure lies on the target's side; otherwise why tells the source's.
bool sourceReadsToEnd(const plat::File& in, char* buffer, plat::Failure& why) {
    for (uint64_t offset = 0;;) {
        const int64_t got = plat::readOpenFileAt(in, offset, buffer, kBlockSize);
        if (got == 0) return true;
        if (got < 0) {
            why = plat::lastFailure();
            return false;
        }
        offset += static_cast<uint64_t>(got);
    }
}

// The system copied the content without the program seeing it: it is read once more,
// from the open source, for its digest.
bool digestCopiedContent(const plat::File& in, plat::Sha256& sha, char* buffer) {
    uint64_t offset = 0;
    for (;;) {
        const int64_t got = plat::readOpenFileAt(in, offset, buffer, kBlockSize);
        if (got == 0) return true;
        if (got < 0 || !sha.update(buffer, static_cast<size_t>(got))) return false;
        offset += static_cast<uint64_t>(got);
    }
}

// Ends the attempt's digest on every way out, so that the next one starts afresh; it is
// kept only where the attempt placed its copy.
struct DigestEnd {
    CopyDigest* hash;
    bool keep = false;
    ~DigestEnd() {
        if (hash == nullptr || hash->sha == nullptr) return;
        plat::Sha256Digest digest{};
        hash->done = hash->sha->finish(digest) && keep;
        if (hash->done) hash->digest = digest;
    }
};

Attempt copyAttempt(const std::string& sourcePath, plat::HeldFolder from, const Place& target,
                    const plat::FindData* listed, bool listedAsFile, int slot, bool lastAttempt,
                    CopyResult& result, CopyDigest* hash, plat::Failure& why,
                    CopiedIdentity& copiedFrom) {
    DigestEnd digestEnd{hash};
    plat::Sha256* sha = hash != nullptr ? hash->sha : nullptr;
    plat::FindData found;
    bool fromListing = false;
    plat::File in =
        openSource(sourcePath, from, listed, listedAsFile, found, fromListing, result, why);
    if (!in) return Attempt::Done;
    result = CopyFailed;

    // Times of the source as they were before its content was read.
    const int64_t writeNs = found.lastWriteNs;
    const int64_t accessNs = orWriteTime(found.lastAccessNs, writeNs);
    const int64_t creationNs = orWriteTime(found.creationNs, writeNs);
    const uint32_t sourceAttributes = found.attributes;
    plat::ContentState before;
    const bool beforeKnown = stateBefore(in, found, before);
    copiedFrom = CopiedIdentity{before.device, before.inode};
    // Where the listing's description goes to the copy (its times, its attributes), an
    // open file that no longer agrees with it changed in between: it is described afresh.
    if (fromListing && beforeKnown && !lastAttempt &&
        (before.size != found.fullSize || before.lastWriteNs != found.lastWriteNs))
        return Attempt::Retry;

    char* buffer = new (std::nothrow) char[kBlockSize];
    if (buffer == nullptr) return Attempt::Done;
    struct BufferRelease {
        char* p;
        ~BufferRelease() { delete[] p; }
    } release{buffer};

    // The content goes to the temporary first: a run stopped in the middle leaves no
    // cut file under the real name, and an existing copy stays whole until the new one
    // replaces it. A leftover temporary of a stopped run is replaced by a new file.
    Place temporary{target.folder, temporaryPathFor(target.path, slot), std::string()};
    temporary.name = temporary.path.substr(nameStart(temporary.path));
    if (temporary.path.size() > kMaxPathText) return Attempt::Done;
    plat::NewFile made;
    // What the copy is to get; the owner's keeping may take set-ID bits from it.
    uint32_t targetAttributes = plat::settableAttributes(sourceAttributes);
    const uint32_t wanted =
        sourceAttributes == plat::kAttrInvalid ? plat::kAttrInvalid : targetAttributes;
    plat::File out = createWithReconnect(temporary, made, wanted);
    if (!out && unprotect(temporary)) out = createWithReconnect(temporary, made, wanted);
    if (!out) return Attempt::Done;

    // The content is read to its end, whatever size the listing showed. The
    // system copies it itself where it can; the block loop does the rest. With a digest,
    // a small file without holes goes through the block loop, which reads it once; a large
    // one is faster copied by the system and read once more for the digest (measured:
    // files of 1 to 64 KB 2.10 s against 2.30 s, files of 200 MB 1.03 s against 1.16 s).
    const bool loopFirst = sha != nullptr && found.fullSize < kSystemCopyWithDigestFrom &&
                           found.allocatedSize != plat::kUnknownSize &&
                           found.allocatedSize >= found.fullSize;
    const plat::ContentCopy fast = loopFirst ? plat::ContentCopy::NotSupported
                                             : plat::copyFileContent(in, out, found);
    bool ok = fast != plat::ContentCopy::Failed;
    // Which side failed: a file the run cannot read keeps its earlier copy, a target that
    // cannot be written leaves the archive folder unfinished.
    bool sourceFailed = !ok && !sourceReadsToEnd(in, buffer, why);
    if (ok && sha != nullptr && fast == plat::ContentCopy::Copied) {
        ok = digestCopiedContent(in, *sha, buffer);
        if (!ok) {
            why = plat::lastFailure();
            sourceFailed = true;
        }
    }
    while (ok && fast == plat::ContentCopy::NotSupported) {
        const int64_t got = plat::readFile(in, buffer, kBlockSize);
        if (got == 0) break;
        if (got < 0) {
            why = plat::lastFailure();
            ok = false;
            sourceFailed = true;
            break;
        }
        ok = (sha == nullptr || sha->update(buffer, static_cast<size_t>(got))) &&
             plat::writeFile(out, buffer, static_cast<size_t>(got));
    }
    // Owner, extended attributes and ACLs pass between the open files, before the
    // times and the mode (a change of owner clears set-ID bits).
    const bool extrasKept = !ok || plat::copyOpenFileExtras(in, out, found, targetAttributes, made);
    // Compared once everything has been read from the source. A reading that failed on a
    // file opened as listed may have met another file put in its place: that one is
    // tried once more.
    plat::ContentState after;
    Change change = Change::None;
    if (ok) {
        change = !beforeKnown || !plat::contentStateOf(in, after) ? Change::Other
                                                                 : changeOf(before, after);
        // Grown since it was listed may mean before it was opened: it is read once more.
        if (fromListing && change == Change::Grew) change = Change::Other;
    } else if (fromListing && plat::contentStateOf(in, after) &&
               changeOf(before, after) == Change::Other) {
        change = Change::Other;
    }
    in.close();
    if (change == Change::Other && !lastAttempt) {
        out.close();
        if (!made.nameless) temporary.remove();
        return Attempt::Retry;
    }

    // Attributes, then times, through the open target (nothing is written after them).
    // A copy that lacks anything of its source (extras, attributes, a consistent content)
    // takes a last-write time no source has, so that no later comparison (the completion
    // of a kept copy, the retry of a failed copy) takes it for a complete one.
    const bool setTimes = writeNs != plat::kNoExactTime;
    const bool setAttributes = sourceAttributes != plat::kAttrInvalid;
    const bool faithful = extrasKept && change == Change::None;
    // Where the system sets both through the handle in one call, they go together.
    bool attributesDone = false, timesDone = false;
    if (ok && faithful && setTimes && setAttributes &&
        plat::setOpenFileTimesAndAttributes(out, creationNs, accessNs, writeNs,
                                            targetAttributes)) {
        attributesDone = timesDone = true;
    } else if (ok) {
        attributesDone = !setAttributes || plat::setOpenFileAttributes(out, targetAttributes, made);
        const bool whole = faithful && attributesDone;
        if (whole && setTimes)
            timesDone = plat::setOpenFileTimes(out, creationNs, accessNs, writeNs);
        else if (!whole)
            timesDone = plat::setOpenFileTimes(out, plat::kNoExactTime, accessNs,
                                               kIncompleteCopyTimeNs);
        else
            timesDone = true;
    }
    if (ok && !plat::flushCompletedFile(out)) ok = false;
    // A file without a name takes the real one once it is whole, where that is free;
    // over an earlier copy it takes the temporary's name and replaces it as a named
    // temporary does (a leftover of that name goes first).
    bool placed = false, named = !made.nameless;
    if (ok && made.nameless) {
        placed = plat::nameOpenFileIn(out, target.folder, target.name.c_str());
        named = placed;
        if (!placed && errno == EEXIST) {
            named = plat::nameOpenFileIn(out, temporary.folder, temporary.name.c_str()) ||
                    (errno == EEXIST && temporary.remove() &&
                     plat::nameOpenFileIn(out, temporary.folder, temporary.name.c_str()));
        }
        ok = named;
    }
    // A file system that writes late (network, FUSE) may report a full disk only here.
    if (!out.close()) ok = false;
    if (!ok) {
        // What was given a name here goes again; nothing else of the run has that name.
        if (placed) target.remove();
        else if (named) temporary.remove();
        if (sourceFailed) result = SourceUnreadable;
        return Attempt::Done;
    }
    const Place& now = placed ? target : temporary;
    const bool whole = faithful && attributesDone;
    // Where the handle refused the times, they are set by the name (before read-only could
    // keep them out, there being no attributes set then).
    if (!timesDone)
        timesDone = whole ? now.setTimes(creationNs, accessNs, writeNs)
                          : now.setTimes(plat::kNoExactTime, accessNs, kIncompleteCopyTimeNs);

    // Complete: the file takes its real name, replacing an earlier copy in one step.
    if (!placed) placed = temporary.replace(target);
    // A protected file there refuses to be replaced. Its attributes belong to every name
    // of it (hard links in other archive folders), so they are not cleared: its name goes,
    // and the new file takes the free name.
    if (!placed && isProtectedFile(target) && target.remove()) placed = temporary.replace(target);
    if (!placed) {
        unprotect(temporary);
        temporary.remove();
        return Attempt::Done;
    }
    digestEnd.keep = true;
    if (change != Change::None) {
        result = SourceChanged;
        return Attempt::Done;
    }
    result = whole && timesDone ? Copied : MetadataFailed;
    return Attempt::Done;
}

}  // namespace

CopyResult copyOneFile(const std::string& sourcePath, const std::string& targetPath,
                       const plat::FindData* listed, int slot, plat::HeldFolder into,
                       CopyDigest* hash, plat::Failure* why, CopiedIdentity* copiedFrom,
                       plat::HeldFolder from) {
    // A path beyond the capacity would have to be cut and would then name another file.
    if (sourcePath.size() > kMaxPathText || targetPath.size() > kMaxPathText) return CopyFailed;
    const Place target{into, targetPath, targetPath.substr(nameStart(targetPath))};
    CopyResult result = CopyFailed;
    // A file that changed while it was read is copied once more; the listing's
    // description is then out of date, what it was listed as is not.
    const bool listedAsFile = listed != nullptr && listed->special == plat::Special::None &&
                              listed->attributes != plat::kAttrInvalid &&
                              !(listed->attributes & (plat::kAttrFolder | plat::kAttrReparsePoint));
    plat::Failure failure = plat::Failure::Other;
    CopiedIdentity identity;
    if (copyAttempt(sourcePath, from, target, listed, listedAsFile, slot, false, result, hash,
                    failure, identity) == Attempt::Retry)
        copyAttempt(sourcePath, from, target, nullptr, listedAsFile, slot, true, result, hash,
                    failure, identity);
    if (why != nullptr) *why = failure;
    if (copiedFrom != nullptr) *copiedFrom = identity;
    return result;
}

bool isIncompleteCopyTime(int64_t lastWriteNs) {
    return lastWriteNs != plat::kNoExactTime && lastWriteNs >= 0 &&
           lastWriteNs < 1000000000LL;
}

namespace {
int64_t floorTo(int64_t ns, int64_t unit) {
    int64_t q = ns / unit;
    if (ns % unit < 0) --q;
    return q * unit;
}
}  // namespace

bool isCurrentCopy(const plat::FindData& source, const plat::FindData& copy) {
    if (source.fullSize != copy.fullSize) return false;
    if (source.lastWriteNs == plat::kNoExactTime || copy.lastWriteNs == plat::kNoExactTime)
        return false;
    if (isIncompleteCopyTime(copy.lastWriteNs)) return false;
    if (source.lastWriteNs == copy.lastWriteNs) return true;
    // A file system that keeps coarser times (100 ns, microseconds, milliseconds, 10 ms,
    // seconds) holds the source's time cut to its precision, which its own time shows.
    for (int64_t unit : {100LL, 1000LL, 1000000LL, 10000000LL, 1000000000LL})
        if (floorTo(copy.lastWriteNs, unit) == copy.lastWriteNs &&
            floorTo(source.lastWriteNs, unit) == copy.lastWriteNs)
            return true;
    return false;
}
