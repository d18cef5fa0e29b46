#include "archive/wholefolder.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "archive/foldertable.h"
#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"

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

bool isLinkOrNoFolder(const plat::FindData& found) {
    return (found.attributes & plat::kAttrReparsePoint) || !(found.attributes & plat::kAttrFolder);
}

}  // namespace

bool isWorkFolderName(const std::string& name) {
    return name.compare(0, std::strlen(kMakingPrefix), kMakingPrefix) == 0 ||
           name.compare(0, std::strlen(kRemovingPrefix), kRemovingPrefix) == 0;
}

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

bool declareWhole(const std::string& folder, const std::string& errorFilePath) {
    // What was written is on the disk before the mark goes: a power cut after that must not
    // leave files empty or short under their real names in a folder that looks whole.
    if (!plat::flushWritten(folder.c_str())) {
        const std::string line = formatText(
            "Archivordner %s ... FEHLER (Daten nicht sicher auf den Datentraeger geschrieben, "
            "bleibt als unvollstaendig markiert)\n",
            folder.c_str());
        failureLines(errorFilePath, line);
        return false;
    }
    std::string marker = joinPath(folder, kUnfinishedMarkerName);
    // The folder carries its source's times and permissions by now: the mark goes
    // without changing them, also where they forbid removing a file from it.
    plat::FindData before;
    const bool known = plat::findExact(folder.c_str(), before);
    if (!plat::removeFileEntry(marker.c_str()) && known) {
        plat::setAttributes(folder.c_str(), 0);
        plat::removeFileEntry(marker.c_str());
        plat::setAttributes(folder.c_str(),
                            before.attributes & ~(plat::kAttrFolder | plat::kAttrReparsePoint));
    }
    if (known) plat::setFileTimes(folder.c_str(), before.creationNs, before.lastAccessNs,
                                  before.lastWriteNs);
    return !isUnfinishedArchive(folder);
}

Made makeMarkedFolder(const std::string& parent, const std::string& name) {
    const std::string destination = joinPath(parent, name);
    plat::FindData found;
    if (plat::findExact(destination.c_str(), found)) return Made::Taken;
    std::string work;
    bool made = false;
    for (int attempt = 0; attempt < kWorkNameTries && !made; ++attempt) {
        work = joinPath(parent, workName(kMakingPrefix, name, attempt));
        plat::MakeResult r = plat::makeNewFolder(work.c_str());
        if (r == plat::MakeResult::Failed) return Made::Failed;
        made = r == plat::MakeResult::Made;
    }
    if (!made) return Made::Failed;
    plat::haltPoint("neu-angelegt");
    plat::MakeResult renamed = plat::MakeResult::Failed;
    if (markUnfinished(work)) {
        plat::haltPoint("neu-markiert");
        renamed = plat::renameNew(work.c_str(), destination.c_str());
        if (renamed == plat::MakeResult::Made) {
            plat::haltPoint("neu-benannt");
            return Made::Made;
        }
    }
    DirWalker walker;
    walker.removeTree(work);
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
                                   bool permanentMarkDue, const std::string& errorFilePath) {
    // An earlier run of the same second owns its folder (with or without the mark): this
    // run takes the next second. A clock that stands ends the run rather than sharing.
    for (int tries = 0; tries < 60; ++tries) {
        const std::string name = newArchiveName(runTimestamp, permanentMarkDue);
        const std::string path = joinPath(targetFolder, name);
        Made made = archiveNameTaken(targetFolder, runTimestamp)
                        ? Made::Taken
                        : makeMarkedFolder(targetFolder, name);
        if (made == Made::Made) {
            bothLines(errorFilePath, formatText("Archivordner %s neu erstellt\n", path.c_str()));
            return path;
        }
        if (made == Made::Failed || !waitForNextSecond(runTimestamp)) {
            failureLines(errorFilePath,
                      formatText(made == Made::Failed
                                     ? "Archivordner %s ... FEHLER (wurde nicht erstellt, "
                                       "Datensicherung abgebrochen)\n"
                                     : "Archivordner %s ... FEHLER (existiert bereits, "
                                       "Datensicherung abgebrochen)\n",
                                 path.c_str()));
            return std::string();
        }
    }
    failureLines(errorFilePath,
              formatText("Archivordner %s ... FEHLER (existiert bereits, Datensicherung "
                         "abgebrochen)\n",
                         joinPath(targetFolder, newArchiveName(runTimestamp, permanentMarkDue))
                             .c_str()));
    return std::string();
}

bool retentionFolderReady(const std::string& folder, const std::string& errorFilePath) {
    plat::FindData found;
    if (plat::findExact(folder.c_str(), found)) {
        if (!isLinkOrNoFolder(found)) return true;
        failureLines(errorFilePath, formatText("%s ... FEHLER (Verknuepfung oder kein Verzeichnis, "
                                               "wird nicht beschrieben)\n",
                                               folder.c_str()));
        return false;
    }
    makeFolderPath(folder);
    if (plat::findExact(folder.c_str(), found) && !isLinkOrNoFolder(found)) return true;
    failureLines(errorFilePath,
              formatText("%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n", folder.c_str()));
    return false;
}

KeptFolder prepareKeptFolder(const std::string& parent, const std::string& name,
                             const std::string& errorFilePath) {
    const std::string destination = joinPath(parent, name);
    for (int tries = 0; tries < 2; ++tries) {
        plat::FindData found;
        if (plat::findExact(destination.c_str(), found)) {
            if (isLinkOrNoFolder(found)) {
                failureLines(errorFilePath, formatText("%s ... FEHLER (Verknuepfung oder kein "
                                                       "Verzeichnis, wird nicht beschrieben)\n",
                                                       destination.c_str()));
                return KeptFolder::Refused;
            }
            if (markUnfinished(destination)) return KeptFolder::Existing;
            failureLines(errorFilePath, formatText("%s ... FEHLER (kann nicht als unvollstaendig "
                                                   "markiert werden)\n",
                                                   destination.c_str()));
            return KeptFolder::Failed;
        }
        Made made = makeMarkedFolder(parent, name);
        if (made == Made::Made) return KeptFolder::New;
        if (made == Made::Failed) break;
    }
    failureLines(errorFilePath,
              formatText("%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n",
                         destination.c_str()));
    return KeptFolder::Failed;
}

Removal removeArchiveFolder(DirWalker& walker, const std::string& folder) {
    const std::string parent = folderOf(folder);
    const std::string name = fileNameOf(folder);
    for (int attempt = 0; attempt < kWorkNameTries; ++attempt) {
        const std::string work = joinPath(parent, workName(kRemovingPrefix, name, attempt));
        plat::MakeResult r = plat::renameNew(folder.c_str(), work.c_str());
        if (r == plat::MakeResult::Taken) continue;
        if (r == plat::MakeResult::Failed) break;
        plat::haltPoint("weg-umbenannt");
        walker.removeTree(work);
        walker.reset();
        return folderExists(work) ? Removal::Stayed : Removal::Gone;
    }
    // A rename refused (a file held open in it): marked instead, and the mark goes last,
    // only once everything else went.
    if (!markUnfinished(folder)) return Removal::Refused;
    plat::haltPoint("weg-markiert");
    walker.removeTree(folder, kUnfinishedMarkerName);
    walker.reset();
    return folderExists(folder) ? Removal::Stayed : Removal::Gone;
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

void removeLeftover(DirWalker& walker, const std::string& folder,
                    const std::string& errorFilePath) {
    walker.removeTree(folder);
    walker.reset();
    if (!folderExists(folder)) {
        bothLines(errorFilePath,
                  formatText("Ordner %s geloescht (Rest einer abgebrochenen Datensicherung)\n",
                             folder.c_str()));
        return;
    }
    failureLines(errorFilePath, formatText("Ordner %s ... FEHLER (Rest einer abgebrochenen "
                                           "Datensicherung, konnte nicht geloescht werden)\n",
                                           folder.c_str()));
}
