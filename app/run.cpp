#include "app/run.h"

#include <vector>

#include "app/options.h"
#include "archive/archivecheck.h"
#include "archive/classic.h"
#include "archive/foldertable.h"
#include "archive/previous.h"
#include "archive/rotation.h"
#include "archive/settings.h"
#include "archive/sourcesfile.h"
#include "archive/wholefolder.h"
#include "copy/treecopy.h"
#include "fs/dirwalker.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "proof/checksumindex.h"
#include "proof/checksumwriter.h"
#include "time/calendar.h"
#include "time/timestamp.h"

namespace {

// The paths are used from here on only in their short form.
void normalisePaths(RunOptions& options) {
    // Typed names are taken as the system takes them ("E:\Sicherung. " is E:\Sicherung),
    // so that no folder gets a name nobody can open; names met in a walk stay exact.
    stripPathTail(options.targetPath);
    if (!options.targetPath.empty()) options.targetPath = plat::typedPath(options.targetPath);
    if (!options.errorFilePath.empty()) options.errorFilePath = plat::typedPath(options.errorFilePath);
    for (std::string& path : options.otherErrorFiles) path = plat::typedPath(path);
    std::vector<std::string> kept;
    options.typedSources.clear();
    for (std::string& source : options.sources) {
        std::string typed = source;
        stripPathTail(source);
        if (source.empty()) {
            // Nothing left of it would search the current folder instead.
            holdRotation(options,
                         formatText("Quellpfad %s ... FEHLER (kein gueltiger Pfad, wird nicht "
                                    "gesichert)\n",
                                    typed.c_str()),
                         formatText("Quellpfad %s nicht gesichert", typed.c_str()));
            continue;
        }
        kept.push_back(plat::typedPath(source));
        options.typedSources.push_back(typed);
    }
    options.sources = kept;
}

// A remembered network drive that is not connected would fail every later access.
void reconnectRunDrives(const RunOptions& options) {
    for (const std::string& source : options.sources) reconnectDrive(driveLetterOf(source));
    reconnectDrive(driveLetterOf(options.targetPath));
}

// A run that cannot do its job ends before it touches any archive folder: with no
// target, or with no source left, a rotation would only remove good backups.
bool runCannotStart(const RunOptions& options, Report& report) {
    if (options.runRefused) return true;
    if (options.targetPath.empty()) {
        // An empty target would put the archive folders into the root of the drive.
        const char* line = "Kein Zielpfad ... FEHLER (Datensicherung abgebrochen)\n";
        report.failureLines(line);
        return true;
    }
    if (options.sources.empty()) {
        const char* line = "Kein Quellpfad ... FEHLER (Datensicherung abgebrochen)\n";
        report.failureLines(line);
        return true;
    }
    return false;
}

// The command line exactly as typed, the program as it was called included: on Windows
// the text the system keeps (quotes and all), on POSIX the arguments as the shell handed
// them over, between blanks.
std::string typedCommandLine(int argc, char** argv) {
    std::string line;
    if (plat::commandLineText(line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        return line;
    }
    for (int i = 0; i < argc; ++i) line += (i > 0 ? " " : "") + std::string(argv[i]);
    return line;
}

// The header block: the command line exactly as typed, before any normalisation.
std::string errorFileHeader(const std::string& commandLine, const Timestamp& runTimestamp) {
    std::string text = "\n\n------------------------------\n";
    text += formatText("%s\n", kBannerText);
    text += formatText("[%s]\n\n", commandLine.c_str());
    text += formatText("Anfang der Datensicherung : %s\n\n", dateTimeText(runTimestamp));
    return text;
}

// Says what the command line asked for but the run cannot take. Errors belong in the
// error file as well, for whoever reads a scheduled run's results there; a further error
// file named beside the run's own gets them too, with the line that says where the rest is.
void reportRefusals(const RunOptions& options, Report& report, const std::string& header) {
    std::string lines;
    for (const std::string& line : options.refusals) {
        report.failureLines(line);
        lines += line;
    }
    for (const std::string& path : options.otherErrorFiles) {
        Report other(path);
        other.errorFileBlock(header + lines);
    }
}

// Exit codes a scheduler shows: everything copied; nothing backed up (refused, could not
// start, the target held by another run); finished, but with failures in the report.
constexpr int kExitAllCopied = 0;
constexpr int kExitRunRefused = 1;
constexpr int kExitWithFailures = 2;

// What the run found of its sources before it touched any archive folder.
struct Source {
    std::string path;
    std::string typed;      // as typed
    std::string subfolder;  // its place in the archive folder; empty: the folder itself
    bool missing = false;
    bool empty = false;
};

// A source's subfolder: its last path component. A drive's root has none and is named by
// its letter ("D:\" goes into "D"), the POSIX root by "Wurzelverzeichnis": an empty name
// would put the root's folders among the other sources' subfolders.
std::string subfolderNameOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    if (!name.empty() && name.back() != ':') return name;
    // "\\?\D:\" as well as "D:\".
    const char letter = name.size() == 2 ? upperAscii(name.substr(0, 1))[0] : driveLetterOf(path);
    return letter != '\0' ? std::string(1, letter) : std::string("Wurzelverzeichnis");
}

// Several sources go into subfolders named by their last path component. A name that an
// earlier source already took gets "_2", "_3", ...: never one that another source holds
// as its own name, so the choice is the same from run to run for the same source list.
// ignoreCase: the target tells names apart without regard to case ("Daten" is "daten").
void chooseSubfolders(std::vector<Source>& sources, bool ignoreCase) {
    if (sources.size() < 2) return;
    auto key = [ignoreCase](const std::string& name) { return ignoreCase ? plat::nameKey(name) : name; };
    std::vector<std::string> own, used;
    for (const Source& s : sources) own.push_back(key(subfolderNameOf(s.path)));
    auto taken = [&](const std::string& k) {
        for (const std::string& u : used)
            if (u == k) return true;
        return false;
    };
    for (Source& s : sources) {
        std::string name = subfolderNameOf(s.path);
        if (taken(key(name))) {
            std::string base = name;
            for (int n = 2;; ++n) {
                name = base + "_" + std::to_string(n);
                bool ownName = false;
                for (const std::string& o : own)
                    if (o == key(name)) ownName = true;
                if (!ownName && !taken(key(name))) break;
            }
        }
        used.push_back(key(name));
        s.subfolder = name;
    }
}

// A missing source is reported now, before the rotation, and counted with the copy.
std::vector<Source> examineSources(const RunOptions& options, Report& report) {
    std::vector<Source> sources;
    for (size_t i = 0; i < options.sources.size(); ++i) {
        const std::string& path = options.sources[i];
        Source s;
        s.path = path;
        s.typed = i < options.typedSources.size() ? options.typedSources[i] : path;
        uint32_t attributes = plat::getAttributes(path.c_str());
        s.missing = attributes == plat::kAttrInvalid || !(attributes & plat::kAttrFolder);
        if (s.missing) {
            report.failureLines(
                formatText("Quellpfad %s ... FEHLER (nicht gefunden)\n", path.c_str()));
        } else {
            // An unplugged disk's mount point, an emptied share: the archive folders may
            // hold the only copies of what was there.
            s.empty = !treeHoldsFile(path);
        }
        sources.push_back(s);
    }
    return sources;
}

bool allMissing(const std::vector<Source>& sources) {
    for (const Source& s : sources)
        if (!s.missing) return false;
    return true;
}

// One run per target: a second one would remove the folder the first copies into. The
// system ends the lock with the process, however the process ends.
bool lockTarget(const RunOptions& options, Report& report, plat::FileLock& lock) {
    if (makeFolderPath(options.targetPath) != 0) {
        report.failureLines(formatText("Zielpfad %s ... FEHLER (kann nicht angelegt werden, "
                                       "Datensicherung abgebrochen)\n",
                                       options.targetPath.c_str()));
        return false;
    }
    plat::LockResult result =
        plat::lockFile(joinPath(options.targetPath, kLockFileName).c_str(), lock);
    if (result == plat::LockResult::Taken) return true;
    report.failureLines(formatText(result == plat::LockResult::HeldElsewhere
                                       ? "Zielpfad %s ... FEHLER (eine andere Datensicherung "
                                         "laeuft bereits, Datensicherung abgebrochen)\n"
                                       : "Zielpfad %s ... FEHLER (Sperrdatei kann nicht angelegt "
                                         "werden, Datensicherung abgebrochen)\n",
                                   options.targetPath.c_str()));
    return false;
}

// A run with the system's powers in a folder that others can write to gives them a say in
// what it does there (the README tells how to set a target up safely); not an error.
void warnAboutSharedFolders(const RunOptions& options, Report& report) {
    if (!plat::runIsPrivileged()) return;
    if (plat::othersMayWriteIn(options.targetPath.c_str()))
        report.bothLines(formatText("Zielpfad %s ... Hinweis (andere Benutzer koennen dort "
                                    "schreiben)\n",
                                    options.targetPath.c_str()));
    if (!report.hasErrorFile()) return;
    const std::string& errorFilePath = report.errorFilePath();
    std::string folder = folderOf(errorFilePath);
    if (folder.empty())
        folder = errorFilePath[0] == plat::kPathSeparator ? std::string(1, plat::kPathSeparator)
                                                           : std::string(".");
    if (plat::othersMayWriteIn(folder.c_str()))
        report.bothLines(formatText("Fehler-Datei %s ... Hinweis (andere Benutzer koennen in "
                                    "ihrem Ordner schreiben)\n",
                                    errorFilePath.c_str()));
}

// An earlier run of the same second owns its folder: this run takes the next second.
// A clock that stands (or a name that stays taken) ends the run rather than sharing.
bool takeFreeSecond(const RunOptions& options, Report& report, Timestamp& runTimestamp) {
    for (int tries = 0; archiveNameTaken(options.targetPath, runTimestamp); ++tries) {
        if (tries == 60 || !waitForNextSecond(runTimestamp)) {
            report.failureLines(formatText(
                "Archivordner %s ... FEHLER (existiert bereits, Datensicherung abgebrochen)\n",
                joinPath(options.targetPath, newArchiveName(runTimestamp, false)).c_str()));
            return false;
        }
    }
    return true;
}

std::vector<GuardedSource> guardedSources(const std::vector<Source>& sources) {
    std::vector<GuardedSource> guarded;
    for (const Source& s : sources)
        if (s.missing || s.empty) guarded.push_back({s.path, s.subfolder, s.missing});
    return guarded;
}

ArchiveSettings archiveSettings(const RunOptions& options, const Timestamp& runTimestamp) {
    ArchiveSettings a;
    a.targetPath = options.targetPath;
    a.archiveFolderLimit = options.archiveFolderLimit;
    a.permanentCopies = options.permanentCopies;
    a.classicScheme = options.classicScheme;
    a.fiscalYearStartMonth = options.fiscalYearStartMonth;
    a.hardLinks = options.hardLinks;
    a.holdReasons = options.holdReasons;
    a.latestArchiveDate = latestArchiveDate(runTimestamp);
    a.sourcePaths = options.sources;
    return a;
}

// One source goes straight into the archive folder; several go into their subfolders.
// Each source's counterpart is its copy in the newest whole archive folder that holds it
// (see earlierCopyOf): with hard links, unchanged files are taken from there, and a file
// or folder the run cannot read keeps its copy from there. With a checksum file, every file
// copied or linked gets its line there; with hard links as well, the counterpart's lines
// decide which files are unchanged. True when the copy is whole on the target's side.
bool copySources(const RunOptions& options, Report& report, const std::vector<Source>& sources,
                 const std::string& newFolderPath, plat::HeldFolder newFolder,
                 const Timestamp& latestDate, ChecksumWriter* sums) {
    const std::vector<EarlierArchive> earlier =
        earlierArchives(options.targetPath, fileNameOf(newFolderPath), latestDate);
    // The checksum file of the archive folder the links come from, read once.
    std::string indexedFolder;
    ChecksumIndex previousLines, noLines;
    bool whole = true;
    for (const Source& s : sources) {
        // The missing source stands in the summary as a file that was not copied.
        if (s.missing) {
            ++runCounters.filesExamined;
            ++runCounters.filesNotCopied;
        }
        std::string destination = newFolderPath;
        if (sources.size() > 1) {
            destination = joinPath(newFolderPath, s.subfolder);
            if (s.subfolder != subfolderNameOf(s.path))
                report.bothLines(formatText("Quellpfad %s ... wird im Unterordner %s gesichert "
                                            "(Name mehrfach vorhanden)\n",
                                            s.path.c_str(), s.subfolder.c_str()));
        }
        const std::string place = sources.size() > 1 ? s.subfolder : std::string();
        const EarlierCopy copy = earlierCopyOf(earlier, s.path, place);
        LinkPlan links;
        links.carry = true;
        links.folder = copy.place;
        links.earlierName = copy.archiveName;
        if (options.hardLinks && !copy.place.empty()) links.mode = LinkPlan::Unchanged;
        CopyProof proof;
        proof.sums = sums;
        if (sums != nullptr && links.mode == LinkPlan::Unchanged) {
            // The lines name paths below their archive folder: they vouch for this copy
            // only where the source lies at the same place there as here. A file without a
            // line is copied afresh: nothing vouches for its content.
            proof.previous = &noLines;
            if (copy.subfolder == place) {
                if (copy.folder != indexedFolder) {
                    previousLines = ChecksumIndex();
                    previousLines.load(joinPath(copy.folder, kChecksumFileName), [](uint32_t) {});
                    indexedFolder = copy.folder;
                }
                proof.previous = &previousLines;
            }
        }
        // Entered from the archive folder as the run made it, never again by its name.
        if (copyTree(s.path, destination, report, OwnOutput{options.targetPath, isOwnFolderName},
                     links, newFolderPath, proof, newFolder)
                .targetFailed)
            whole = false;
    }
    return whole;
}

// What the new archive folder holds: every source that is there, at its place in it.
std::vector<HeldSource> sourcesHeld(const std::vector<Source>& sources) {
    std::vector<HeldSource> held;
    for (const Source& s : sources)
        if (!s.missing)
            held.push_back({sources.size() > 1 ? s.subfolder : std::string(), s.path, s.typed});
    return held;
}

// Every source missing or empty (a disk not mounted): the new folder holds nothing.
bool noSourceHeldFiles(const std::vector<Source>& sources) {
    for (const Source& s : sources)
        if (!s.missing && !s.empty) return false;
    return true;
}

// With hard links: how many of the files copied are further names of an archive's file.
constexpr const char* kLinkedLine = "   ... davon %i Dateien als feste Verknuepfung angelegt\n";

void printSummary(const RunOptions& options, Report& report, Timestamp& runTimestamp) {
    const RunCounters& c = runCounters;
    report.consoleLine("\n\nKontrollierte Verzeichnisse : %i\n", c.foldersExamined);
    report.consoleLine("Kontrollierte Dateien       : %i\n\n", c.filesExamined);
    report.consoleLine("   ... %i Dateien kopiert\n", c.filesCopied);
    if (options.hardLinks) report.consoleLine(kLinkedLine, c.filesLinked);
    report.consoleLine("   ... %i Dateien konnten nicht kopiert werden\n", c.filesNotCopied);
    report.consoleLine("\n");
    if (!report.hasErrorFile()) return;
    runTimestamp = currentTimestamp();
    std::string text = formatText("\n\nEnde der Datensicherung : %s\n\n",
                                  dateTimeText(runTimestamp));
    text += formatText("Kontrollierte Verzeichnisse : %i\n", c.foldersExamined);
    text += formatText("Kontrollierte Dateien       : %i\n\n", c.filesExamined);
    text += formatText("   ... %i Dateien kopiert\n", c.filesCopied);
    if (options.hardLinks) text += formatText(kLinkedLine, c.filesLinked);
    text += formatText("   ... %i Dateien konnten nicht kopiert werden\n", c.filesNotCopied);
    text += "\n";
    report.errorFileBlock(text);
}

}  // namespace

int runBackup(int argc, char** argv) {
    if (!plat::startUp()) {
        // Before any option is known: the console alone.
        Report console;
        console.consoleLine("Schwerwiegender Fehler: %s\n", "Initialisierung fehlgeschlagen");
        return kExitRunRefused;
    }

    RunOptions options;
    switch (parseCommandLine(argc, argv, options)) {
    case CommandLine::Help:
        waitForKey();
        return kExitAllCopied;
    case CommandLine::TooShort:
        // A forgotten target: under a scheduler this must not look like success.
        waitForKey();
        return kExitRunRefused;
    case CommandLine::Run:
        break;
    }

    normalisePaths(options);
    // Every line of the run from here on, and whether it reported a failure.
    Report report(options.errorFilePath, options.detailedLog);
    Timestamp runTimestamp = currentTimestamp();
    reconnectRunDrives(options);

    report.consoleLine("\n%s\n", kBannerText);
    // An error file in the target that this run makes ("E:\Sicherung\fehler.txt" on the
    // first run into E:\Sicherung): its header and lines wait until the target is there.
    const std::string errorFolder = folderOf(report.errorFilePath());
    if (!errorFolder.empty() && !folderExists(errorFolder)) report.holdErrorFile();
    const std::string header = errorFileHeader(typedCommandLine(argc, argv), runTimestamp);
    if (report.hasErrorFile()) report.errorFileBlock(header);

    plat::FileLock lock = nullptr;
    auto refuse = [&]() {
        report.releaseErrorFile();
        plat::unlockFile(lock);
        if (options.finalPrompt) waitForKey();
        return kExitRunRefused;
    };

    reportRefusals(options, report, header);
    if (runCannotStart(options, report)) return refuse();

    // Nothing is removed before the run knows it has something to back up.
    std::vector<Source> sources = examineSources(options, report);
    if (allMissing(sources)) {
        report.failureLines("Kein Quellpfad ... FEHLER (Datensicherung abgebrochen)\n");
        return refuse();
    }
    if (!lockTarget(options, report, lock)) return refuse();
    report.releaseErrorFile();
    // Asked of the lock file, which lies on the target's file system also where the target
    // is the root of a disk.
    chooseSubfolders(sources, ignoresCase(joinPath(options.targetPath, kLockFileName)));
    // Whatever the run writes into its target reaches the disk before it is declared whole.
    plat::prepareFlush(options.targetPath.c_str());
    warnAboutSharedFolders(options, report);
    if (!takeFreeSecond(options, report, runTimestamp)) return refuse();

    DirWalker walker;
    resetDateTable();
    const ArchiveSettings settings = archiveSettings(options, runTimestamp);
    const Rotation rotation =
        rotateArchiveFolders(settings, report, runTimestamp, walker, guardedSources(sources));
    const std::string& newFolderPath = rotation.newFolderPath;
    if (newFolderPath.empty()) return refuse();

    runCounters = RunCounters{};
    report.consoleLine("Kopieren gestartet ...\n");
    // The folder tells which sources it holds, so that a later run of another job into
    // the same target leaves it alone. Written first: a one-source copy gives the folder
    // its source's times at its end.
    bool whole = writeSourcesFile(rotation.newFolder.get(), sourcesHeld(sources));
    if (!whole)
        report.failureLines(formatText("Archivordner %s ... FEHLER (Liste der Quellpfade kann "
                                       "nicht geschrieben werden)\n",
                                       newFolderPath.c_str()));
    ChecksumWriter sums;
    if (options.checksums && !sums.start(rotation.newFolder.get(), newFolderPath)) {
        whole = false;
        report.failureLines(
            formatText("Pruefsummen-Datei %s ... FEHLER (kann nicht angelegt werden)\n",
                       joinPath(newFolderPath, kChecksumFileName).c_str()));
    }
    plat::startFlushingAhead(options.targetPath.c_str());
    if (!copySources(options, report, sources, newFolderPath, rotation.newFolder.get(),
                     settings.latestArchiveDate, sums.started() ? &sums : nullptr))
        whole = false;
    // Complete before the folder is declared whole, which puts it on the disk with the rest.
    if (sums.started() && !sums.complete()) {
        whole = false;
        report.failureLines(
            formatText("Pruefsummen-Datei %s ... FEHLER (kann nicht geschrieben werden)\n",
                       joinPath(newFolderPath, kChecksumFileName).c_str()));
    }

    Timestamp shifted = runTimestamp;
    shiftBySeconds(shifted, -21600);
    if (options.classicScheme && dateTableCount() > 0)
        applyClassicScheme(settings, report, shifted, walker);

    // Several sources: the folder that holds their subfolders opens up as a new folder
    // would be; one source: it took the source's own mode with the copy.
    if (sources.size() > 1) plat::giveUsualFolderMode(rotation.newFolder.get());
    // The archive folder is a finished backup from here on; only then may the newest
    // earlier one go, where the limit asks for that. One that no longer stands under its
    // name (said there) is no backup under it: it stays marked, and the earlier one stays.
    plat::stopFlushingAhead();
    Held target(plat::holdDestination(options.targetPath.c_str()));
    const bool named = stillNamedIn(target.get(), fileNameOf(newFolderPath),
                                    rotation.newFolder.get(), "Archivordner " + newFolderPath,
                                    report);
    // A folder that is not whole, or that holds nothing of any source, stays marked: it
    // never counts toward the limit, is never built on and never kept, and the next run
    // removes it first. The last whole one stays meanwhile.
    if (named && noSourceHeldFiles(sources)) {
        report.failureLines(formatText("Archivordner %s ... FEHLER (alle Quellpfade sind leer, "
                                       "zaehlt nicht als Sicherung)\n",
                                       newFolderPath.c_str()));
    } else if (named && !whole) {
        report.failureLines(formatText("Archivordner %s ... FEHLER (nicht vollstaendig "
                                       "geschrieben, bleibt als unvollstaendig markiert)\n",
                                       newFolderPath.c_str()));
    } else if (named && declareWholeIn(rotation.newFolder.get(), newFolderPath, report)) {
        finishRotation(settings, report, rotation, walker);
    } else if (named) {
        report.failureLines(formatText("Archivordner %s ... FEHLER (Markierung als unvollstaendig "
                                       "kann nicht entfernt werden)\n",
                                       newFolderPath.c_str()));
    }
    printSummary(options, report, runTimestamp);
    report.consoleLine("\n%i %s\n\n", weekdayIndex(shifted), dateTimeText(runTimestamp));

    // A run waiting for its key must not keep the next scheduled run from its target.
    plat::unlockFile(lock);
    if (options.finalPrompt) waitForKey();
    // A run in doubt kept what it would have removed: the scheduler must see it.
    return report.failureReported() || !options.holdReasons.empty() ? kExitWithFailures
                                                                     : kExitAllCopied;
}
