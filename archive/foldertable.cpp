#include "archive/foldertable.h"

#include <cstring>
#include <vector>

#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"

namespace {
std::vector<std::string> table;
const std::string kEmpty;

bool isDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}
}  // namespace

int32_t listSubfolders(const std::string& folderPath) {
    table.clear();
    std::string pattern = joinPath(folderPath, "*.*");
    plat::FindData found;
    plat::FindHandle probe = plat::findFirst(pattern.c_str(), found);
    if (probe) {
        plat::findClose(probe);
    } else {
        reconnectForPath(upperAscii(pattern));
    }
    plat::FindHandle search = plat::findFirst(pattern.c_str(), found);
    if (!search) return 0;
    do {
        if ((found.attributes & plat::kAttrFolder) && !isDotEntry(found.name))
            table.emplace_back(found.name);
    } while (plat::findNext(search, found));
    plat::findClose(search);
    return static_cast<int32_t>(table.size());
}

int32_t tableCount() { return static_cast<int32_t>(table.size()); }

const std::string& nameAt(int32_t index) {
    if (index < 0 || index >= tableCount()) return kEmpty;
    return table[static_cast<size_t>(index)];
}

std::string upperNameAt(int32_t index) { return upperAscii(nameAt(index)); }

void releaseTable() {
    table.clear();
    table.shrink_to_fit();
}

bool isArchiveName(const std::string& upperName) {
    return upperName.compare(0, std::strlen(kArchivePrefix), kArchivePrefix) == 0;
}

bool carriesPermanentMark(const std::string& upperName) {
    return !upperName.empty() && upperName.back() == 'S';
}

std::string nextArchiveName(const std::string& lowerBound) {
    std::string candidate = kNoArchiveName;
    for (const std::string& name : table) {
        std::string upper = upperAscii(name);
        if (isArchiveName(upper) && upper < candidate && upper > lowerBound) candidate = upper;
    }
    return candidate;
}

std::string listedNameOf(const std::string& upperName) {
    for (const std::string& name : table)
        if (upperAscii(name) == upperName) return name;
    return upperName;
}

std::string pickedFolderPath(const std::string& folder, const std::string& upperName) {
    return joinPath(folder, plat::kIsWindows ? upperName : listedNameOf(upperName));
}

std::string newArchiveName(const Timestamp& runTimestamp, bool permanentMarkDue) {
    return formatText(permanentMarkDue ? "ARCHIV_%s_%s_S" : "ARCHIV_%s_%s",
                      compactDateText(runTimestamp),
                      compactTimeText(runTimestamp.hour, runTimestamp.minute,
                                      runTimestamp.second));
}

bool archiveNameTaken(const std::string& targetFolder, const Timestamp& runTimestamp) {
    for (bool marked : {false, true}) {
        std::string path = joinPath(targetFolder, newArchiveName(runTimestamp, marked));
        if (plat::getAttributes(path.c_str()) != plat::kAttrInvalid) return true;
    }
    return false;
}

std::string createNewArchiveFolder(const std::string& targetFolder, const Timestamp& runTimestamp,
                                   bool permanentMarkDue, const std::string& errorFilePath) {
    std::string newFolderPath = joinPath(targetFolder, newArchiveName(runTimestamp, permanentMarkDue));
    makeFolderPath(newFolderPath);
    if (!folderExists(newFolderPath) || !markUnfinished(newFolderPath)) {
        failureLine("Archivordner %s ... FEHLER (wurde nicht erstellt, Datensicherung abgebrochen)\n",
                    newFolderPath.c_str());
        errorFileLine(errorFilePath,
                      "Archivordner %s ... FEHLER (wurde nicht erstellt, Datensicherung abgebrochen)\n",
                      newFolderPath.c_str());
        return std::string();
    }
    consoleLine("Archivordner %s neu erstellt\n", newFolderPath.c_str());
    errorFileLine(errorFilePath, "Archivordner %s neu erstellt\n", newFolderPath.c_str());
    return newFolderPath;
}

bool isUnfinishedArchive(const std::string& folder) {
    return plat::getAttributes(joinPath(folder, kUnfinishedMarkerName).c_str()) != plat::kAttrInvalid;
}

bool markUnfinished(const std::string& folder) {
    FILE* f = openWithReconnect(joinPath(folder, kUnfinishedMarkerName), "wb");
    if (f == nullptr) return false;
    static const char kText[] =
        "Diese Datensicherung wurde noch nicht beendet oder abgebrochen.\n";
    bool ok = std::fwrite(kText, 1, sizeof kText - 1, f) == sizeof kText - 1;
    return (std::fclose(f) == 0) && ok;
}

void removeArchiveFolder(DirWalker& walker, const std::string& folder) {
    if (!isUnfinishedArchive(folder)) markUnfinished(folder);
    walker.removeTree(folder, kUnfinishedMarkerName);
}

bool markFinished(const std::string& folder) {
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
    return plat::getAttributes(marker.c_str()) == plat::kAttrInvalid;
}
