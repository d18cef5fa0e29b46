// The archive folder a run takes its unchanged files from (hard links), and the earlier
// copy of a file it cannot read.
#pragma once

#include <string>
#include <vector>

#include "archive/sourcesfile.h"
#include "time/timestamp.h"

// A whole archive folder with the sources it holds.
struct EarlierArchive {
    std::string folder;  // as listed
    std::string name;    // its name, as listed
    SourcesFile state = SourcesFile::Missing;
    std::vector<HeldSource> sources;
};
// The whole archive folders under the target, newest first by the date and time in their
// names, each with its sources read: other than the run's own (ownFolderName), not dated
// after latestDate; only names the run gives its folders count ("ARCHIV_YYYYMMDD_hhmmss",
// with or without "_S"). Lists the target through the folder name table and releases it.
std::vector<EarlierArchive> earlierArchives(const std::string& targetFolder,
                                            const std::string& ownFolderName,
                                            const Timestamp& latestDate);

// Where the newest earlier copy of a source lies: the newest whole archive folder that
// lists the source, or one of an earlier version (without the list; the source then lies
// where this run puts it, at subfolder); a folder of other sources is none.
struct EarlierCopy {
    std::string archiveName;  // empty: no earlier copy
    std::string folder;       // the archive folder
    std::string subfolder;    // the source's place in it; empty: the folder itself
    std::string place;        // the source's copy: folder, or its subfolder
};
EarlierCopy earlierCopyOf(const std::vector<EarlierArchive>& newestFirst,
                          const std::string& sourcePath, const std::string& subfolder);
