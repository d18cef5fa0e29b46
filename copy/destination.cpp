/*
 * Two jobs for a tree copy: entering its top destination folder and clearing an existing
 * destination of temporaries that stopped copies left. enterTopDestination takes one of three
 * routes. It holds the caller's folder again when the destination is that folder. It holds the
 * destination by name, creating it if needed, when the destination is not below the base.
 * Otherwise it steps down from the base one name at a time. clearExistingDestination lists the
 * folder, removes the temporaries it found and reports whether anything besides work files
 * remained.
 */
#include "copy/destination.h"

#include <vector>

#include "copy/filecopy.h"
#include "fs/fileops.h"
#include "names/workfiles.h"

bool clearExistingDestination(plat::HeldFolder destination) {
    // Temporaries are only collected while listing and are removed after the listing is closed, so
    // the folder does not change while it is being read.
    std::vector<std::string> leftovers;
    bool holdsOthers = false;
    plat::OpenFolder listing = plat::listHeldFolder(destination);
    // A folder that cannot be listed returns false, and nothing is removed.
    if (listing == nullptr) return false;
    plat::EntryKind kind;
    while (const char* entry = plat::readFolder(listing, kind)) {
        const std::string name = entry;
        // A folder, or a link to one, is never removed even when it has a temporary's name. It
        // counts as another entry unless its name is a work file's.
        const bool folder = kind == plat::EntryKind::Folder || kind == plat::EntryKind::FolderLink;
        if (!folder && isTemporaryName(name))
            leftovers.push_back(name);
        else if (!isWorkFileName(name))
            holdsOthers = true;
    }
    plat::closeFolder(listing);
    for (const std::string& name : leftovers) plat::removeFileEntryIn(destination, name.c_str());
    // True when the folder held only temporaries and work files, and also when it was empty.
    return !holdsOthers;
}

plat::HeldFolder enterTopDestination(const std::string& destination, const std::string& enterFrom,
                                     plat::HeldFolder enterFromHeld, plat::EnterResult& result,
                                     std::string& at) {
    // at stays the whole destination and result stays Failed unless a route below changes them.
    at = destination;
    result = plat::EnterResult::Failed;
    const std::string& base = enterFrom;
    // A base that ends in the separator (a root) is followed by the first name directly.
    const bool rooted = !base.empty() && base.back() == plat::kPathSeparator;
    // first is where the first name after the base starts: base "/a" with "/a/b/c" gives 3, and
    // base "/" gives 1.
    const size_t first = base.size() + (rooted ? 0 : 1);
    // The base must be followed by a separator, so "/ab" is not below "/a".
    const bool below = !base.empty() && destination.size() > first &&
                       destination.compare(0, base.size(), base) == 0 &&
                       (rooted || destination[base.size()] == plat::kPathSeparator);
    // The caller keeps its own hold, and the returned folder is a second hold.
    if (enterFromHeld != nullptr && destination == base) {
        plat::HeldFolder folder = plat::holdAgain(enterFromHeld);
        if (folder) result = plat::EnterResult::Entered;
        return folder;
    }
    // An existing folder outside the base has its attributes cleared to 0. A missing one is made
    // together with its whole path, and the result says Made.
    if (!below) {
        const bool existed = folderExists(destination);
        if (existed)
            plat::setAttributes(destination.c_str(), 0);
        else
            makeFolderPath(destination);
        plat::HeldFolder folder = plat::holdDestination(destination.c_str());
        if (folder) result = existed ? plat::EnterResult::Entered : plat::EnterResult::Made;
        return folder;
    }
    plat::HeldFolder folder = enterFromHeld != nullptr ? plat::holdAgain(enterFromHeld)
                                                       : plat::holdDestination(base.c_str());
    // The loop stops when a step fails, and the function then returns nullptr.
    for (size_t start = first; folder != nullptr;) {
        size_t end = destination.find(plat::kPathSeparator, start);
        if (end == std::string::npos) end = destination.size();
        // Empty names from doubled separators, as in "/a//b", are skipped.
        if (end > start) {
            const std::string name = destination.substr(start, end - start);
            plat::HeldFolder next = plat::enterFolder(folder, name.c_str(), true, result);
            // The parent is released after each step, so only one folder is held at a time.
            plat::releaseFolder(folder);
            folder = next;
            // at becomes the path up to the name that failed: "/a/b" when entering b fails.
            if (folder == nullptr) at = destination.substr(0, end);
        }
        if (end == destination.size()) return folder;
        start = end + 1;
    }
    return nullptr;
}
