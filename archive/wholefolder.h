// An archive name means a whole backup. A folder gets its archive name (in the target, or
// in SICHER, WOCHEN, MONATE, JAHRE) only together with its unfinished mark: it is made
// under a work name, private to the run's user, marked, and then renamed. A folder under
// removal leaves the archive names (or is marked) before anything in it goes. A later run
// removes what a stopped one left under a work name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fs/dirwalker.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "time/timestamp.h"

class Report;

// A folder held by the run, released when the holder goes.
struct HeldRelease {
    void operator()(plat::HeldFolder folder) const { plat::releaseFolder(folder); }
};
using Held = std::unique_ptr<plat::HeldFolderState, HeldRelease>;

// The unfinished mark: an entry of its name in the folder, whatever it is.
bool isUnfinishedArchive(const std::string& folder);
// Gives the folder its mark, created new and never through a link (also in a folder its
// owner made read-only); true when the folder is marked afterwards.
bool markUnfinished(const std::string& folder);
bool markUnfinishedIn(plat::HeldFolder folder);
// The one place where a folder's data is declared whole: what the run wrote is put on
// stable storage first (a failure there is reported, and the folder stays marked), then
// its mark goes, its times and attributes staying as they are. The folder is the one the
// run made and holds, never whatever stands under its name by then; shown: its path for
// the report. True when the mark is gone.
bool declareWholeIn(plat::HeldFolder folder, const std::string& shown, Report& report);

// The held folder still stands under its name in parent: nobody moved it aside while the
// run filled it (another account may move entries in a target open to it). False (reported
// with shown, its path) where something else stands there now: the folder then stays
// marked, and nothing that relies on it being whole may follow.
bool stillNamedIn(plat::HeldFolder parent, const std::string& name, plat::HeldFolder folder,
                  const std::string& shown, Report& report);

enum class Made { Made, Taken, Failed };
// Makes the folder `name` in `parent` under a work name, private to the run's user,
// marked unfinished, then renamed to `name`. Taken: an entry of that name exists and
// nothing was left behind. made, where given: the new folder, held under its final name.
Made makeMarkedFolder(const std::string& parent, const std::string& name, Held* made = nullptr);
// The same within a held folder: the work folder, its mark and the rename are all named
// relative to it.
Made makeMarkedFolderIn(plat::HeldFolder parent, const std::string& name, Held* made = nullptr);

// An archive folder the run is about to create: made as makeMarkedFolder makes it; a name
// taken moves the run to the next second (runTimestamp). Reports the new folder with its
// final name; empty when it could not be made (reported). folder: the new folder, held
// from its making, so that the copy into it and its declaration as whole never go through
// an entry another account lays under its name (the target may be open to others).
std::string createNewArchiveFolder(const std::string& targetFolder, Timestamp& runTimestamp,
                                   bool permanentMarkDue, Report& report, Held& folder);
// The run's next second once the clock has reached it; false when the clock stands.
bool waitForNextSecond(Timestamp& runTimestamp);

// SICHER, WOCHEN, MONATE or JAHRE in the target, entered from the target's held folder
// and made when missing. Empty (reported) when it is a link or junction, which is never
// written into, or cannot be made.
Held retentionFolderIn(plat::HeldFolder target, const std::string& targetPath, const char* name,
                       Report& report);

// The destination of a kept copy, marked before anything goes into it.
enum class KeptFolder {
    New,       // made as makeMarkedFolder makes it
    Existing,  // the rest of an earlier copy, marked now
    Refused,   // a link or junction, or no folder: never written into (reported)
    Failed,    // cannot be made or marked (reported)
};
// parent held, parentPath its path for the report; kept: the copy's folder, held, with New
// and Existing (the mark and the declaration of the copy as whole go through it).
KeptFolder prepareKeptFolder(plat::HeldFolder parent, const std::string& parentPath,
                             const std::string& name, Report& report, Held& kept);

enum class Removal {
    Gone,
    Stayed,   // something in it stayed; it no longer looks like a whole backup
    Refused,  // it could neither be renamed nor marked: nothing in it was touched
};
// Removes an archive folder or a kept copy: renamed to a work name (or, where a rename is
// refused, marked unfinished) before anything in it goes.
Removal removeArchiveFolder(DirWalker& walker, const std::string& folder);
// The same for the folder `name` within a held folder (a kept copy in WOCHEN, MONATE,
// JAHRE): renamed, marked and removed relative to it, never through a link.
Removal removeArchiveFolderIn(DirWalker& walker, plat::HeldFolder parent,
                              const std::string& parentPath, const std::string& name);

// The folders that hold a source or the error file: a removal must never take them.
class FoldersInUse {
public:
    explicit FoldersInUse(const std::vector<std::string>& paths);
    bool holds(const std::string& folder) const;

private:
    std::vector<plat::FileId> ids_;
};

// What stopped runs left under work names directly in `folder`.
std::vector<std::string> leftoverFolders(const std::string& folder);
// Removes one such leftover, with a line.
void removeLeftover(DirWalker& walker, const std::string& folder, Report& report);
