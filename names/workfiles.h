// The names of what a run writes for itself into a target: files and folders that are
// never a user's data there. Every floor may read them; a source entry of such a name
// cannot be kept under it (isWorkFileName).
#pragma once

#include <string>

// A file under copy, in its destination folder, until its content, times and attributes
// are complete. Copies that run side by side each have their own: slot 0 writes
// kTemporaryName, slot k "~vaultix~kopie~k.tmp" (k below kTemporarySlots).
inline constexpr const char* kTemporaryName = "~vaultix~kopie~.tmp";
inline constexpr int kTemporarySlots = 17;
// Marks an archive folder whose run has not finished.
inline constexpr const char* kUnfinishedMarkerName = "~vaultix~unfertig~.txt";
// In the target: the file a run holds locked, so that only one run works on a target.
inline constexpr const char* kLockFileName = "~vaultix~sperre~.lck";
// At the top of an archive folder: one line per file, in the standard tools' form.
inline constexpr const char* kChecksumFileName = "~vaultix~pruefsummen~.sha256";
// The checksum file while it is written; it takes kChecksumFileName once complete.
inline constexpr const char* kChecksumWorkName = "~vaultix~pruefsummen~.tmp";
// At the top of an archive folder: the sources it holds, each with its place there.
inline constexpr const char* kSourcesFileName = "~vaultix~quellen~.txt";
// Work names of folders: an archive folder being made, one being removed.
inline constexpr const char* kMakingPrefix = "~vaultix~neu~";
inline constexpr const char* kRemovingPrefix = "~vaultix~weg~";

// The name of any slot's temporary.
bool isTemporaryName(const std::string& name);
// A file name the run writes for itself: a file of such a name cannot be kept under it.
bool isWorkFileName(const std::string& name);
// A folder under a work name: being made or being removed, never an archive folder.
bool isWorkFolderName(const std::string& name);
