// The process-wide table of the subfolder names of one folder, and the archive-folder
// names: recognition, the permanent mark, the oldest pick and the new folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fs/dirwalker.h"
#include "fs/paths.h"
#include "time/timestamp.h"

inline constexpr const char* kArchivePrefix = "ARCHIV_";
inline constexpr const char* kNoArchiveName = "ZZZZZ";

int32_t listSubfolders(const std::string& folderPath);
int32_t tableCount();
const std::string& nameAt(int32_t index);
std::string upperNameAt(int32_t index);
void releaseTable();

// The exact form the run gives its archive folders, upper-cased: "ARCHIV_" + a valid date
// "YYYYMMDD" + "_" + a valid time "hhmmss", optionally "_S". Any other folder (a user's
// "ARCHIV_Fotos") is no archive folder: never counted, never removed.
bool isArchiveName(const std::string& upperName);
// The date and time an archive name carries; the empty Timestamp for other names.
Timestamp archiveNameDate(const std::string& upperName);
// Dated later than the latest date a backup can have (a run under a clock set wrong, a
// restored machine): no backup to count, remove or build on. The empty latestDate sets
// no bound.
bool isFutureArchive(const std::string& upperName, const Timestamp& latestDate);
// The latest date a backup of a run at runTimestamp may carry: one day later.
Timestamp latestArchiveDate(const Timestamp& runTimestamp);
bool carriesPermanentMark(const std::string& upperName);

// The folders the run itself keeps in its target: archive folders of the exact form, the
// kept copies' folders and the work folders of archive folders being made or removed. A
// user's folder that only begins like an archive folder ("ARCHIV_Fotos") is none.
bool isOwnFolderName(const std::string& name);

// The smallest upper-cased archive name above the bound, or "ZZZZZ".
std::string nextArchiveName(const std::string& lowerBound);
// The name the listing delivered for an upper-cased name (POSIX names are
// case-sensitive); the upper-cased name itself when none matches.
std::string listedNameOf(const std::string& upperName);
// The path under which a picked archive folder is opened: folder and upper-cased name
// on Windows, folder and the listed name on POSIX.
std::string pickedFolderPath(const std::string& folder, const std::string& upperName);

// One archive folder directly in a folder, as a listing found it.
struct ArchiveEntry {
    std::string upper;   // as the rules compare it
    std::string folder;  // its path under the name the listing delivered
    std::string opened;  // the path it is copied and removed under (see pickedFolderPath)
    bool unfinished = false;
    bool future = false;
};
// The archive folders directly in `folder`, in listing order; links are none. Uses the
// table and releases it.
std::vector<ArchiveEntry> listArchiveFolders(const std::string& folder,
                                             const Timestamp& latestDate);
// Byte order of the upper-cased names, which is the order of their dates; equal names
// (POSIX: two cases of one name) keep their listing order.
void sortOldestFirst(std::vector<ArchiveEntry>& archives);

// The new archive folder's name for a run timestamp.
std::string newArchiveName(const Timestamp& runTimestamp, bool permanentMarkDue);
// True when an archive folder of that second, with or without the mark, is there.
bool archiveNameTaken(const std::string& targetFolder, const Timestamp& runTimestamp);
