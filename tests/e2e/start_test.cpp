// The program's first step: the usage text, the banner, and command lines it refuses.
#include <filesystem>
#include <string>

#include "e2e/runner.h"
#include "support/tempdir.h"

namespace {

// The exact text the program must print, compared byte for byte, so any change to its help text
// must be made here too; it opens with the same blank line and "VAULTIX.EXE V2.0" banner that the
// later tests expect at the start of every run's output.
const char* const kUsage =
    "\n"
    "VAULTIX.EXE V2.0\n"
    "\n"
    "Programmaufruf : vaultix.exe <Quellpfad> <Zielpfad> [Parameter (optional)]\n"
    "\n"
    "          'vaultix.exe' kopiert alle Dateien (*.*) mit allen\n"
    "          Unterverzeichnissen (auch leere)\n"
    "          vom Quellpfad in den Zielpfad (+Archivordner).\n"
    "\n"
    "          Es werden auch schreibgeschuetzte und versteckte\n"
    "          Dateien, sowie Systemdateien ohne weitere Nachfrage\n"
    "          kopiert.\n"
    "\n"
    "          [Parameter (optional)]\n"
    "          /E=<Fehler-Datei>\n"
    "               Fehler-Datei ... Dateiname oder Pfad\n"
    "               Datei wird nicht ueberschrieben sondern angefuegt\n"
    "          /F=<Fehler-Datei>\n"
    "               Fehler-Datei ... Dateiname oder Pfad\n"
    "               Datei wird nicht ueberschrieben sondern angefuegt\n"
    "               Detaillierte Informationen in der Datei so wie am Bildschirm\n"
    "          /Z=<Anzahl der Archivordner>\n"
    "               Gibt die Maximalzahl der Archivordner an (Standard=3).\n"
    "               Am Zielpfad wird ein Ordner in der Form 'ARCHIV_YYYYMMTT_hhmmss'\n"
    "               erzeugt und zur Archivierung verwendet.\n"
    "               Wird die Maximalzahl der Archivordner ueberschritten,\n"
    "               dann wird der aelteste geloescht.\n"
    "          /Q=<Zusaetzlicher Quellpfad>\n"
    "               Sie koennen einen weiteren Quellpfad angeben, der im gleichen\n"
    "               Archivordner gesichert werden soll.\n"
    "               In diesem Fall werden die Ordner der Quellpfade als\n"
    "               Unterordner angelegt.\n"
    "               Wenn Sie mehr als 2 Quellpfade gemeinsam sichern wollen,\n"
    "               dann verwenden Sie /L.\n"
    "          /L=<Dateiname>\n"
    "               Name oder Pfad der ASCII-Datei, die untereinander alle\n"
    "               zu sichernde Quellpfade enthaelt.\n"
    "               In diesem Fall werden die Ordner der Quellpfade als\n"
    "               Unterordner angelegt.\n"
    "          /S   nicht in Kombination mit /K.\n"
    "               Jede x-te Sicherung wird zusaetzlich im Unterverzeichnis\n"
    "               'SICHER' abgespeichert und nicht mehr geloescht.\n"
    "               'x' ist die Anzahl der Archivordner, wie bei /Z angegeben\n"
    "               (oder Standard=3).\n"
    "          /K   Klassisches Archivschema.\n"
    "               Die Anzahl der Archivordner (/Z) wird mindestens auf 10 gesetzt.\n"
    "               Die letzten 5 Wochen (letzte Sicherung der Woche) werden\n"
    "               zusaetzlich im Unterverzeichnis 'WOCHEN' gesichert.\n"
    "               Die letzten 12 Monate (letzte Sicherung im Monat) werden\n"
    "               zusaetzlich im Unterverzeichnis 'MONATE' gesichert.\n"
    "               Jedes Jahr (letzte Sicherung im Jahr) wird zusaetzlich\n"
    "               im Unterverzeichnis 'JAHRE' gesichert.\n"
    "               Datensicherungen zwischen 0:00 und 6:00 werden zum Vortag\n"
    "               gezaehlt (Fuer naechtliche Sicherungen nach Mitternacht).\n"
    "               Zusaetzliche Sicherungen (Woche, Monat, Jahr) werden erst\n"
    "               bei der darauffolgenden Datensicherung kopiert.\n"
    "          /W=<Monat> nur in Kombination mit /K\n"
    "               Bei einem abweichenden Wirtschaftsjahr wird hier das erste Monat\n"
    "               des Wirtschaftsjahres angegeben.\n"
    "               Die Jahressicherung nach dem klassischen Archivschema ist jetzt\n"
    "               die letzte Sicherung im Wirtschaftsjahr.\n"
    "          /X   ohne abschliessende Eingabeaufforderung.\n"
    "          /H   Unveraenderte Dateien als feste Verknuepfung anlegen.\n"
    "          /P   Pruefsummen-Datei im Archivordner anlegen.\n"
    "\n"
    "Pruefaufruf    : vaultix.exe /P <Zielpfad oder Archivordner> [/E= /F= /X]\n";

// std::filesystem::is_empty throws when the folder does not exist, so this only works on folders
// that the fixture has made.
bool isEmptyFolder(const std::string& path) {
    return std::filesystem::is_empty(std::filesystem::path(path));
}

// Each test gets its own TempDir as the program's current folder, so an empty folder after the run
// shows that nothing was written there, neither an error file nor an archive folder.
class StartTest : public e2e::E2ETest {
protected:
    TempDir work;  // the program's current folder
    // Every run starts in `work`, so any relative path the program might use resolves inside the
    // folder the tests check.
    e2e::RunExtras inWork() const {
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        return extras;
    }
};

// The usage text: exit code 0 for a person asking (no argument, "/?", "/Hilfe", "/help" in
// any case, anywhere), 1 for a call that forgot a path, with a line that says which.
// Input from a file is no person's key: nothing of it is read.
TEST_P(StartTest, TooShortCommandLineShowsUsageAndTouchesNothing) {
    const std::string noTarget = "Kein Zielpfad ... FEHLER (Datensicherung abgebrochen)\n";
    // One row per command line: the arguments, the exit code expected, and the line that must
    // follow the usage text. That line is empty for the help requests, so their output equals
    // kUsage exactly.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string missing;  // the line behind the usage text
    } commandLines[] = {
        {{}, 0, ""},
        {{"/?"}, 0, ""},
        {{"quelle", "ziel", "/X", "/?"}, 0, ""},
        {{"/Hilfe"}, 0, ""},
        {{"/help"}, 0, ""},
        {{"quelle", "ziel", "/HILFE", "/X"}, 0, ""},
        {{"/P", "/Hilfe"}, 0, ""},
        {{"quelle"}, 1, noTarget},
        {{"/P"}, 1, "Kein Pruefpfad ... FEHLER (Pruefung abgebrochen)\n"},
        {{"/x"}, 1, "Kein Quellpfad und kein Zielpfad ... FEHLER (Datensicherung abgebrochen)\n"},
    };
    for (const auto& c : commandLines) {
        // Labels a failing row by its first and last argument, for example "quelle ... /?" for
        // {"quelle", "ziel", "/X", "/?"}.
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args.front() + " ... " + c.args.back());
        // Two characters are offered on standard input so that any read by the program would show
        // up in stdinConsumed.
        e2e::ProcessResult r = run(c.args, std::string("kq"), inWork());
        // kUsage + c.missing builds a std::string from the const char* and the row's line, so rows
        // with an empty line compare against the bare usage text.
        EXPECT_EQ(r.out, kUsage + c.missing);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.stdinConsumed, 0);
        EXPECT_TRUE(isEmptyFolder(work.path()));
    }
}

// With no standard input at all, the usage text must still come out unchanged, and the run must
// end with exit code 0 and leave the current folder empty.
TEST_P(StartTest, UsageEndsWithoutStandardInput) {
    e2e::ProcessResult r = run({}, std::nullopt, inWork());
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(isEmptyFolder(work.path()));
}

TEST_P(StartTest, OverlongSourceIsSkippedWithALineAndTheRunGoesOn) {
    const std::string source = work / "Daten";
    // A single name of 300 characters makes the /Q path too long, while the main source and the
    // target stay short and valid.
    const std::string tooLong = work / std::string(300, 'q');
    const std::string target = work / "Sicherung";
    makeDirs(source);
    e2e::ProcessResult r = run({programPath(source), programPath(target),
                                option("/Q=", tooLong), "/X"},
                               std::nullopt, inWork());
    // rfind with position 0 only matches at the very start, so this checks that the output begins
    // with the banner.
    EXPECT_EQ(r.out.rfind("\nVAULTIX.EXE V2.0\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nQuellpfad " + programPath(tooLong) +
                         " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n"),
              std::string::npos)
        << r.out;
    // Exit code 2 means the run finished but skipped something, unlike the 1 of a run that was
    // refused.
    EXPECT_EQ(r.exitCode, 2);
}

// An overlong target is fatal. The output must be exactly the banner and one line, with no
// rotation or copying messages in between.
TEST_P(StartTest, OverlongTargetEndsTheRunBeforeAnythingIsTouched) {
    const std::string source = work / "Daten";
    makeDirs(source);
    const std::string target = work / std::string(300, 'z');
    const std::string errorFile = work / "fehler.txt";
    // /E comes after /X, so the options are accepted in any order. The refusal must also be
    // appended to the error file, which the usage text says is never overwritten.
    e2e::ProcessResult r = run({programPath(source), programPath(target), "/X",
                                option("/E=", errorFile)},
                               std::nullopt, inWork());
    const std::string line =
        "Zielpfad " + programPath(target) + " ... FEHLER (Pfad zu lang, Datensicherung abgebrochen)\n";
    EXPECT_EQ(r.out, "\nVAULTIX.EXE V2.0\n" + line);
    EXPECT_EQ(r.exitCode, 1) << "a scheduler must see that nothing was backed up";
    EXPECT_NE(e2e::readProgramText(errorFile).find(line), std::string::npos);
    // The too-long target folder must not have been created, even partly.
    EXPECT_FALSE(exists(target));
}

TEST_P(StartTest, SourceWithNothingLeftAfterItsTailIsRefusedNotTakenAsTheCurrentFolder) {
    // The current folder holds a file that must not end up in any archive.
    writeFile(work / "fremd.txt", "x");
    const std::string target = work / "Sicherung";
    // An empty argument and a bare "\*.*" both leave nothing once the tail is removed. Each must
    // be refused on its own line, and then the run ends because no source is left.
    for (const std::string& source : {std::string(""), std::string("\\*.*")}) {
        e2e::ProcessResult r = run({source, programPath(target), "/X"}, std::nullopt, inWork());
        EXPECT_EQ(r.out, "\nVAULTIX.EXE V2.0\nQuellpfad " + source +
                             " ... FEHLER (kein gueltiger Pfad, wird nicht gesichert)\n"
                             "Kein Quellpfad ... FEHLER (Datensicherung abgebrochen)\n");
        EXPECT_EQ(r.exitCode, 1);
        // The same target is used for both sources, so this also checks that the first refused run
        // left nothing behind for the second.
        EXPECT_FALSE(exists(target));
    }
}

// TEST_P cases run only after the suite is instantiated; this macro does that for StartTest.
VAULTIX_E2E_FLAVOURS(StartTest);

}  // namespace
