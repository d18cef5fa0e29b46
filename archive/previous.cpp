#include "archive/previous.h"

#include <algorithm>

#include "archive/foldertable.h"
#include "fs/paths.h"

namespace {

// "YYYYMMDD_hhmmss" orders as the dates do.
std::string dateOf(const ArchiveEntry& a) { return a.upper.substr(7, 15); }

// Whole and of this clock: a folder whose run stopped may hold anything but the files it
// names; one dated in the future is no backup of this clock.
std::vector<ArchiveEntry> wholeArchives(const std::string& targetFolder,
                                        const std::string& ownFolderName,
                                        const Timestamp& latestDate) {
    const std::string own = upperAscii(ownFolderName);
    std::vector<ArchiveEntry> whole;
    for (const ArchiveEntry& a : listArchiveFolders(targetFolder, latestDate))
        if (a.upper != own && !a.unfinished && !a.future) whole.push_back(a);
    // Newest first; of equal dates the one listed first.
    std::stable_sort(whole.begin(), whole.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
        return dateOf(a) > dateOf(b);
    });
    return whole;
}

}  // namespace

std::vector<EarlierArchive> earlierArchives(const std::string& targetFolder,
                                            const std::string& ownFolderName,
                                            const Timestamp& latestDate) {
    std::vector<EarlierArchive> found;
    for (const ArchiveEntry& a : wholeArchives(targetFolder, ownFolderName, latestDate)) {
        EarlierArchive e;
        e.folder = a.folder;
        e.name = fileNameOf(a.folder);
        e.state = readSourcesFile(a.folder, e.sources);
        found.push_back(std::move(e));
    }
    return found;
}

EarlierCopy earlierCopyOf(const std::vector<EarlierArchive>& newestFirst,
                          const std::string& sourcePath, const std::string& subfolder) {
    for (const EarlierArchive& a : newestFirst) {
        std::string place;
        if (a.state == SourcesFile::Missing) {
            place = subfolder;
        } else if (a.state == SourcesFile::Read) {
            const HeldSource* held = findSource(a.sources, sourcePath);
            if (held == nullptr) continue;
            place = held->subfolder;
        } else {
            continue;  // what it holds is unknown: nothing is taken from it
        }
        return {a.name, a.folder, place, place.empty() ? a.folder : joinPath(a.folder, place)};
    }
    return {};
}
