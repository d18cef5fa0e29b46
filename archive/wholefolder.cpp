#include "archive/wholefolder.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "archive/foldertable.h"
#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"

namespace {

constexpr char kMarkText[] = "Diese Datensicherung wurde noch nicht beendet oder abgebrochen.\n";

// A work name that is taken (the rest of a stopped run that could not be removed, or
// somebody else's entry) is never used: the next one is tried.
constexpr int kWorkNameTries = 10;
std::string workName(const char* prefix, const std::string& name, int attempt) {
    std::string work = prefix;
    work += name;
    if (attempt > 0) {
        work += '~';
        work += std::to_string(attempt + 1);
    }
    return work;
}

bool sameSecond(const Timestamp& a, const Timestamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

}  // namespace

bool isUnfinishedArchive(const std::string& folder) {
    plat::FindData found;
    return plat::findExact(joinPath(folder, kUnfinishedMarkerName).c_str(), found);
}

bool markUnfinished(const std::string& folder) {
    const std::string mark = joinPath(folder, kUnfinishedMarkerName);
    // An entry of that name already marks the folder; it is never written through.
    const size_t length = sizeof kMarkText - 1;
    if (plat::createNewFile(mark.c_str(), kMarkText, length) != plat::MakeResult::Failed)
        return isUnfinishedArchive(folder);
    // A folder its owner made read-only is opened for the mark: the folder is on its way
    // out or is being filled, and takes its attributes again at its end.
    plat::setAttributes(folder.c_str(), 0);
    plat::createNewFile(mark.c_str(), kMarkText, length);
    return isUnfinishedArchive(folder);
}

bool markUnfinishedIn(plat::HeldFolder folder) {
    plat::FindData found;
    const size_t length = sizeof kMarkText - 1;
    if (plat::createNewFileIn(folder, kUnfinishedMarkerName, kMarkText, length) ==
        plat::MakeResult::Failed) {
        // As markUnfinished: a folder its owner made read-only is opened for the mark.
        plat::setHeldAttributes(folder, 0);
        plat::createNewFileIn(folder, kUnfinishedMarkerName, kMarkText, length);
    }
    return plat::findExactIn(folder, kUnfinishedMarkerName, found);
}

namespace {

void notFlushed(const std::string& shown, Report& report) {
    report.failureLines(formatText("Archivordner %s ... FEHLER (Daten nicht sicher auf den "
                                   "Datentraeger geschrieben, bleibt als unvollstaendig "
                                   "markiert)\n",
                                   shown.c_str()));
}

}  // namespace

bool declareWholeIn(plat::HeldFolder folder, const std::string& shown, Report& report) {
    // What was written is on the disk before the mark goes: a power cut after that must not
    // leave files empty or short under their real names in a folder that looks whole.
    if (!plat::flushWrittenIn(folder)) {
        notFlushed(shown, report);
        return false;
    }
    // The folder carries its source's times and permissions by now: the mark goes
    // without changing them, also where they forbid removing a file from it.
    plat::FindData before;
    const bool known = plat::describeHeld(folder, before);
    if (!plat::removeFileEntryIn(folder, kUnfinishedMarkerName) && known) {
        plat::setHeldAttributes(folder, 0);
        plat::removeFileEntryIn(folder, kUnfinishedMarkerName);
        plat::setHeldAttributes(folder,
                                before.attributes & ~(plat::kAttrFolder | plat::kAttrReparsePoint));
    }
    if (known)
        plat::setHeldTimes(folder, before.creationNs, before.lastAccessNs, before.lastWriteNs);
    plat::FindData mark;
    return !plat::findExactIn(folder, kUnfinishedMarkerName, mark);
}

namespace {

// The hold of a folder taken before its rename, and one taken after it, reach one folder.
// Windows holds a folder by its path, which the rename has left: nothing to compare there.
bool sameFolder(plat::HeldFolder before, plat::HeldFolder after) {
    plat::FindData da, db;
    plat::FileId ia, ib;
    if (!plat::describeHeld(before, da) || !plat::listedIdentity(da, ia)) return true;
    return plat::describeHeld(after, db) && plat::listedIdentity(db, ib) && ia == ib;
}

}  // namespace

bool stillNamedIn(plat::HeldFolder parent, const std::string& name, plat::HeldFolder folder,
                  const std::string& shown, Report& report) {
    Held named(plat::holdFolderIn(parent, name.c_str()));
    if (named && sameFolder(folder, named.get())) return true;
    report.failureLines(formatText("%s ... FEHLER (wurde waehrend der Datensicherung "
                                   "verschoben oder ersetzt, bleibt als unvollstaendig "
                                   "markiert)\n",
                                   shown.c_str()));
    return false;
}

Made makeMarkedFolder(const std::string& parent, const std::string& name, Held* made) {
    // The target as a person named it; everything below it is named relative to it.
    Held held(plat::holdDestination(parent.c_str()));
    if (!held) return Made::Failed;
    return makeMarkedFolderIn(held.get(), name, made);
}

Made makeMarkedFolderIn(plat::HeldFolder parent, const std::string& name, Held* made) {
    plat::FindData found;
    if (plat::findExactIn(parent, name.c_str(), found)) return Made::Taken;
    std::string work;
    bool workMade = false;
    for (int attempt = 0; attempt < kWorkNameTries && !workMade; ++attempt) {
        work = workName(kMakingPrefix, name, attempt);
        plat::MakeResult r = plat::makeNewFolderIn(parent, work.c_str());
        if (r == plat::MakeResult::Failed) return Made::Failed;
        workMade = r == plat::MakeResult::Made;
    }
    if (!workMade) return Made::Failed;
    plat::haltPoint("neu-angelegt");
    plat::MakeResult renamed = plat::MakeResult::Failed;
    plat::EnterResult entered;
    // Entered, never followed: a link laid under the work name gets no mark.
    Held folder(plat::enterFolder(parent, work.c_str(), false, entered));
    if (folder && markUnfinishedIn(folder.get())) {
        plat::haltPoint("neu-markiert");
        renamed = plat::renameNewIn(parent, work.c_str(), name.c_str());
        if (renamed == plat::MakeResult::Made) {
            plat::haltPoint("neu-benannt");
            if (made == nullptr) return Made::Made;
            // Held under its final name, and only where that is still the folder just made:
            // the parent may be open to others, who can move entries in it.
            Held named(plat::enterFolder(parent, name.c_str(), false, entered));
            if (named && sameFolder(folder.get(), named.get())) {
                *made = std::move(named);
                return Made::Made;
            }
            return Made::Failed;
        }
    }
    DirWalker walker;
    walker.removeTreeIn(parent, work, work);
    return renamed == plat::MakeResult::Taken ? Made::Taken : Made::Failed;
}

bool waitForNextSecond(Timestamp& runTimestamp) {
    Timestamp now = runTimestamp;
    for (int wait = 0; wait < 40 && sameSecond(now, runTimestamp); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = currentTimestamp();
    }
    if (sameSecond(now, runTimestamp)) return false;
    runTimestamp = now;
    return true;
}

std::string createNewArchiveFolder(const std::string& targetFolder, Timestamp& runTimestamp,
                                   bool permanentMarkDue, Report& report, Held& folder) {
    // An earlier run of the same second owns its folder (with or without the mark): this
    // run takes the next second. A clock that stands ends the run rather than sharing.
    for (int tries = 0; tries < 60; ++tries) {
        const std::string name = newArchiveName(runTimestamp, permanentMarkDue);
        const std::string path = joinPath(targetFolder, name);
        Made made = archiveNameTaken(targetFolder, runTimestamp)
                        ? Made::Taken
                        : makeMarkedFolder(targetFolder, name, &folder);
        if (made == Made::Made) {
            report.bothLines(formatText("Archivordner %s neu erstellt\n", path.c_str()));
            return path;
        }
        if (made == Made::Failed || !waitForNextSecond(runTimestamp)) {
            report.failureLines(formatText(made == Made::Failed
                                               ? "Archivordner %s ... FEHLER (wurde nicht "
                                                 "erstellt, Datensicherung abgebrochen)\n"
                                               : "Archivordner %s ... FEHLER (existiert bereits, "
                                                 "Datensicherung abgebrochen)\n",
                                           path.c_str()));
            return std::string();
        }
    }
    report.failureLines(
        formatText("Archivordner %s ... FEHLER (existiert bereits, Datensicherung "
                   "abgebrochen)\n",
                   joinPath(targetFolder, newArchiveName(runTimestamp, permanentMarkDue)).c_str()));
    return std::string();
}

namespace {

void refusedLink(const std::string& path, Report& report) {
    report.failureLines(formatText("%s ... FEHLER (Verknuepfung oder kein Verzeichnis, "
                                   "wird nicht beschrieben)\n",
                                   path.c_str()));
}

void notMade(const std::string& path, Report& report) {
    report.failureLines(
        formatText("%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n", path.c_str()));
}

}  // namespace

Held retentionFolderIn(plat::HeldFolder target, const std::string& targetPath, const char* name,
                       Report& report) {
    const std::string path = joinPath(targetPath, name);
    plat::EnterResult result = plat::EnterResult::Failed;
    Held folder(plat::enterFolder(target, name, true, result));
    if (!folder) {
        if (result == plat::EnterResult::Link) refusedLink(path, report);
        else notMade(path, report);
    }
    return folder;
}

KeptFolder prepareKeptFolder(plat::HeldFolder parent, const std::string& parentPath,
                             const std::string& name, Report& report, Held& kept) {
    const std::string destination = joinPath(parentPath, name);
    kept.reset();
    for (int tries = 0; tries < 2; ++tries) {
        Made made = Made::Taken;
        plat::FindData found;
        if (!plat::findExactIn(parent, name.c_str(), found)) {
            made = makeMarkedFolderIn(parent, name);
            if (made == Made::Failed) break;
        }
        // Entered once, never through a link: the copy's mark and its declaration as
        // whole go through this folder, whatever is laid under its name later.
        plat::EnterResult result = plat::EnterResult::Failed;
        kept.reset(plat::enterFolder(parent, name.c_str(), false, result));
        if (result == plat::EnterResult::Missing) continue;
        if (!kept) {
            if (result == plat::EnterResult::Link) {
                refusedLink(destination, report);
                return KeptFolder::Refused;
            }
            break;
        }
        // A folder just made carries its mark already; one laid in its place gets it now.
        if (markUnfinishedIn(kept.get()))
            return made == Made::Made ? KeptFolder::New : KeptFolder::Existing;
        kept.reset();
        report.failureLines(formatText("%s ... FEHLER (kann nicht als unvollstaendig "
                                       "markiert werden)\n",
                                       destination.c_str()));
        return KeptFolder::Failed;
    }
    kept.reset();
    notMade(destination, report);
    return KeptFolder::Failed;
}

Removal removeArchiveFolder(DirWalker& walker, const std::string& folder) {
    const std::string parent = folderOf(folder);
    Held held(plat::holdDestination(parent.c_str()));
    if (!held) return Removal::Refused;
    return removeArchiveFolderIn(walker, held.get(), parent, fileNameOf(folder));
}

Removal removeArchiveFolderIn(DirWalker& walker, plat::HeldFolder parent,
                              const std::string& parentPath, const std::string& name) {
    plat::FindData found;
    for (int attempt = 0; attempt < kWorkNameTries; ++attempt) {
        const std::string work = workName(kRemovingPrefix, name, attempt);
        plat::MakeResult r = plat::renameNewIn(parent, name.c_str(), work.c_str());
        if (r == plat::MakeResult::Taken) continue;
        if (r == plat::MakeResult::Failed) break;
        plat::haltPoint("weg-umbenannt");
        walker.removeTreeIn(parent, work, joinPath(parentPath, work));
        walker.reset();
        return plat::findExactIn(parent, work.c_str(), found) ? Removal::Stayed : Removal::Gone;
    }
    // A rename refused (a file held open in it): marked instead, and the mark goes last,
    // only once everything else went.
    plat::EnterResult entered;
    Held folder(plat::enterFolder(parent, name.c_str(), false, entered));
    if (!folder || !markUnfinishedIn(folder.get())) return Removal::Refused;
    folder.reset();
    plat::haltPoint("weg-markiert");
    walker.removeTreeIn(parent, name, joinPath(parentPath, name), kUnfinishedMarkerName);
    walker.reset();
    return plat::findExactIn(parent, name.c_str(), found) ? Removal::Stayed : Removal::Gone;
}

FoldersInUse::FoldersInUse(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!plat::kIsWindows) {
            // ".." of a folder reached through a link is the parent of where it leads: the
            // chain finds the folders that really hold the path, however it is named.
            std::string p = path;
            plat::FileId id, last;
            for (bool first = true; p.size() <= kMaxPathText && plat::fileIdentity(p.c_str(), id);
                 first = false) {
                if (!first && id == last) break;  // the root is its own parent
                ids_.push_back(id);
                last = id;
                p += "/..";
            }
        }
        std::string p = path;
        while (!p.empty()) {
            plat::FileId id;
            if (plat::fileIdentity(p.c_str(), id)) ids_.push_back(id);
            size_t cut = p.find_last_of(plat::kIsWindows ? "\\/" : "/");
            if (cut == std::string::npos) {
                // A relative path lies in the current folder.
                if (plat::fileIdentity(".", id)) ids_.push_back(id);
                break;
            }
            if (cut == 0) p = p.substr(0, 1);
            else if (cut == 2 && p[1] == ':') p = p.substr(0, 3);
            else p = p.substr(0, cut);
            if (p.size() <= 3 && (p.size() == 1 || p[1] == ':')) {
                if (plat::fileIdentity(p.c_str(), id)) ids_.push_back(id);
                break;
            }
        }
    }
}

bool FoldersInUse::holds(const std::string& folder) const {
    plat::FileId id;
    if (!plat::fileIdentity(folder.c_str(), id)) return false;
    for (const plat::FileId& known : ids_)
        if (known == id) return true;
    return false;
}

std::vector<std::string> leftoverFolders(const std::string& folder) {
    std::vector<std::string> found;
    plat::FindData entry;
    plat::FindHandle search = plat::findFirst(joinPath(folder, "*.*").c_str(), entry);
    if (search == nullptr) return found;
    do {
        // A link of such a name is somebody else's: left alone.
        const bool realFolder = (entry.attributes & plat::kAttrFolder) &&
                                !(entry.attributes & plat::kAttrReparsePoint);
        if (realFolder && isWorkFolderName(entry.name))
            found.push_back(joinPath(folder, entry.name));
    } while (plat::findNext(search, entry));
    plat::findClose(search);
    return found;
}

void removeLeftover(DirWalker& walker, const std::string& folder, Report& report) {
    walker.removeTree(folder);
    walker.reset();
    if (!folderExists(folder)) {
        report.bothLines(
            formatText("Ordner %s geloescht (Rest einer abgebrochenen Datensicherung)\n",
                       folder.c_str()));
        return;
    }
    report.failureLines(formatText("Ordner %s ... FEHLER (Rest einer abgebrochenen "
                                   "Datensicherung, konnte nicht geloescht werden)\n",
                                   folder.c_str()));
}
