// The archive folder a run with hard links takes its unchanged files from.
#pragma once

#include <string>

#include "time/timestamp.h"

// The newest whole archive folder under the target by the date and time in its name,
// other than the run's own (ownFolderName) and not dated after latestDate; only names
// the run gives its folders count ("ARCHIV_YYYYMMDD_hhmmss", with or without "_S").
// Empty when there is none. Lists the target through the folder name table and releases
// it.
std::string previousArchiveFolder(const std::string& targetFolder, const std::string& ownFolderName,
                                  const Timestamp& latestDate);
