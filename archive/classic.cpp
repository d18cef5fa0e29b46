#include "archive/classic.h"

#include <cstddef>
#include <vector>

#include "archive/foldertable.h"
#include "archive/sourcesfile.h"
#include "archive/wholefolder.h"
#include "copy/treecopy.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"
#include "time/calendar.h"

namespace {

// The date table holds at most 300 entries of names up to 99 characters. The names the
// run creates have 22 or 24; a longer one is no backup of ours and is left out with a
// line that says so. When the table is full, the earliest entry gives way to a later
// date, so the latest backup, the only one the scheme copies, is never lost; the entries
// keep their listing order, which decides between equal dates.
constexpr size_t kDateTableCapacity = 300;
constexpr size_t kDateNameCapacity = 99;

struct DateEntry {
    std::string upperName;
    std::string listedName;
    Timestamp date;
};
std::vector<DateEntry> dateTable;

// Chronological order on the fields as stored. Unlike a difference in seconds it cannot
// overflow, so an unreadable name (year 0) never counts as the latest next to real dates.
bool isLater(const Timestamp& a, const Timestamp& b) {
    auto key = [](const Timestamp& t) {
        int64_t k = t.year;
        for (int64_t field : {t.month, t.day, t.hour, t.minute, t.second}) k = k * 256 + field;
        return k;
    };
    return key(a) > key(b);
}

std::string memberSource(const std::string& target, const DateEntry& entry) {
    const std::string& name =
        plat::kIsWindows || entry.listedName.empty() ? entry.upperName : entry.listedName;
    return joinPath(target, name);
}

// A kept copy carries its archive name only together with its unfinished mark, and is
// declared whole once complete: a copy stopped half-way never counts as done.
void keptCopy(const ArchiveSettings& options, Report& report, const std::string& source,
              plat::HeldFolder parent, const std::string& parentPath, const std::string& name) {
    const std::string destination = joinPath(parentPath, name);
    Held folder;
    KeptFolder kept = prepareKeptFolder(parent, parentPath, name, report, folder);
    if (kept == KeptFolder::Refused || kept == KeptFolder::Failed) return;
    if (kept == KeptFolder::New) {
        // Made here to take the mark first; reported as the tree copy would report it.
        report.detailLines(formatText("%s ... Verzeichnis neu erstellt\n", destination.c_str()));
    }
    int32_t failedBefore = runCounters.filesNotCopied;
    // Into the folder prepared and marked, never again by its name.
    const TreeCopyResult copied =
        copyTree(source, destination, report, OwnOutput(), keptCopyLinks(options.hardLinks),
                 destination, keptCopyProof(), folder.get());
    if (runCounters.filesNotCopied == failedBefore && !copied.targetFailed &&
        stillNamedIn(parent, name, folder.get(), destination, report))
        declareWholeIn(folder.get(), destination, report);
}

struct PrunedFolder {
    const char* folderName;
    int32_t limit;
    const char* removalLine;
    const char* copyLine;
};
const PrunedFolder kMonths{"MONATE", 12, "Monats-Archivordner %s geloescht\n",
                           "Monatssicherung von %s\n"};
const PrunedFolder kWeeks{"WOCHEN", 5, "Wochen-Archivordner %s geloescht\n",
                          "Wochensicherung von %s\n"};

void prunedCopy(const ArchiveSettings& options, Report& report, const PrunedFolder& f,
                const DateEntry& entry, DirWalker& walker) {
    const std::string& target = options.targetPath;
    std::string folder = joinPath(target, f.folderName);
    Held top(plat::holdDestination(target.c_str()));
    Held kept = retentionFolderIn(top.get(), target, f.folderName, report);
    if (!kept) return;
    // Unfinished copies (other than the one this copy completes) never count and go
    // first; a future-dated one is named and left alone.
    std::vector<ArchiveEntry> removals, whole;
    std::vector<ArchiveEntry> members = listArchiveFolders(folder, options.latestArchiveDate);
    sortOldestFirst(members);
    for (const ArchiveEntry& a : members) {
        if (a.future) {
            report.failureLines(formatText("Archivordner %s ... FEHLER (Datum liegt in der "
                                           "Zukunft, wird nicht beruecksichtigt)\n",
                                           a.folder.c_str()));
        } else if (a.unfinished) {
            if (a.upper != entry.upperName) removals.push_back(a);
        } else if (!ofOtherSources(a.folder, options.sourcePaths, &report)) {
            whole.push_back(a);
        }
    }
    const int32_t count = static_cast<int32_t>(whole.size());
    if (count >= f.limit)
        removals.insert(removals.end(), whole.begin(), whole.begin() + (count - (f.limit - 1)));
    // A folder that holds a source or the error file is never removed, and nothing goes
    // in its place.
    std::vector<std::string> usedPaths = options.sourcePaths;
    if (report.hasErrorFile()) usedPaths.push_back(report.errorFilePath());
    const FoldersInUse inUse(usedPaths);
    bool hold = false;
    for (const ArchiveEntry& a : removals) {
        if (!inUse.holds(a.folder)) continue;
        report.failureLines(formatText("Ordner %s ... FEHLER (enthaelt einen Quellpfad oder die "
                                       "Fehlerdatei, es wird nichts geloescht)\n",
                                       a.folder.c_str()));
        hold = true;
    }
    // In doubt the run removes nothing; the folder holds one more until a clear run.
    if (hold || !options.holdReasons.empty()) removals.clear();
    for (const ArchiveEntry& a : removals) {
        const std::string shown = joinPath(folder, a.upper);
        Removal removal = removeArchiveFolderIn(walker, kept.get(), folder, fileNameOf(a.opened));
        walker.reset();
        if (removal == Removal::Gone) {
            report.consoleLine(f.removalLine, shown.c_str());
        } else {
            report.failureLines(formatText(removal == Removal::Stayed
                                               ? "Archivordner %s ... FEHLER (konnte nicht "
                                                 "geloescht werden)\n"
                                               : "Archivordner %s ... FEHLER (kann nicht als "
                                                 "unvollstaendig markiert werden, wird nicht "
                                                 "geloescht)\n",
                                           shown.c_str()));
        }
    }
    std::string destination = joinPath(folder, entry.upperName);
    report.consoleLine(f.copyLine, destination.c_str());
    keptCopy(options, report, memberSource(target, entry), kept.get(), folder, entry.upperName);
}

}  // namespace

void resetDateTable() { dateTable.clear(); }

int32_t dateTableCount() { return static_cast<int32_t>(dateTable.size()); }

void collectArchiveDate(const std::string& upperName, const std::string& listedName,
                        Report& report) {
    if (upperName.size() > kDateNameCapacity) {
        report.failureLine("Archivordner %s ... FEHLER (Name laenger als 99 Zeichen, "
                           "wird im Archivschema nicht beruecksichtigt)\n",
                           (listedName.empty() ? upperName : listedName).c_str());
        return;
    }
    // Positions 8-15 and 17-22 hold the date and the time of the names the run creates.
    std::string text = upperName.size() > 7 ? upperName.substr(7, 8) : std::string();
    if (upperName.size() > 16) text += upperName.substr(16, 6);
    DateEntry entry{upperName, listedName, Timestamp{}};
    parseTimestamp(text.c_str(), entry.date);
    shiftBySeconds(entry.date, -21600);
    if (dateTable.size() < kDateTableCapacity) {
        dateTable.push_back(entry);
        return;
    }
    size_t earliest = 0;
    for (size_t i = 1; i < dateTable.size(); ++i)
        if (isLater(dateTable[earliest].date, dateTable[i].date)) earliest = i;
    if (!isLater(entry.date, dateTable[earliest].date)) return;
    dateTable.erase(dateTable.begin() + static_cast<std::ptrdiff_t>(earliest));
    dateTable.push_back(entry);
}

void applyClassicScheme(const ArchiveSettings& options, Report& report, const Timestamp& shifted,
                        DirWalker& walker) {
    if (dateTable.empty()) return;
    size_t best = 0;
    for (size_t e = 1; e < dateTable.size(); ++e)
        if (isLater(dateTable[e].date, dateTable[best].date)) best = e;
    const DateEntry& entry = dateTable[best];
    const Timestamp& last = entry.date;
    const std::string& target = options.targetPath;
    const std::string& name = entry.upperName;

    bool done = false;
    for (const char* kept : {"JAHRE", "MONATE", "WOCHEN"}) {
        std::string copy = joinPath(joinPath(target, kept), name);
        if (folderExists(copy) && !isUnfinishedArchive(copy)) done = true;
    }
    if (done) return;

    int32_t md = (static_cast<int32_t>(shifted.year) - last.year) * 12 +
                 (static_cast<int32_t>(shifted.month) - last.month);
    if (md > 0) {
        int32_t w = options.fiscalYearStartMonth;
        if (w <= last.month) w += 12;
        if (last.month + md >= w) {
            std::string years = joinPath(target, "JAHRE");
            Held top(plat::holdDestination(target.c_str()));
            Held held = retentionFolderIn(top.get(), target, "JAHRE", report);
            if (!held) return;
            std::string destination = joinPath(years, name);
            report.consoleLine("Jahressicherung von %s\n", destination.c_str());
            keptCopy(options, report, memberSource(target, entry), held.get(), years, name);
        } else {
            prunedCopy(options, report, kMonths, entry, walker);
        }
        return;
    }
    int wn = weekdayIndex(shifted);
    int wl = weekdayIndex(last);
    if (wn < wl || dayDifference(last, shifted) > 6)
        prunedCopy(options, report, kWeeks, entry, walker);
}
