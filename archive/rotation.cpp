#include "archive/rotation.h"

#include <algorithm>
#include <cstring>

#include "archive/classic.h"
#include "archive/foldertable.h"
#include "archive/sourcesfile.h"
#include "archive/wholefolder.h"
#include "copy/filecopy.h"
#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/platform.h"

namespace {

bool isDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Copies a marked archive folder into SICHER; true when every file arrived and the copy
// is declared whole.
bool copyIntoPermanentSet(const ArchiveSettings& settings, Report& report,
                          const std::string& sourceFolder, const std::string& upperName) {
    std::string permanentFolder = joinPath(settings.targetPath, "SICHER");
    std::string destination = joinPath(permanentFolder, upperName);
    Held top(plat::holdDestination(settings.targetPath.c_str()));
    Held permanent = retentionFolderIn(top.get(), settings.targetPath, "SICHER", report);
    if (!permanent) return false;
    report.consoleLine("Archivordner %s wird dauerhaft gesichert\n", destination.c_str());
    Held folder;
    KeptFolder kept =
        prepareKeptFolder(permanent.get(), permanentFolder, upperName, report, folder);
    if (kept == KeptFolder::Refused || kept == KeptFolder::Failed) return false;
    if (kept == KeptFolder::New) {
        // Made here to carry its mark first; reported as the tree copy reports a new folder.
        report.detailLines(formatText("%s ... Verzeichnis neu erstellt\n", destination.c_str()));
    }
    int32_t failedBefore = runCounters.filesNotCopied;
    // Into the folder prepared and marked, never again by its name.
    const TreeCopyResult copied =
        copyTree(sourceFolder, destination, report, OwnOutput(),
                 keptCopyLinks(settings.hardLinks), destination, keptCopyProof(), folder.get());
    if (runCounters.filesNotCopied != failedBefore || copied.targetFailed ||
        !stillNamedIn(permanent.get(), upperName, folder.get(), destination, report))
        return false;
    return declareWholeIn(folder.get(), destination, report);
}

// The newest archive folder holding files of a guarded source, a finished one before
// one whose run stopped: its copy of the source is the last there is.
const ArchiveEntry* lastCopyOf(const std::vector<ArchiveEntry>& oldestFirst,
                               const GuardedSource& source) {
    const ArchiveEntry* stopped = nullptr;
    for (auto a = oldestFirst.rbegin(); a != oldestFirst.rend(); ++a) {
        std::string place =
            source.subfolder.empty() ? a->folder : joinPath(a->folder, source.subfolder);
        if (!treeHoldsFile(place)) continue;
        if (!a->unfinished) return &*a;
        if (stopped == nullptr) stopped = &*a;
    }
    return stopped;
}

// A source that is missing in this run, or empty while an archive folder still holds its
// files: the archive folders may hold the only copies of its files. True (said why) when
// the rotation must remove nothing.
bool guardedSourcesHold(Report& report, const std::vector<ArchiveEntry>& archives,
                        const std::vector<GuardedSource>& guarded) {
    bool hold = false;
    for (const GuardedSource& source : guarded) {
        std::string line;
        if (source.missing) {
            line = formatText("Archivordner werden nicht geloescht (Quellpfad %s nicht "
                              "gefunden)\n",
                              source.sourcePath.c_str());
        } else if (const ArchiveEntry* last = lastCopyOf(archives, source)) {
            line = formatText("Archivordner werden nicht geloescht (Quellpfad %s ist leer, "
                              "letzte Sicherung in %s)\n",
                              source.sourcePath.c_str(), last->folder.c_str());
        } else {
            continue;
        }
        hold = true;
        report.bothLines(line);
    }
    return hold;
}

void reportRemoval(Report& report, const std::string& shown, Removal removal) {
    switch (removal) {
        case Removal::Gone:
            report.bothLines(formatText("Archivordner %s geloescht\n", shown.c_str()));
            break;
        case Removal::Stayed:
            report.failureLines(formatText("Archivordner %s ... FEHLER (konnte nicht geloescht "
                                           "werden)\n",
                                           shown.c_str()));
            break;
        case Removal::Refused:
            report.failureLines(formatText("Archivordner %s ... FEHLER (kann nicht als "
                                           "unvollstaendig markiert werden, wird nicht "
                                           "geloescht)\n",
                                           shown.c_str()));
            break;
    }
}

// Removes one archive folder of the rotation; a whole one that carries the permanent mark
// goes to SICHER first (with /S) and stays when that copy is incomplete. True when it
// carried the mark away (it was whole and marked).
bool removeOne(const ArchiveSettings& settings, Report& report, const ArchiveEntry& a,
               DirWalker& walker) {
    // Reports name the folder as picked (upper-cased); POSIX names are case-sensitive, so
    // there the folder is opened under its listed name.
    const std::string shown = joinPath(settings.targetPath, a.upper);
    const bool marked = carriesPermanentMark(a.upper) && !a.unfinished;
    // A copy into SICHER that a stopped run began is completed, also by a run without /S:
    // the original must not go while SICHER holds only a part of it.
    const bool copyDue =
        marked && (settings.permanentCopies ||
                   isUnfinishedArchive(joinPath(joinPath(settings.targetPath, "SICHER"), a.upper)));
    if (copyDue && !copyIntoPermanentSet(settings, report, a.opened, a.upper)) {
        // Its only original must not go while the permanent copy is incomplete; the next
        // run copies the rest and removes it then.
        report.failureLines(formatText("Archivordner %s ... FEHLER (dauerhafte Sicherung "
                                       "unvollstaendig, wird nicht geloescht)\n",
                                       shown.c_str()));
    } else {
        reportRemoval(report, shown, removeArchiveFolder(walker, a.opened));
    }
    walker.reset();
    return marked;
}

// The retention folders a stopped copy may have left work folders in.
constexpr const char* kRetentionFolders[] = {"SICHER", "WOCHEN", "MONATE", "JAHRE"};

std::vector<std::string> allLeftovers(const std::string& target) {
    std::vector<std::string> found = leftoverFolders(target);
    for (const char* name : kRetentionFolders) {
        const std::string folder = joinPath(target, name);
        plat::FindData entry;
        if (!plat::findExact(folder.c_str(), entry) || (entry.attributes & plat::kAttrReparsePoint))
            continue;
        for (std::string& left : leftoverFolders(folder)) found.push_back(std::move(left));
    }
    return found;
}

}  // namespace

// The folders on the way down are a stack of their own, for the depth a path can reach.
bool treeHoldsFile(const std::string& folder) {
    struct Level {
        std::string path;
        std::vector<std::string> subfolders;
        size_t next = 0;
    };
    std::vector<Level> levels;
    std::string next = folder;
    for (;;) {
        plat::FindData found;
        plat::FindHandle search = plat::findFirst(joinPath(next, "*.*").c_str(), found);
        if (search != nullptr) {
            Level level;
            bool any = false;
            do {
                if (isDotName(found.name)) continue;
                if (found.attributes & plat::kAttrFolder) {
                    // A link leads out of the tree.
                    if (!(found.attributes & plat::kAttrReparsePoint))
                        level.subfolders.emplace_back(found.name);
                } else if (!isWorkFileName(found.name)) {
                    any = true;
                }
            } while (!any && plat::findNext(search, found));
            plat::findClose(search);
            if (any) return true;
            level.path = std::move(next);
            levels.push_back(std::move(level));
        }
        // The next subfolder not yet looked into, from the deepest level that has one.
        while (!levels.empty() && levels.back().next == levels.back().subfolders.size())
            levels.pop_back();
        if (levels.empty()) return false;
        Level& level = levels.back();
        next = joinPath(level.path, level.subfolders[level.next++]);
    }
}

Rotation rotateArchiveFolders(const ArchiveSettings& settings, Report& report,
                              Timestamp& runTimestamp, DirWalker& walker,
                              const std::vector<GuardedSource>& guarded) {
    const std::string& target = settings.targetPath;
    Rotation result;

    // First listing: whole, unfinished and future-dated archive folders, oldest first.
    std::vector<ArchiveEntry> archives = listArchiveFolders(target, settings.latestArchiveDate);
    sortOldestFirst(archives);
    std::vector<ArchiveEntry> known, whole, unfinished;
    bool markDue = true;
    for (const ArchiveEntry& a : archives) {
        if (a.future) {
            report.failureLines(formatText("Archivordner %s ... FEHLER (Datum liegt in der "
                                           "Zukunft, wird nicht beruecksichtigt)\n",
                                           a.folder.c_str()));
            continue;
        }
        if (!a.unfinished && ofOtherSources(a.folder, settings.sourcePaths, &report)) continue;
        known.push_back(a);
        if (a.unfinished) {
            // Its run was stopped: its files may be incomplete, and it is no backup to
            // keep for good.
            report.bothLines(formatText("Archivordner %s ... unvollstaendig (Datensicherung "
                                        "wurde nicht beendet)\n",
                                        a.folder.c_str()));
            unfinished.push_back(a);
        } else {
            whole.push_back(a);
            if (carriesPermanentMark(a.upper)) markDue = false;
        }
    }

    // What goes: every unfinished folder, then the oldest whole ones beyond the limit.
    // The newest whole one waits until the new folder is whole.
    std::vector<ArchiveEntry> removals = unfinished;
    const int32_t wholeCount = static_cast<int32_t>(whole.size());
    if (wholeCount >= settings.archiveFolderLimit) {
        int32_t n = wholeCount - settings.archiveFolderLimit + 1;
        if (n >= wholeCount) {
            n = wholeCount - 1;
            result.deferredUpper = whole.back().upper;
            result.deferredFolder = whole.back().folder;
            result.deferredOpened = whole.back().opened;
        }
        removals.insert(removals.end(), whole.begin(), whole.begin() + n);
    }
    std::vector<std::string> leftovers = allLeftovers(target);

    bool hold = false;
    if (!removals.empty() || !result.deferredFolder.empty() || !leftovers.empty()) {
        // The run met something it does not fully understand: it keeps everything.
        for (const std::string& reason : settings.holdReasons) {
            hold = true;
            // The reason was made with formatText: its names are shown already.
            report.bothLines("Archivordner werden nicht geloescht (" + reason + ")\n");
        }
        if (guardedSourcesHold(report, known, guarded)) hold = true;
    }
    // A folder that holds a source or the error file is never removed: nothing else goes
    // in its place, and nothing else goes in this run.
    std::vector<std::string> usedPaths = settings.sourcePaths;
    if (report.hasErrorFile()) usedPaths.push_back(report.errorFilePath());
    const FoldersInUse inUse(usedPaths);
    std::vector<std::string> candidates = leftovers;
    for (const ArchiveEntry& a : removals) candidates.push_back(a.folder);
    if (!result.deferredFolder.empty()) candidates.push_back(result.deferredFolder);
    for (const std::string& folder : candidates) {
        if (!inUse.holds(folder)) continue;
        report.failureLines(formatText("Ordner %s ... FEHLER (enthaelt einen Quellpfad oder die "
                                       "Fehlerdatei, es wird nichts geloescht)\n",
                                       folder.c_str()));
        hold = true;
    }
    if (hold) {
        removals.clear();
        leftovers.clear();
        result.deferredFolder.clear();
        result.deferredUpper.clear();
    }

    for (const std::string& folder : leftovers)
        removeLeftover(walker, folder, report);
    for (const ArchiveEntry& a : removals)
        if (removeOne(settings, report, a, walker)) markDue = true;
    if (!result.deferredFolder.empty() && carriesPermanentMark(result.deferredUpper))
        markDue = true;

    // Second listing: what remains decides the mark, and feeds the classic scheme. The
    // folder whose removal waits counts as gone.
    if (markDue || settings.classicScheme) {
        for (const ArchiveEntry& a : listArchiveFolders(target, settings.latestArchiveDate)) {
            if (a.future || a.unfinished || a.folder == result.deferredFolder ||
                ofOtherSources(a.folder, settings.sourcePaths, nullptr))
                continue;
            if (carriesPermanentMark(a.upper)) markDue = false;
            if (settings.classicScheme) collectArchiveDate(a.upper, fileNameOf(a.folder), report);
        }
    }

    result.newFolderPath =
        createNewArchiveFolder(target, runTimestamp, markDue, report, result.newFolder);
    return result;
}

void finishRotation(const ArchiveSettings& settings, Report& report, const Rotation& rotation,
                    DirWalker& walker) {
    if (rotation.deferredFolder.empty()) return;
    // The copy into SICHER is no part of this run's summary.
    const RunCounters counted = runCounters;
    ArchiveEntry a;
    a.upper = rotation.deferredUpper;
    a.folder = rotation.deferredFolder;
    a.opened = rotation.deferredOpened;
    removeOne(settings, report, a, walker);
    runCounters = counted;
}
