#include "archive/previous.h"

#include "archive/foldertable.h"
#include "fs/paths.h"

std::string previousArchiveFolder(const std::string& targetFolder, const std::string& ownFolderName,
                                  const Timestamp& latestDate) {
    const std::string own = upperAscii(ownFolderName);
    std::string newest, newestDate;
    for (const ArchiveEntry& a : listArchiveFolders(targetFolder, latestDate)) {
        // A folder whose run stopped may hold anything but the files it names; one dated
        // in the future is no backup of this clock.
        if (a.upper == own || a.unfinished || a.future) continue;
        // "YYYYMMDD_hhmmss" orders as the dates do; of equal dates the one listed first.
        const std::string date = a.upper.substr(7, 15);
        if (!newest.empty() && date <= newestDate) continue;
        newest = a.folder;
        newestDate = date;
    }
    return newest;
}
