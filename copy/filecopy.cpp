#include "copy/filecopy.h"

#include <cstdio>
#include <new>

#include "fs/paths.h"
#include "platform/platform.h"

namespace {

constexpr size_t kBlockSize = 100000;

// A missing time takes the last-write time, as the find data of a file on a volume
// without creation or access times suggests.
int64_t orWriteTime(int64_t ns, int64_t writeNs) { return ns == plat::kNoExactTime ? writeNs : ns; }

// Attribute bits that describe the entry rather than settable state.
uint32_t settableAttributes(uint32_t attributes) {
    return attributes & ~(plat::kAttrFolder | plat::kAttrReparsePoint);
}

// Read-only, hidden and system files refuse to be overwritten or replaced on Windows
// until their attributes are cleared; a folder of that name keeps them.
bool isProtectedFile(const std::string& path) {
    const uint32_t existing = plat::getAttributes(path.c_str());
    return existing != plat::kAttrInvalid && !(existing & plat::kAttrFolder) &&
           (existing & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem));
}
bool unprotect(const std::string& path) {
    return isProtectedFile(path) && plat::setAttributes(path.c_str(), 0);
}

// The reconnect rule for the two opens of a copy.
FILE* openDescribedWithReconnect(const std::string& path, plat::FindData& found) {
    const std::string name = fileNameOf(path);
    FILE* f = plat::openDescribed(path.c_str(), name.c_str(), found);
    if (f) return f;
    reconnectForPath(path);
    return plat::openDescribed(path.c_str(), name.c_str(), found);
}
FILE* createWithReconnect(const std::string& path, plat::NewFile& made) {
    FILE* f = plat::createFile(path.c_str(), made);
    if (f) return f;
    reconnectForPath(path);
    return plat::createFile(path.c_str(), made);
}

}  // namespace

std::string temporaryPathFor(const std::string& targetPath, int slot) {
    std::string name = kTemporaryName;
    if (slot > 0) name.insert(name.size() - 4, std::to_string(slot));
    size_t cut = targetPath.find_last_of(plat::kIsWindows ? "\\/:" : "/");
    if (cut == std::string::npos) return name;
    return targetPath.substr(0, cut + 1) + name;
}

bool isTemporaryName(const std::string& name) {
    // "~vaultix~kopie~" digits ".tmp"; no slot's number starts with 0.
    static constexpr size_t kHead = 15, kTail = 4;
    const std::string pattern = kTemporaryName;
    if (name.size() < kHead + kTail || name.size() > kHead + kTail + 2) return false;
    if (name.compare(0, kHead, pattern, 0, kHead) != 0 ||
        name.compare(name.size() - kTail, kTail, pattern, kHead, kTail) != 0)
        return false;
    const std::string digits = name.substr(kHead, name.size() - kHead - kTail);
    if (digits.empty()) return true;
    if (digits[0] == '0') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return std::stoi(digits) < kMaxCopySlots;
}

CopyResult copyOneFile(const std::string& sourcePath, const std::string& targetPath,
                       const plat::FindData* listed, int slot) {
    // A path beyond the capacity would have to be cut and would then name another file.
    if (sourcePath.size() > kMaxPathText || targetPath.size() > kMaxPathText) return CopyFailed;

    // The source is opened first and described through the open stream, which spares a
    // second lookup of its path; only a failed open asks whether it is there at all.
    // Where the system cannot describe an open file, the source is found first, as its
    // open may move the access time the search would show. Either way it is opened
    // before the target is touched, so a source that cannot be read leaves an existing
    // target exactly as it was.
    plat::FindData found;
    FILE* in = nullptr;
    bool described = false;
    if (plat::kDescribesOpenFiles) {
        in = openDescribedWithReconnect(sourcePath, found);
        described = in != nullptr;
    }
    if (!described && listed != nullptr && !plat::kDescribesOpenFiles) {
        found = *listed;
    } else if (!described) {
        if (!plat::findExact(sourcePath.c_str(), found)) {
            if (in != nullptr) std::fclose(in);
            return SourceMissing;
        }
    }
    // A folder of that name is no file to copy; where it can be helped, it is never
    // opened as one.
    if (found.attributes & plat::kAttrFolder) {
        if (in != nullptr) std::fclose(in);
        return CopyFailed;
    }
    if (in == nullptr && !plat::kDescribesOpenFiles) in = openWithReconnect(sourcePath, "rb");
    if (in == nullptr) return CopyFailed;

    // Times of the source as they were before its content was read: a file changed while
    // it is copied then looks newer than its copy, and the next run copies it again.
    const int64_t writeNs = found.lastWriteNs;
    const int64_t accessNs = orWriteTime(found.lastAccessNs, writeNs);
    const int64_t creationNs = orWriteTime(found.creationNs, writeNs);
    const uint32_t sourceAttributes = found.attributes;

    char* buffer = new (std::nothrow) char[kBlockSize];
    if (buffer == nullptr) {
        std::fclose(in);
        return CopyFailed;
    }
    struct BufferRelease {
        char* p;
        ~BufferRelease() { delete[] p; }
    } release{buffer};

    // The content goes to the temporary first: a run stopped in the middle leaves no
    // cut file under the real name, and an existing copy stays whole until the new one
    // replaces it. A leftover temporary of a stopped run is replaced by a new file.
    const std::string temporary = temporaryPathFor(targetPath, slot);
    if (temporary.size() > kMaxPathText) {
        std::fclose(in);
        return CopyFailed;
    }
    plat::NewFile made;
    FILE* out = createWithReconnect(temporary, made);
    if (out == nullptr && unprotect(temporary)) out = createWithReconnect(temporary, made);
    if (out == nullptr) {
        std::fclose(in);
        return CopyFailed;
    }
    // The blocks go straight between the buffer and the files, without a second copy
    // through the streams' own buffers.
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);

    // The content is read to its end, whatever size the listing showed. The
    // system copies it itself where it can; the block loop does the rest.
    const plat::ContentCopy fast = plat::copyFileContent(in, out, found);
    bool ok = fast != plat::ContentCopy::Failed;
    while (fast == plat::ContentCopy::NotSupported) {
        size_t got = std::fread(buffer, 1, kBlockSize, in);
        if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
            ok = false;
            break;
        }
        if (got < kBlockSize) {
            ok = !std::ferror(in);
            break;
        }
    }
    // Owner, extended attributes and ACLs pass between the open files, before the
    // times and the mode (a change of owner clears set-ID bits). A file whose content is
    // complete but whose extras could not all be kept stays, and is reported.
    uint32_t targetAttributes = settableAttributes(sourceAttributes);
    const bool extrasKept = !ok || plat::copyOpenFileExtras(in, out, found, targetAttributes, made);
    std::fclose(in);
    // Times before attributes: a read-only target could not be opened for its times.
    // Where the system allows it they are set through the open target (nothing is
    // written after them), else by its name once it is closed.
    const bool setTimes = writeNs != plat::kNoExactTime;
    const bool setAttributes = sourceAttributes != plat::kAttrInvalid;
    // Where the system sets both through the handle in one call, they go together.
    const bool together = ok && setTimes && setAttributes &&
                          plat::setOpenFileTimesAndAttributes(out, creationNs, accessNs, writeNs,
                                                              targetAttributes);
    bool timesDone = together || !ok || !setTimes || plat::setOpenFileTimes(out, creationNs, accessNs, writeNs);
    bool attributesDone = together || !ok || !setAttributes || (timesDone && plat::setOpenFileAttributes(out, targetAttributes, made));
    // Closing writes the last buffered bytes: a full disk may show only here.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        plat::removeFileEntry(temporary.c_str());
        return CopyFailed;
    }
    if (!timesDone) plat::setFileTimes(temporary.c_str(), creationNs, accessNs, writeNs);
    if (!attributesDone) plat::setAttributes(temporary.c_str(), targetAttributes);

    // Complete: the file takes its real name, replacing an earlier copy in one step.
    bool placed = plat::replaceFile(temporary.c_str(), targetPath.c_str());
    // A protected file there refuses to be replaced. Its attributes belong to every name
    // of it (hard links in other archive folders), so they are not cleared: its name goes,
    // and the new file takes the free name.
    if (!placed && isProtectedFile(targetPath) && plat::removeFileEntry(targetPath.c_str()))
        placed = plat::replaceFile(temporary.c_str(), targetPath.c_str());
    if (!placed) {
        plat::setAttributes(temporary.c_str(), 0);
        plat::removeFileEntry(temporary.c_str());
        return CopyFailed;
    }
    // Written, given its times and attributes and closed through one open handle without
    // a fault, and renamed: the target is there. Only a target finished by its name is
    // looked up.
    if (timesDone && attributesDone && setTimes && setAttributes)
        return extrasKept ? Copied : CopyFailed;

    plat::FindData check;
    return plat::findExact(targetPath.c_str(), check) && extrasKept ? Copied : CopyFailed;
}
