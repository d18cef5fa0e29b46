#include "archive/previous.h"

#include "archive/foldertable.h"
#include "fs/paths.h"

namespace {

bool isDigits(const std::string& text, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "YYYYMMDD_hhmmss" of a name the run gives its archive folders, else empty. Other
// archive folders (ARCHIV_ALT, copied in by hand) say nothing about their age.
std::string dateTimeKey(const std::string& upperName) {
    const size_t prefix = 7;  // "ARCHIV_"
    const bool plain = upperName.size() == prefix + 15;
    const bool marked = upperName.size() == prefix + 17 &&
                        upperName.compare(prefix + 15, 2, "_S") == 0;
    if (!isArchiveName(upperName) || !(plain || marked)) return {};
    if (!isDigits(upperName, prefix, 8) || upperName[prefix + 8] != '_' ||
        !isDigits(upperName, prefix + 9, 6))
        return {};
    return upperName.substr(prefix, 15);
}

}  // namespace

std::string previousArchiveFolder(const std::string& targetFolder,
                                  const std::string& ownFolderName) {
    const std::string own = upperAscii(ownFolderName);
    std::string newestKey;
    std::string newest;
    const int32_t listed = listSubfolders(targetFolder);
    for (int32_t i = 0; i < listed; ++i) {
        const std::string upper = upperNameAt(i);
        if (upper == own) continue;
        const std::string key = dateTimeKey(upper);
        if (key.empty() || key <= newestKey) continue;
        // A folder whose run stopped may hold anything but the files it names.
        if (isUnfinishedArchive(joinPath(targetFolder, nameAt(i)))) continue;
        newestKey = key;
        newest = joinPath(targetFolder, nameAt(i));
    }
    releaseTable();
    return newest;
}
