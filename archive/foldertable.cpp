/*
 * Lists the subfolders of one folder into a process-wide name table and reads, orders, checks and
 * builds archive folder names of the form "ARCHIV_YYYYMMDD_hhmmss", optionally ending "_S".
 * listSubfolders fills the table, nameAt, upperNameAt, nextArchiveName and listedNameOf read it,
 * and releaseTable empties it, so readers only see names between a listing and its release.
 * listArchiveFolders runs that whole cycle itself and turns each archive-named subfolder that is
 * not a link into an ArchiveEntry.
 */
#include "archive/foldertable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/wholefolder.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "time/calendar.h"

namespace {
// Kept index-aligned with tableAttributes: each listed folder is pushed to both vectors or to
// neither.
std::vector<std::string> table;
std::vector<uint32_t> tableAttributes;  // as the listing delivered them, per entry
// Lives for the whole process, so nameAt can return a reference to it for an index out of range.
const std::string kEmpty;

bool isDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}
}  // namespace

int32_t listSubfolders(const std::string& folderPath) {
    table.clear();
    tableAttributes.clear();
    std::string pattern = joinPath(folderPath, "*.*");
    plat::FindData found;
    // A probe search: when it finds nothing, reconnectForPath gets the upper-cased pattern before
    // the real search below. If that search fails too, the table stays empty and 0 is returned.
    plat::FindHandle probe = plat::findFirst(pattern.c_str(), found);
    if (probe) {
        plat::findClose(probe);
    } else {
        reconnectForPath(upperAscii(pattern));
    }
    plat::FindHandle search = plat::findFirst(pattern.c_str(), found);
    if (!search) return 0;
    do {
        // Plain files and the "." and ".." entries never enter the table.
        if ((found.attributes & plat::kAttrFolder) && !isDotEntry(found.name))
        {
            table.emplace_back(found.name);
            tableAttributes.push_back(found.attributes);
        }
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
    // Gives the capacity back as well, not only the entries.
    table.shrink_to_fit();
    tableAttributes.clear();
    tableAttributes.shrink_to_fit();
}

namespace {

// Reads exactly count decimal digits starting at from, with no bounds check; readArchiveName
// checks the name's length first. For example, "20240131" read from 0 with count 4 gives 2024.
bool digitsAt(const std::string& text, size_t from, size_t count, int& value) {
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Reads "ARCHIV_YYYYMMDD_hhmmss" with an optional "_S"; false for any other name and for
// a date or time that does not exist.
bool readArchiveName(const std::string& upperName, Timestamp& out) {
    const size_t prefix = std::strlen(kArchivePrefix);  // "ARCHIV_"
    // The prefix is 7 characters long, so a plain name has 22 characters and a marked one 24, such
    // as "ARCHIV_20240131_081500_S".
    const bool plain = upperName.size() == prefix + 15;
    const bool marked = upperName.size() == prefix + 17 &&
                        upperName.compare(prefix + 15, 2, "_S") == 0;
    if (!(plain || marked) || upperName.compare(0, prefix, kArchivePrefix) != 0 ||
        upperName[prefix + 8] != '_')
        return false;
    int year, month, day, hour, minute, second;
    if (!digitsAt(upperName, prefix, 4, year) || !digitsAt(upperName, prefix + 4, 2, month) ||
        !digitsAt(upperName, prefix + 6, 2, day) || !digitsAt(upperName, prefix + 9, 2, hour) ||
        !digitsAt(upperName, prefix + 11, 2, minute) ||
        !digitsAt(upperName, prefix + 13, 2, second))
        return false;
    // Every field was read from digits, so none can be negative; only the upper bounds and the
    // zero year, month and day need checks here.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    Timestamp t{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                static_cast<uint8_t>(day),   static_cast<uint8_t>(hour),
                static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
    // Rejects a day beyond the length daysInMonth gives for that month and year.
    if (day > daysInMonth(t)) return false;
    out = t;
    return true;
}

// Chronological order of the fields as stored.
int64_t dateKey(const Timestamp& t) {
    int64_t k = t.year;
    // Every field is below 256, so packing in base 256 orders first by year, then month, and so
    // on: 2024-01-31 gives a smaller key than 2024-02-01.
    for (int64_t field : {t.month, t.day, t.hour, t.minute, t.second}) k = k * 256 + field;
    return k;
}

}  // namespace

bool isArchiveName(const std::string& upperName) {
    Timestamp t;
    return readArchiveName(upperName, t);
}

Timestamp archiveNameDate(const std::string& upperName) {
    Timestamp t{};
    if (!readArchiveName(upperName, t)) return Timestamp{};
    return t;
}

bool isFutureArchive(const std::string& upperName, const Timestamp& latestDate) {
    // The empty Timestamp knows no date: nothing is later than it.
    Timestamp t;
    // A latestDate with year 0 marks nothing as future.
    return latestDate.year != 0 && readArchiveName(upperName, t) &&
           dateKey(t) > dateKey(latestDate);
}

Timestamp latestArchiveDate(const Timestamp& runTimestamp) {
    Timestamp latest = runTimestamp;
    // 86400 seconds make one day.
    shiftBySeconds(latest, 86400);
    return latest;
}

bool carriesPermanentMark(const std::string& upperName) {
    // Only the last character is checked: a valid archive name can end in 'S' only through "_S",
    // since otherwise it ends in a digit.
    return !upperName.empty() && upperName.back() == 'S';
}

std::string nextArchiveName(const std::string& lowerBound) {
    // "ZZZZZ" sorts above every "ARCHIV_" name, so the first match replaces it and stays as the
    // result only when nothing matches.
    std::string candidate = kNoArchiveName;
    for (const std::string& name : table) {
        std::string upper = upperAscii(name);
        // The bound is strict, so passing the last result in steps through the names in ascending
        // order, and names repeated across cases come back once.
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

std::vector<ArchiveEntry> listArchiveFolders(const std::string& folder,
                                             const Timestamp& latestDate) {
    std::vector<ArchiveEntry> found;
    const int32_t listed = listSubfolders(folder);
    for (int32_t i = 0; i < listed; ++i) {
        // A link or junction named like an archive folder leads elsewhere: no backup here.
        if (tableAttributes[static_cast<size_t>(i)] & plat::kAttrReparsePoint) continue;
        std::string upper = upperNameAt(i);
        if (!isArchiveName(upper)) continue;
        ArchiveEntry e;
        e.upper = upper;
        e.folder = joinPath(folder, nameAt(i));
        e.opened = plat::kIsWindows ? joinPath(folder, upper) : e.folder;
        e.future = isFutureArchive(upper, latestDate);
        e.unfinished = isUnfinishedArchive(e.folder);
        found.push_back(e);
    }
    // After this the table is empty, and nameAt returns the empty string for every index.
    releaseTable();
    return found;
}

void sortOldestFirst(std::vector<ArchiveEntry>& archives) {
    // The digits have fixed widths, so byte order is date order; the "_S" name of a given second
    // sorts after the plain one.
    auto older = [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.upper < b.upper; };
    std::stable_sort(archives.begin(), archives.end(), older);
}

std::string newArchiveName(const Timestamp& runTimestamp, bool permanentMarkDue) {
    return formatText(permanentMarkDue ? "ARCHIV_%s_%s_S" : "ARCHIV_%s_%s",
                      compactDateText(runTimestamp),
                      compactTimeText(runTimestamp.hour, runTimestamp.minute,
                                      runTimestamp.second));
}

bool archiveNameTaken(const std::string& targetFolder, const Timestamp& runTimestamp) {
    // Both forms are checked, so neither a marked nor an unmarked folder of that same second is
    // taken again.
    for (bool marked : {false, true}) {
        std::string path = joinPath(targetFolder, newArchiveName(runTimestamp, marked));
        if (plat::getAttributes(path.c_str()) != plat::kAttrInvalid) return true;
    }
    return false;
}

bool isOwnFolderName(const std::string& name) {
    const std::string upper = upperAscii(name);
    // The work folder test gets the name as given; the other tests compare the upper-cased name.
    return isArchiveName(upper) || isWorkFolderName(name) || upper == "SICHER" ||
           upper == "WOCHEN" || upper == "MONATE" || upper == "JAHRE";
}
