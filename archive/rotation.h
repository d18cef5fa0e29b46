// Rotation by count before the copy: removal of the oldest archive folders, the
// permanent mark, the permanent copies in SICHER, and the new archive folder.
#pragma once

#include <string>
#include <vector>

#include "archive/settings.h"
#include "fs/dirwalker.h"
#include "time/timestamp.h"

// Returns the path of the new archive folder, marked unfinished; empty when it could not
// be created (reported). An archive folder of a run that did not finish is said so, never
// copied into SICHER and never counts as carrying the permanent mark. The newest archive
// folder that holds files of a guarded source is not removed.
std::string rotateArchiveFolders(const ArchiveSettings& settings, const Timestamp& runTimestamp,
                                 DirWalker& walker,
                                 const std::vector<GuardedSource>& guarded = {});

// True when a folder's tree holds at least one file (the run's own work files aside).
bool treeHoldsFile(const std::string& folder);
