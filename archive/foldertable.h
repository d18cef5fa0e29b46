// The process-wide table of the subfolder names of one folder, and the archive-folder
// names: recognition, the permanent mark, the oldest pick and the new folder.
#pragma once

#include <cstdint>
#include <string>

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

bool isArchiveName(const std::string& upperName);
bool carriesPermanentMark(const std::string& upperName);

// The smallest upper-cased archive name above the bound, or "ZZZZZ".
std::string nextArchiveName(const std::string& lowerBound);
// The name the listing delivered for an upper-cased name (POSIX names are
// case-sensitive); the upper-cased name itself when none matches.
std::string listedNameOf(const std::string& upperName);
// The path under which a picked archive folder is opened: folder and upper-cased name
// on Windows, folder and the listed name on POSIX.
std::string pickedFolderPath(const std::string& folder, const std::string& upperName);

// The new archive folder's name for a run timestamp.
std::string newArchiveName(const Timestamp& runTimestamp, bool permanentMarkDue);
// True when an archive folder of that second, with or without the mark, is there.
bool archiveNameTaken(const std::string& targetFolder, const Timestamp& runTimestamp);

// Creates the new archive folder with its unfinished mark and reports it. Empty when the
// folder cannot be created or marked (reported): nothing can be backed up into it.
std::string createNewArchiveFolder(const std::string& targetFolder, const Timestamp& runTimestamp,
                                   bool permanentMarkDue, const std::string& errorFilePath);

// The unfinished mark of an archive folder: set while its run copies into it.
bool isUnfinishedArchive(const std::string& folder);
bool markUnfinished(const std::string& folder);
// true when the mark is gone.
bool markFinished(const std::string& folder);
// Removes an archive folder (or a kept copy of one). It is marked unfinished first and
// the mark goes last: a removal stopped or failing part-way leaves no folder that looks
// like a whole backup.
void removeArchiveFolder(DirWalker& walker, const std::string& folder);
