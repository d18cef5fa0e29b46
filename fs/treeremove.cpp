// Recursive listings into the walker's entry list, and the removal of folder trees.
// A removal never leaves the tree it removes: symbolic links and junctions inside it
// are deleted as links, and nothing behind them is listed, changed or deleted.
#include <cstring>
#include <memory>
#include <utility>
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

// The removal proper: each folder is listed once, by name and kind; its files are
// deleted by name within it as the listing delivers them, then each subfolder is
// removed the same way and deleted by name within it once it is empty. What is held at
// any time: the subfolder names of the folders on the way down, never a list of files.
// The way down is a stack of its own, not the call stack: a tree as deep as a path can
// reach must not overflow a thread's stack.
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
    void run(plat::OpenFolder parent, const char* name, std::string& folder) {
        enter(parent, name, folder);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.entered != kNone) leaveSubfolder(level, folder);
            if (level.next < level.subfolders.size()) {
                const size_t at = level.next;
                const bool isLink = level.subfolders[at] == 'l';
                const char* sub = level.subfolders.c_str() + at + 1;
                level.next = at + 2 + std::strlen(sub);
                level.entered = at;
                folder += plat::kPathSeparator;
                folder += sub;
                // A link is not entered: the removal never leaves the tree. (enter may
                // grow the stack: `level` is not used after it.)
                if (!isLink) enter(level.open, sub, folder);
                continue;
            }
            finishLevel(level, folder);
            levels_.pop_back();
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // One folder on the way down.
    struct Level {
        plat::OpenFolder open = nullptr;  // nullptr beyond the held levels
        // Subfolder names, each with its kind in front ('d' folder, 'l' link to one).
        std::string subfolders;
        size_t next = 0;         // the next subfolder's place in subfolders
        size_t entered = kNone;  // the place of the subfolder under way
        size_t prefix = 0;       // the folder's path with its separator
        bool allGone = true;     // nothing stayed so far
        bool lastMet = false;
    };

    // Opens `folder`, deletes its files and keeps its subfolders as a new level; nothing
    // when it cannot be opened.
    void enter(plat::OpenFolder parent, const char* name, std::string& folder) {
        const int32_t depth = static_cast<int32_t>(levels_.size());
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
        Level level;
        level.prefix = folder.size() + 1;
        plat::EntryKind kind;
        while (const char* entry = plat::readFolder(open, kind)) {
            const size_t length = std::strlen(entry);
            // A path that does not fit is left out: a shortened one names another entry.
            if (level.prefix + length > kMaxPathText) continue;
            if (kind == plat::EntryKind::Folder || kind == plat::EntryKind::FolderLink) {
                level.subfolders += kind == plat::EntryKind::Folder ? 'd' : 'l';
                level.subfolders.append(entry, length + 1);
                continue;
            }
            if (depth == 0 && lastName_ && std::strcmp(entry, lastName_) == 0) {
                level.lastMet = true;
                continue;
            }
            ++files_;
            if (!plat::removeFileIn(open, entry)) {
                // Kept by something the handle could not settle: the whole treatment of
                // removeFile by its path.
                std::string path = joinPath(folder, entry);
                if (!removeFile(path)) level.allGone = false;
            }
        }
        // A deep tree must not hold a folder open per level: beyond some depth the
        // subfolders are reached by their paths.
        if (depth >= kHeldLevels) {
            plat::closeFolder(open);
            open = nullptr;
        }
        level.open = open;
        levels_.push_back(std::move(level));
    }

    // The subfolder under way is emptied (or was never entered): it goes by name.
    void leaveSubfolder(Level& level, std::string& folder) {
        const bool isLink = level.subfolders[level.entered] == 'l';
        const char* sub = level.subfolders.c_str() + level.entered + 1;
        level.entered = kNone;
        bool removed = level.open ? plat::removeFolderIn(level.open, sub)
                                  : plat::removeFolder(folder.c_str());
        // Something kept it: its attributes cleared, listed again.
        if (!removed && !isLink) removed = removeFolders(folder);
        if (!removed) level.allGone = false;
        folder.resize(level.prefix - 1);
    }

    void finishLevel(Level& level, std::string& folder) {
        if (level.lastMet) {
            ++files_;
            if (level.allGone && !(level.open && plat::removeFileIn(level.open, lastName_)))
                removeFile(joinPath(folder, lastName_));
        }
        plat::closeFolder(level.open);
    }

    static constexpr int32_t kHeldLevels = 128;
    const char* lastName_;
    bool byPath_;
    int32_t files_ = 0;
    std::vector<Level> levels_;
};

// The fallback of removeFolders below a folder that would not go: each subfolder that a
// listing delivered is removed, its attributes cleared first where they could stand in
// the way; one that still stays is listed and its subfolders go first. Its own stack of
// listings, for the depth a path can reach.
void removeListedFolders(const std::string& path) {
    struct Listed {
        std::unique_ptr<DirWalker> walker = std::make_unique<DirWalker>();
        int32_t count = 0;
        int32_t next = 0;
        std::string path;  // the folder listed, removed once its subfolders went
    };
    std::vector<Listed> stack;
    stack.emplace_back();
    stack.back().path = path;
    stack.back().count = stack.back().walker->listFolderSubfolders(path);
    while (!stack.empty()) {
        Listed& top = stack.back();
        if (top.next >= top.count) {
            top.walker->reset();
            const std::string done = std::move(top.path);
            stack.pop_back();
            // The folder whose subfolders went: deleted now (a failure stays for the
            // caller's check).
            if (!stack.empty()) plat::removeFolder(done.c_str());
            continue;
        }
        const DirEntry* e = top.walker->entry(top.next++);
        if (!e) continue;
        const char* sub = e->path();
        if (e->isLink()) {
            plat::removeFolder(sub);
            continue;
        }
        if (needsClearing(*e)) plat::setAttributes(sub, 0);
        if (plat::removeFolder(sub)) continue;
        Listed deeper;
        deeper.path = sub;
        deeper.count = deeper.walker->listFolderSubfolders(deeper.path);
        stack.push_back(std::move(deeper));
    }
}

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
    if (!listTree(root)) {
        // The removal must not act on paths that were not stored: nothing is listed.
        entries_.free();
        return 0;
    }
    return entries_.count() - before;
}

// Each subfolder's tree before the folder's own files; a link to a folder is not
// entered, so a listing never leaves the tree. The folders on the way down are a stack
// of their own, for the depth a path can reach. False when memory ran out.
bool DirWalker::listTree(const std::string& root) {
    struct Level {
        std::unique_ptr<EntryList> folderTexts = std::make_unique<EntryList>();
        std::vector<DirEntry> files, folders;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto scan = [&](const std::string& folder) {
        Level level;
        const int32_t depth = static_cast<int32_t>(levels.size());
        if (!scanFolder(folder, depth, &entries_, level.files, level.folderTexts.get(),
                        level.folders))
            return false;
        levels.push_back(std::move(level));
        return true;
    };
    if (!scan(root)) return false;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.folders.size()) {
            const DirEntry& sub = level.folders[level.next++];
            if (sub.isLink()) continue;
            // The text lives in the level's own store, which a push does not move.
            if (!scan(sub.path())) return false;
            continue;
        }
        if (!appendEntries(entries_, level.files)) return false;
        levels.pop_back();
    }
    return true;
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
    removal.run(nullptr, nullptr, folder);
    removeFolders(path);
    return removal.files();
}

int32_t DirWalker::removeTreeIn(plat::HeldFolder parent, const std::string& name,
                                std::string path, const char* lastName) {
    plat::OpenFolder open = plat::listHeldFolder(parent);
    if (!open) return 0;
    entries_.free();
    TreeRemoval removal(lastName, false);
    removal.run(open, name.c_str(), path);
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

    removeListedFolders(path);
    plat::removeFolder(path.c_str());
    return !folderExists(path);
}
