/*
 * Checks archive folders without changing them: runCheck reads options from the fourth argument
 * on, then resolves the path given after /P. foldersToCheck decides whether that path is one
 * archive folder or a target holding several, and ArchiveChecker compares each folder it returns.
 * The checker's counters feed a summary shown on the console and written to the error file. The
 * exit code is 0 when everything matched, 2 when any failure line was reported, and 1 when nothing
 * was checked.
 */
#include "app/checkrun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"
#include "archive/archivecheck.h"
#include "archive/foldertable.h"
#include "copy/treecopy.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/platform.h"

namespace {

// upper must already be in upper case, since only text is converted before the comparison.
bool sameUpper(const std::string& text, const char* upper) { return upperAscii(text) == upper; }

// Where kept copies lie below a target.
constexpr const char* kKeptFolders[] = {"SICHER", "WOCHEN", "MONATE", "JAHRE"};

// Sorted, so folders are checked in the same order on every run; an unreadable folder gives an
// empty list.
std::vector<std::string> subfoldersOf(const std::string& folder) {
    std::vector<std::string> names;
    plat::FindData found;
    plat::FindHandle h = plat::findFirst(joinPath(folder, "*").c_str(), found);
    if (!h) return names;
    do {
        std::string name = found.name;
        // Reparse points are skipped, so a link never leads the check into a folder outside the
        // target.
        if (name == "." || name == ".." || !(found.attributes & plat::kAttrFolder) ||
            (found.attributes & plat::kAttrReparsePoint))
            continue;
        names.push_back(name);
    } while (plat::findNext(h, found));
    plat::findClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const std::string& folder, const char* name) {
    // Any entry counts, whether a file or a folder, as long as its attributes can be read.
    return plat::getAttributes(joinPath(folder, name).c_str()) != plat::kAttrInvalid;
}

// The path names one archive folder (or kept copy) when it holds the program's files or
// carries an archive name; otherwise it is a target with archive folders below it.
std::vector<std::string> foldersToCheck(const std::string& path) {
    if (holds(path, kChecksumFileName) || holds(path, kUnfinishedMarkerName) ||
        holds(path, kSourcesFileName) ||
        isArchiveName(upperAscii(fileNameOf(path))))
        return {path};
    std::vector<std::string> folders;
    for (const std::string& name : subfoldersOf(path))
        if (isArchiveName(upperAscii(name))) folders.push_back(joinPath(path, name));
    // Archive folders directly below the target come first, then every copy inside each kept
    // folder.
    for (const std::string& name : subfoldersOf(path)) {
        bool kept = false;
        for (const char* keptName : kKeptFolders) kept = kept || sameUpper(name, keptName);
        if (!kept) continue;
        // Each subfolder of a kept folder is taken as a copy, whatever its name.
        for (const std::string& copy : subfoldersOf(joinPath(path, name)))
            folders.push_back(joinPath(joinPath(path, name), copy));
    }
    return folders;
}

}  // namespace

bool isCheckCall(int argc, const char* const* argv) {
    // Also matches "/p"; main only calls this with at least three arguments.
    return argc >= 2 && sameUpper(argv[1], "/P");
}

int runCheck(int argc, const char* const* argv) {
    constexpr int kAllMatched = 0, kNothingChecked = 1, kDamageFound = 2;
    if (!plat::startUp()) {
        // Before any option is known: the console alone.
        Report console;
        console.consoleLine("Schwerwiegender Fehler: %s\n", "Initialisierung fehlgeschlagen");
        return kNothingChecked;
    }
    std::string errorFilePath;
    bool detailed = false, finalPrompt = true;
    std::vector<std::string> ignored;
    // Index 1 is "/P" and index 2 is the path, so options start at 3.
    for (int i = 3; i < argc; ++i) {
        std::string argument = argv[i];
        std::string upper = upperAscii(argument);
        if (upper == "/X") {
            finalPrompt = false;
        } else if (upper.rfind("/E=", 0) == 0 || upper.rfind("/F=", 0) == 0) {
            // The value is cut from the original argument, so the path keeps its case; a later /E=
            // or /F= replaces an earlier one.
            errorFilePath = argument.substr(3);
            stripPathTail(errorFilePath);
            if (!errorFilePath.empty()) errorFilePath = plat::typedPath(errorFilePath);
            detailed = upper[1] == 'F';
        } else {
            // Held until the Report exists, so these lines also reach the error file.
            ignored.push_back(argument);
        }
    }
    // Every line of the check, and whether it met damage.
    Report report(errorFilePath, detailed);
    report.consoleLine("\n%s\n", kBannerText);
    for (const std::string& argument : ignored)
        report.failureLines(formatText(
            "Parameter %s ... FEHLER (unbekannter Parameter, wird ignoriert)\n", argument.c_str()));

    // Without a path, the path stays empty and is reported as not found.
    std::string path = argc >= 3 ? argv[2] : "";
    stripPathTail(path);
    if (!path.empty()) path = plat::typedPath(path);
    int exitCode = kNothingChecked;
    uint32_t attributes = path.empty() ? plat::kAttrInvalid : plat::getAttributes(path.c_str());
    if (attributes == plat::kAttrInvalid || !(attributes & plat::kAttrFolder)) {
        report.failureLines(formatText(
            "Pruefpfad %s ... FEHLER (nicht gefunden, Pruefung abgebrochen)\n", path.c_str()));
    } else {
        report.errorFileLine("\n\n------------------------------\n%s\n[vaultix /P %s]\n\n",
                             kBannerText, path.c_str());
        report.consoleLine("Pruefung gestartet ...\n");
        ArchiveChecker checker(report);
        checker.check(foldersToCheck(path));
        const CheckCounters& c = checker.counters();
        std::string summary = formatText("\n\nGepruefte Archivordner : %i\n", c.folders);
        summary += formatText("Gepruefte Dateien      : %i\n\n", c.files);
        summary += formatText("   ... %i Dateien beschaedigt, fehlend oder nicht verzeichnet\n",
                              c.damaged);
        if (c.notChecked > 0)
            summary += formatText("   ... %i Archivordner nicht geprueft (Pruefsummen-Datei "
                                  "fehlt oder kann nicht gelesen werden)\n",
                                  c.notChecked);
        if (c.removed > 0)
            summary += formatText("   ... %i Dateien nicht geprueft (Archivordner waehrend der "
                                  "Pruefung entfernt)\n",
                                  c.removed);
        report.bothLines(summary + "\n");
        // Exit code 0 says that every archive folder asked for was checked and whole: one
        // that could not be checked is a failure, reported as such.
        if (c.folders == 0 && c.notChecked == 0) {
            report.failureLines(formatText(
                "Pruefpfad %s ... FEHLER (kein Archivordner mit Pruefsummen-Datei)\n",
                path.c_str()));
        } else {
            // Any failure line counts here, an ignored parameter too, so an unknown option gives 2
            // even when every file matched.
            exitCode = report.failureReported() ? kDamageFound : kAllMatched;
        }
    }
    if (finalPrompt) waitForKey();
    return exitCode;
}
