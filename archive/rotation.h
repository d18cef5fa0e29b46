// Rotation by count before the copy: removal of the oldest archive folders, the
// permanent mark, the permanent copies in SICHER, and the new archive folder.
#pragma once

#include <string>
#include <vector>

#include "archive/settings.h"
#include "archive/wholefolder.h"
#include "fs/dirwalker.h"
#include "time/timestamp.h"

class Report;

// What the rotation leaves for after the copy.
struct Rotation {
    std::string newFolderPath;  // marked unfinished; empty when it could not be created
    Held newFolder;             // that folder, held since it was made
    // The newest whole archive folder, when the limit asks for its removal: it goes only
    // once the new one is whole (a run that stops must not leave no backup at all).
    std::string deferredUpper;
    std::string deferredFolder;  // as listed
    std::string deferredOpened;  // as it is removed
};

// Only archive folders of the exact name form count; unfinished ones (their run was
// stopped) never count toward the limit and are removed before any whole one; one dated
// in the future is named and left alone. Nothing is removed while a guarded source may
// have its only copies in the archive folders, nor when a folder to be removed holds a
// source or the report's error file. A name taken moves runTimestamp to the next second.
Rotation rotateArchiveFolders(const ArchiveSettings& settings, Report& report,
                              Timestamp& runTimestamp, DirWalker& walker,
                              const std::vector<GuardedSource>& guarded = {});

// Once the new archive folder is whole: the removal the rotation deferred.
void finishRotation(const ArchiveSettings& settings, Report& report, const Rotation& rotation,
                    DirWalker& walker);

// True when a folder's tree holds at least one file (the run's own work files aside).
bool treeHoldsFile(const std::string& folder);
