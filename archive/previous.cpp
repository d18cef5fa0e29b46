#include "archive/previous.h"

#include "archive/foldertable.h"
#include "fs/paths.h"

std::string previousArchiveFolder(const std::string& targetFolder, const std::string& ownFolderName,
                                  const Timestamp& latestDate) {
    const std::string own = upperAscii(ownFolderName);
    std::string newest;
    // Oldest first: the last whole one that is not the run's own is the newest.
    for (const ArchiveEntry& a : listArchiveFolders(targetFolder, latestDate)) {
        // A folder whose run stopped may hold anything but the files it names; one dated
        // in the future is no backup of this clock.
        if (a.upper == own || a.unfinished || a.future) continue;
        newest = a.folder;
    }
    return newest;
}
