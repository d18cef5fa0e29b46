// Recursive listings into the walker's entry list, and the removal of folder trees.
// A removal never leaves the tree it removes: symbolic links and junctions inside it
// are deleted as links, and nothing behind them is listed, changed or deleted.
#include <cstring>
#include <vector>

#include "fs/dirwalker.h"
#include "fs/fileops.h"
#include "fs/paths.h"

namespace {

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool isLinkAttr(uint32_t attributes) {
    return attributes != plat::kAttrInvalid && (attributes & plat::kAttrReparsePoint) != 0;
}

// One pass over a folder. Files go to `files` (texts stored in fileTexts), subfolders
// other than "." and ".." to `folders` (texts in folderTexts); either store may be
// nullptr to leave that kind out. One pass instead of a counting and a filling pass:
// an entry that appears meanwhile cannot find the list short of room. A folder that
// cannot be searched yields nothing. False only when memory ran out.
bool scanFolder(const std::string& folder, int32_t depth, EntryList* fileTexts,
                std::vector<DirEntry>& files, EntryList* folderTexts,
                std::vector<DirEntry>& folders) {
    std::string pattern = folder.empty() ? std::string("*.*") : joinPath(folder, "*.*");
    if (pattern.size() > kMaxPathText) return true;
    trialSearch(pattern);
    plat::FindData found;
    plat::FindHandle search = plat::findFirst(pattern.c_str(), found);
    if (!search) return true;

    std::string path = folder.empty() ? std::string() : joinPath(folder, "");
    const size_t prefix = path.size();
    bool ok = true;
    do {
        const bool isFolder = (found.attributes & plat::kAttrFolder) != 0;
        EntryList* texts = isFolder ? folderTexts : fileTexts;
        if (!texts || (isFolder && isDotOrDotDot(found.name))) continue;
        path.resize(prefix);
        path += found.name;
        // A path that does not fit is left out: a shortened one names another entry.
        if (path.size() > kMaxPathText) continue;
        const char* text = texts->storeText(path);
        if (!text) {
            ok = false;
            break;
        }
        DirEntry e{};
        e.pathText = text;
        e.folderLength = static_cast<uint16_t>(folder.size());
        e.nameOffset = static_cast<uint16_t>(prefix);
        e.size = isFolder ? 0 : found.size;
        e.attributes = found.attributes;
        e.depth = isFolder ? 0 : depth;
        e.isFolder = isFolder ? 1 : 0;
        e.modified = timestampFromCalendarTime(found.lastWriteTime);
        (isFolder ? folders : files).push_back(e);
    } while (plat::findNext(search, found));
    plat::findClose(search);
    return ok;
}

// Appends the records behind the list's present slots; false (list empty) when the
// list cannot grow.
bool appendEntries(EntryList& list, const std::vector<DirEntry>& records) {
    if (records.empty()) return true;
    int32_t start = list.count();
    if (!list.grow(static_cast<int32_t>(records.size()), sizeof(DirEntry))) return false;
    for (size_t i = 0; i < records.size(); ++i)
        list.put(start + static_cast<int32_t>(i), &records[i]);
    return true;
}

// The root of the volume a path lies on, as the drive-type query takes it; empty for a
// network share.
std::string volumeRootOf(const std::string& path) {
    if (!plat::kIsWindows) return "/";
    if (path.size() >= 2 && path[1] == ':') return std::string{path[0], ':', '\\'};
    if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
        (path[1] == '\\' || path[1] == '/'))
        return std::string();
    std::string current = getCurrentFolder();
    if (current.size() >= 2 && current[1] == ':') return std::string{current[0], ':', '\\'};
    return std::string();
}

// Deletion of a file the file system can take by this text; read-only, hidden and
// system files go like any other. Its attributes are never cleared for it: a file can
// have further names (hard links in other archive folders), which would lose them. A
// link is deleted as itself and what it leads to is left alone (removeFileEntry refuses
// one that lists as a plain file and leads elsewhere).
bool deleteFileHere(const std::string& target) {
    uint32_t attributes = plat::getAttributes(target.c_str());
    // A link to a folder that a listing delivered with the files goes as a link.
    if (attributes != plat::kAttrInvalid &&
        ((attributes & plat::kAttrFolder) == 0 || isLinkAttr(attributes)))
        plat::removeFileEntry(target.c_str());
    return !fileExists(target);
}

// Whether the listed attributes could stand in the way of a removal; entries without
// any such attribute are not touched before they go (a tree of 200,000 files).
bool needsClearing(const DirEntry& e) {
    if (!plat::kIsWindows) {
        const uint32_t mode = e.attributes >> 16;
        return e.isFolder ? (mode & 0700) != 0700 : (mode & 0200) == 0;
    }
    return (e.attributes & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem)) != 0;
}

// removeFolders for a subfolder that a listing inside the tree delivered: the listing
// already told whether it is a link and what its attributes are.
bool removeListedFolder(const DirEntry& e) {
    const char* path = e.path();
    if (e.isLink()) {
        plat::removeFolder(path);
        return !folderExists(path);
    }
    if (needsClearing(e)) plat::setAttributes(path, 0);
    if (plat::removeFolder(path)) return true;
    DirWalker level;
    const int32_t m = level.listFolderSubfolders(path);
    for (int32_t i = 0; i < m; ++i)
        if (const DirEntry* sub = level.entry(i)) removeListedFolder(*sub);
    level.reset();
    return plat::removeFolder(path) || !folderExists(path);
}

// The removal proper: each folder is listed once, by name and kind; its files are
// deleted by name within it as the listing delivers them, then each subfolder is
// removed the same way and deleted by name within it once it is empty. What is held at
// any time: the subfolder names of the folders on the way down, never a list of files.
class TreeRemoval {
public:
    // lastName: a file of the top folder that goes only after everything else in the
    // tree, and only when everything else went.
    // byPath: a folder that its parent's handle cannot open is tried by its path too;
    // never for a removal entered from a held folder, where a path may lead elsewhere.
    TreeRemoval(const char* lastName, bool byPath) : lastName_(lastName), byPath_(byPath) {}

    // The number of files met (a file that stays counts as well).
    int32_t files() const { return files_; }

    // Removes everything inside `folder` (a path; `parent` open on its parent folder and
    // `name` its name there, or no parent); the folder itself stays for the caller.
    void level(plat::OpenFolder parent, const char* name, std::string& folder, int32_t depth) {
        // The same limit as a search of the folder: a pattern that does not fit means a
        // folder that cannot be searched, never a shortened one.
        if (folder.size() + 4 > kMaxPathText) return;  // "\*.*" behind it
        plat::OpenFolder open =
            parent ? plat::openFolderIn(parent, name) : plat::openFolder(folder.c_str());
        if (!open && (parent == nullptr || byPath_)) {
            // The reconnect rule, on failure only: the open that follows is the search
            // proper.
            reconnectForPath(folder);
            open = plat::openFolder(folder.c_str());
        }
        if (!open) return;
        bool allGone = true;  // nothing stayed so far
        bool lastMet = false;
        const size_t prefix = folder.size() + 1;
        // Subfolder names, each with its kind in front ('d' folder, 'l' link to one).
        std::string subfolders;
        plat::EntryKind kind;
        while (const char* entry = plat::readFolder(open, kind)) {
            const size_t length = std::strlen(entry);
            // A path that does not fit is left out: a shortened one names another entry.
            if (prefix + length > kMaxPathText) continue;
            if (kind == plat::EntryKind::Folder || kind == plat::EntryKind::FolderLink) {
                subfolders += kind == plat::EntryKind::Folder ? 'd' : 'l';
                subfolders.append(entry, length + 1);
                continue;
            }
            if (depth == 0 && lastName_ && std::strcmp(entry, lastName_) == 0) {
                lastMet = true;
                continue;
            }
            ++files_;
            if (!plat::removeFileIn(open, entry)) {
                // Kept by something the handle could not settle: the whole treatment of
                // removeFile by its path.
                std::string path = joinPath(folder, entry);
                if (!removeFile(path)) allGone = false;
            }
        }
        // A deep tree must not hold a folder open per level: beyond some depth the
        // subfolders are reached by their paths.
        if (depth >= kHeldLevels) {
            plat::closeFolder(open);
            open = nullptr;
        }
        for (size_t i = 0; i < subfolders.size();) {
            const bool isLink = subfolders[i] == 'l';
            const char* sub = subfolders.c_str() + i + 1;
            i += 2 + std::strlen(sub);
            folder += plat::kPathSeparator;
            folder += sub;
            // A link is not entered: the removal never leaves the tree.
            if (!isLink) level(open, sub, folder, depth + 1);
            bool removed = open ? plat::removeFolderIn(open, sub)
                                : plat::removeFolder(folder.c_str());
            // Something kept it: its attributes cleared, listed again.
            if (!removed && !isLink) removed = removeFolders(folder);
            if (!removed) allGone = false;
            folder.resize(prefix - 1);
        }
        if (lastMet) {
            ++files_;
            if (allGone && !(open && plat::removeFileIn(open, lastName_)))
                removeFile(joinPath(folder, lastName_));
        }
        plat::closeFolder(open);
    }

private:
    static constexpr int32_t kHeldLevels = 128;
    const char* lastName_;
    bool byPath_;
    int32_t files_ = 0;
};

}  // namespace

// A fixed disk's root, also when spelt another way ("//", "/.", "C:\.", a link to it):
// removing it would wipe the disk.
bool isFixedDiskRoot(const std::string& path) {
    if (path.size() >= 2 && path.size() <= 3 && path[1] == ':') {
        const char drive[3] = {path[0], ':', '\0'};
        if (plat::driveType(drive) == plat::kDriveFixed) return true;
    }
    std::string root = volumeRootOf(path);
    if (root.empty()) return false;
    plat::FileId entryId, rootId;
    if (!plat::fileIdentity(path.c_str(), entryId) || !plat::fileIdentity(root.c_str(), rootId))
        return false;
    return entryId == rootId && plat::driveType(root.c_str()) == plat::kDriveFixed;
}

// ---- listings --------------------------------------------------------------------

int32_t DirWalker::listFolderFiles(std::string folder, int32_t start, int32_t depth) {
    completeDriveRoot(folder);
    if (start != entries_.count()) return 0;
    std::vector<DirEntry> files, none;
    if (!scanFolder(folder, depth, &entries_, files, nullptr, none) ||
        !appendEntries(entries_, files)) {
        entries_.free();
        return 0;
    }
    return static_cast<int32_t>(files.size());
}

int32_t DirWalker::listFolderSubfolders(std::string folder) {
    completeDriveRoot(folder);
    std::vector<DirEntry> none, folders;
    if (!scanFolder(folder, 0, nullptr, none, &entries_, folders) ||
        !appendEntries(entries_, folders)) {
        entries_.free();
        return 0;
    }
    return static_cast<int32_t>(folders.size());
}

int32_t DirWalker::listTreeFiles(std::string root) {
    completeDriveRoot(root);
    int32_t before = entries_.count();
    bool failed = false;
    listTreeLevel(root, 0, failed);
    if (failed) {
        // The removal must not act on paths that were not stored: nothing is listed.
        entries_.free();
        return 0;
    }
    return entries_.count() - before;
}

// Each subfolder's tree before the folder's own files; a link to a folder is not
// entered, so a listing never leaves the tree.
int32_t DirWalker::listTreeLevel(const std::string& folder, int32_t depth, bool& failed) {
    EntryList folderTexts;
    std::vector<DirEntry> files, folders;
    if (!scanFolder(folder, depth, &entries_, files, &folderTexts, folders)) {
        failed = true;
        return 0;
    }
    int32_t total = 0;
    for (const DirEntry& sub : folders) {
        if (sub.isLink()) continue;
        total += listTreeLevel(sub.path(), depth + 1, failed);
        if (failed) return 0;
    }
    if (!appendEntries(entries_, files)) {
        failed = true;
        return 0;
    }
    return total + static_cast<int32_t>(files.size());
}

// ---- removal ---------------------------------------------------------------------

int32_t DirWalker::removeTree(std::string path, const char* lastName) {
    completeDriveRoot(path);
    if (!folderExists(path)) return 0;
    if (isFixedDiskRoot(path)) return 1;
    if (isLinkAttr(plat::getAttributes(path.c_str()))) {
        // The tree is the link itself: what it points to is somebody else's.
        plat::removeFolder(path.c_str());
        return 0;
    }
    entries_.free();
    TreeRemoval removal(lastName, true);
    std::string folder = path;
    removal.level(nullptr, nullptr, folder, 0);
    removeFolders(path);
    return removal.files();
}

int32_t DirWalker::removeTreeIn(plat::HeldFolder parent, const std::string& name,
                                std::string path, const char* lastName) {
    plat::OpenFolder open = plat::listHeldFolder(parent);
    if (!open) return 0;
    entries_.free();
    TreeRemoval removal(lastName, false);
    removal.level(open, name.c_str(), path, 0);
    // A link of that name goes as itself; what it leads to was never entered.
    plat::FindData found;
    if (!plat::removeFolderIn(open, name.c_str()) &&
        plat::findExactIn(parent, name.c_str(), found) &&
        (found.attributes & plat::kAttrReparsePoint))
        plat::removeFileIn(open, name.c_str());
    plat::closeFolder(open);
    return removal.files();
}

bool removeFile(const std::string& path) { return deleteFileHere(path); }

bool removeFolders(std::string path) {
    completeDriveRoot(path);
    if (!folderExists(path)) return true;
    if (isFixedDiskRoot(path)) return false;
    if (isLinkAttr(plat::getAttributes(path.c_str()))) {
        plat::removeFolder(path.c_str());
        return !folderExists(path);
    }
    plat::setAttributes(path.c_str(), 0);
    plat::removeFolder(path.c_str());
    if (!folderExists(path)) return true;

    DirWalker level;
    const int32_t m = level.listFolderSubfolders(path);
    for (int32_t i = 0; i < m; ++i)
        if (const DirEntry* sub = level.entry(i)) removeListedFolder(*sub);
    level.reset();
    plat::removeFolder(path.c_str());
    return !folderExists(path);
}
