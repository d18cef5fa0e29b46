#include "archive/rotation.h"

#include <algorithm>
#include <cstring>

#include "archive/classic.h"
#include "archive/foldertable.h"
#include "copy/filecopy.h"
#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"

namespace {

// Copies a marked archive folder into SICHER; true when every file arrived.
bool copyIntoPermanentSet(const ArchiveSettings& settings, const std::string& sourceFolder,
                          const std::string& upperName) {
    std::string permanentFolder = joinPath(settings.targetPath, "SICHER");
    makeFolderPath(permanentFolder);
    std::string destination = joinPath(permanentFolder, upperName);
    consoleLine("Archivordner %s wird dauerhaft gesichert\n", destination.c_str());
    int32_t failedBefore = runCounters.filesNotCopied;
    copyTree(sourceFolder, destination, settings.errorFilePath, settings.detailedLog, std::string(),
             keptCopyLinks(settings.hardLinks));
    return runCounters.filesNotCopied == failedBefore && folderExists(destination);
}

// One archive folder of the first listing.
struct Archive {
    std::string upper;   // as the rules compare it
    std::string folder;  // the path it is opened under
    bool unfinished = false;
};

// The newest archive folder holding files of a guarded source, a finished one before
// one whose run stopped: its copy of the source is the last there is.
const Archive* lastCopyOf(const std::vector<Archive>& newestFirst, const GuardedSource& source) {
    const Archive* stopped = nullptr;
    for (const Archive& a : newestFirst) {
        std::string place = source.subfolder.empty() ? a.folder : joinPath(a.folder, source.subfolder);
        if (!treeHoldsFile(place)) continue;
        if (!a.unfinished) return &a;
        if (stopped == nullptr) stopped = &a;
    }
    return stopped;
}

void reportRemoval(const ArchiveSettings& settings, const std::string& shown,
                   const std::string& folder) {
    if (!folderExists(folder)) {
        consoleLine("Archivordner %s geloescht\n", shown.c_str());
        errorFileLine(settings.errorFilePath, "Archivordner %s geloescht\n", shown.c_str());
        return;
    }
    failureLine("Archivordner %s ... FEHLER (konnte nicht geloescht werden)\n", shown.c_str());
    errorFileLine(settings.errorFilePath,
                  "Archivordner %s ... FEHLER (konnte nicht geloescht werden)\n", shown.c_str());
}

bool isDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

bool treeHoldsFile(const std::string& folder) {
    plat::FindData found;
    plat::FindHandle search = plat::findFirst(joinPath(folder, "*.*").c_str(), found);
    if (search == nullptr) return false;
    std::vector<std::string> subfolders;
    bool any = false;
    do {
        if (isDotName(found.name)) continue;
        if (found.attributes & plat::kAttrFolder) {
            // A link leads out of the tree.
            if (!(found.attributes & plat::kAttrReparsePoint)) subfolders.emplace_back(found.name);
        } else if (!isTemporaryName(found.name) &&
                   std::strcmp(found.name, kUnfinishedMarkerName) != 0) {
            any = true;
        }
    } while (!any && plat::findNext(search, found));
    plat::findClose(search);
    if (any) return true;
    for (const std::string& name : subfolders)
        if (treeHoldsFile(joinPath(folder, name))) return true;
    return false;
}

std::string rotateArchiveFolders(const ArchiveSettings& settings, const Timestamp& runTimestamp,
                                 DirWalker& walker, const std::vector<GuardedSource>& guarded) {
    const std::string& target = settings.targetPath;
    bool markDue = true;

    std::vector<Archive> archives;
    int32_t listed = listSubfolders(target);
    for (int32_t i = 0; i < listed; ++i) {
        std::string upper = upperNameAt(i);
        if (!isArchiveName(upper)) continue;
        Archive a{upper, joinPath(target, nameAt(i)), false};
        a.unfinished = isUnfinishedArchive(a.folder);
        if (a.unfinished) {
            // Its run was stopped: its files may be incomplete, and it is no backup to
            // keep for good.
            consoleLine("Archivordner %s ... unvollstaendig (Datensicherung wurde nicht beendet)\n",
                        a.folder.c_str());
            errorFileLine(settings.errorFilePath,
                          "Archivordner %s ... unvollstaendig (Datensicherung wurde nicht beendet)\n",
                          a.folder.c_str());
        } else if (carriesPermanentMark(upper)) {
            markDue = false;
        }
        archives.push_back(a);
    }
    const int32_t archiveCount = static_cast<int32_t>(archives.size());

    // A source that is missing in this run, or empty while an archive folder still holds
    // its files: the archive folders may hold the only copies of its files, so the
    // rotation removes nothing in this run and says why.
    bool holdRotation = false;
    if (archiveCount >= settings.archiveFolderLimit) {
        for (const std::string& reason : settings.holdReasons) {
            holdRotation = true;
            // The reason was made with formatText: its names are shown already.
            const std::string line = "Archivordner werden nicht geloescht (" + reason + ")\n";
            consoleText(line);
            errorFileBlock(settings.errorFilePath, line);
        }
    }
    if (archiveCount >= settings.archiveFolderLimit && !guarded.empty()) {
        std::vector<Archive> newestFirst = archives;
        std::sort(newestFirst.begin(), newestFirst.end(),
                  [](const Archive& a, const Archive& b) { return a.upper > b.upper; });
        for (const GuardedSource& source : guarded) {
            std::string line;
            if (source.missing) {
                line = formatText("Archivordner werden nicht geloescht (Quellpfad %s nicht "
                                  "gefunden)\n",
                                  source.sourcePath.c_str());
            } else if (const Archive* last = lastCopyOf(newestFirst, source)) {
                line = formatText("Archivordner werden nicht geloescht (Quellpfad %s ist leer, "
                                  "letzte Sicherung in %s)\n",
                                  source.sourcePath.c_str(), last->folder.c_str());
            } else {
                continue;
            }
            holdRotation = true;
            consoleText(line);
            errorFileBlock(settings.errorFilePath, line);
        }
    }

    if (archiveCount >= settings.archiveFolderLimit && !holdRotation) {
        int32_t removals = archiveCount - settings.archiveFolderLimit + 1;
        std::string bound;
        while (removals > 0) {
            std::string upper = nextArchiveName(bound);
            // Names that differ only in case (POSIX) share one upper-cased name; once the
            // picks run out there is nothing left to remove, and "ZZZZZ" is no archive.
            if (upper == kNoArchiveName) break;
            bound = upper;
            --removals;
            // Reports name the folder as picked (upper-cased); POSIX names are
            // case-sensitive, so there the folder is opened under its listed name.
            std::string shown = joinPath(target, upper);
            std::string folder = pickedFolderPath(target, upper);
            bool unfinished = isUnfinishedArchive(folder);
            bool keep = false;
            if (carriesPermanentMark(upper) && !unfinished) {
                markDue = true;
                if (settings.permanentCopies && !copyIntoPermanentSet(settings, folder, upper)) {
                    // Its only original must not go while the permanent copy is incomplete;
                    // the next run copies the rest and removes it then.
                    keep = true;
                }
            }
            if (keep) {
                failureLine("Archivordner %s ... FEHLER (dauerhafte Sicherung unvollstaendig, "
                            "wird nicht geloescht)\n",
                            shown.c_str());
                errorFileLine(settings.errorFilePath,
                              "Archivordner %s ... FEHLER (dauerhafte Sicherung unvollstaendig, "
                              "wird nicht geloescht)\n",
                              shown.c_str());
            } else {
                removeArchiveFolder(walker, folder);
                reportRemoval(settings, shown, folder);
            }
            walker.reset();
        }
    }
    releaseTable();

    if (markDue || settings.classicScheme) {
        int32_t count = listSubfolders(target);
        for (int32_t i = 0; i < count; ++i) {
            std::string upper = upperNameAt(i);
            if (!isArchiveName(upper)) continue;
            if (isUnfinishedArchive(joinPath(target, nameAt(i)))) continue;
            if (carriesPermanentMark(upper)) markDue = false;
            if (settings.classicScheme) collectArchiveDate(upper, nameAt(i));
        }
        releaseTable();
    }

    return createNewArchiveFolder(target, runTimestamp, markDue, settings.errorFilePath);
}
