// What a user types, or forgets: a slip on the command line or in a list file never costs
// an archive folder. A run that meets input it does not fully understand backs up what it
// can, removes nothing, names the cause in a FEHLER line and ends with exit code 2; the
// well-formed forms keep working.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/backup_run.h"

namespace {

using backup::archiveName;

const std::string kStart = "2007-06-27 14:05:33";
// Three archive folders of earlier runs: with the default limit of 3 a clear run removes
// the oldest, with /Z=2 the two oldest.
const std::vector<std::string> kOld = {"ARCHIV_20070624_221500", "ARCHIV_20070625_221500",
                                       "ARCHIV_20070626_221500_S"};

class Slips : public backup::BackupRun {
protected:
    void SetUp() override {
        BackupRun::SetUp();
        makeTree("daten");
        makeTree("mail");
    }
    void freshTarget() {
        removeAll(host("ziel"));
        for (const std::string& name : kOld) writeFile(host("ziel/" + name + "/alt.txt"), name);
    }
    // Lays a free drive letter of Wine's prefix on the host folder rel (removed when the
    // test ends); its "X:", or empty where no letter is free.
    std::string driveOn(const std::string& rel) {
        const char* prefixVar = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        const std::string devices =
            (prefixVar ? std::string(prefixVar) : std::string(home ? home : "") + "/.wine") + "/dosdevices";
        makeDirs(host(rel));
        // The first letter not taken, by the prefix or by a test beside this one.
        for (char c = 'r'; c <= 'y'; ++c) {
            const std::string link = devices + "/" + c + ":";
            if (symlink(host(rel).c_str(), link.c_str()) != 0) continue;
            driveLinks.push_back(link);
            return backup::upper(std::string(1, c)) + ":";
        }
        return std::string();
    }
    void TearDown() override {
        for (const std::string& link : driveLinks) unlink(link.c_str());
        BackupRun::TearDown();
    }
    std::vector<std::string> driveLinks;

    // The archive folders of earlier runs still there.
    std::vector<std::string> oldLeft() const {
        std::vector<std::string> left;
        for (const std::string& name : kOld)
            if (exists(host("ziel/" + name))) left.push_back(name);
        return left;
    }
};

// Each row: the arguments behind source and target (a list file's content where one is
// given), and what must hold afterwards.
TEST_P(Slips, DoubtHoldsTheRotationClearInputRotates) {
    struct Row {
        const char* what;
        std::vector<std::string> options;
        std::optional<std::string> list;  // written to liste.txt, "/L=" added
        int exitCode;
        std::string fehler;               // a line of console and error file; empty: none
        size_t oldKept;                   // how many of the three earlier folders remain
    };
    const std::string missingList = at("fehlt.txt");
    const std::string list = programPath(host("liste.txt"));
    const std::string mail = at("mail");
    // UTF-16LE with its mark, as Notepad's "Unicode" and PowerShell 5's ">" write it.
    std::string utf16 = "\xFF\xFE";
    for (char c : mail + "\r\n") utf16 += std::string{c, '\0'};
    const Row rows[] = {
        {"limit without digits", {"/Z=drei"}, std::nullopt, 2,
         "Parameter /Z=drei ... FEHLER (keine Zahl, wird ignoriert)", 3},
        {"limit of 0", {"/Z=0"}, std::nullopt, 2,
         "Parameter /Z=0 ... FEHLER (Anzahl kleiner als 1, wird ignoriert)", 3},
        {"empty limit", {"/Z="}, std::nullopt, 2,
         "Parameter /Z= ... FEHLER (keine Zahl, wird ignoriert)", 3},
        {"unknown argument", {"/Y"}, std::nullopt, 2,
         "Parameter /Y ... FEHLER (unbekannter Parameter, wird ignoriert)", 3},
        {"month out of range", {"/W=13"}, std::nullopt, 2,
         "Parameter /W=13 ... FEHLER (kein Monat von 1 bis 12, wird ignoriert)", 3},
        // A variable of a batch file left empty.
        {"list file not named", {"/L="}, std::nullopt, 2,
         "Parameter /L= ... FEHLER (kein Dateiname, wird ignoriert)", 3},
        {"extra source not named", {"/q=", " "}, std::nullopt, 2,
         "Parameter /q=   ... FEHLER (kein Pfad, wird ignoriert)", 3},
        {"list file missing", {"/L=" + missingList}, std::nullopt, 2,
         "Quellpfad-Datei " + missingList + " ... FEHLER (kann nicht gelesen werden)", 3},
        {"list line refused", {}, mail + "\n" + std::string(600, 'x') + "\n", 2,
         "Quellpfad in Zeile 2 von " + list + " ... FEHLER (Pfad zu lang, wird nicht gesichert)", 3},
        {"UTF-16 list without its mark", {}, utf16.substr(2), 2,
         "Quellpfad-Datei " + list + " ... FEHLER (Zeichenkodierung nicht erkannt)", 3},
        {"list that names nothing", {}, std::string("\r\n \r\n"), 2,
         "Quellpfad-Datei " + list + " ... FEHLER (enthaelt keinen Quellpfad)", 3},
        // The well-formed forms: the rotation goes on.
        {"upper case", {"/Z=2"}, std::nullopt, 0, "", 1},
        {"lower case", {"/z=2"}, std::nullopt, 0, "", 1},
        {"blank behind =", {"/Z=", "2"}, std::nullopt, 0, "", 1},
        {"default limit", {}, std::nullopt, 0, "", 2},
        {"UTF-16LE list", {}, utf16, 0, "", 2},
        {"UTF-8 list with a mark, empty lines, no final line end", {},
         "\xEF\xBB\xBF\r\n\r\n" + mail, 0, "", 2},
        {"list lines as Explorer copies a path, blanks and a tab", {},
         "  \"" + mail + "\"\t\r\n", 0, "", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshTarget();
        std::vector<std::string> args = {at("daten"), at("ziel"), option("/E=", host("fehler.txt")),
                                         "/X"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        if (row.list) {
            writeFile(host("liste.txt"), *row.list);
            args.push_back(option("/L=", host("liste.txt")));
        }
        removeAll(host("fehler.txt"));
        e2e::ProcessResult r = runAt(kStart, args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
        EXPECT_EQ(oldLeft().size(), row.oldKept) << r.out;
        const std::string errors = e2e::readProgramText(host("fehler.txt"));
        if (!row.fehler.empty()) {
            EXPECT_NE(r.out.find("\n" + row.fehler + "\n"), std::string::npos) << r.out;
            EXPECT_NE(errors.find("\n" + row.fehler + "\n"), std::string::npos) << errors;
            EXPECT_NE(r.out.find("\nArchivordner werden nicht geloescht ("), std::string::npos)
                << r.out;
        } else {
            EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;
        }
        // The backup itself is made in every case; with a list every source is in its
        // subfolder.
        const std::string archive = "ziel/" + archiveName(kStart, false);
        if (row.list && row.exitCode == 0) {
            EXPECT_TRUE(holdsTree(archive + "/daten", "daten")) << r.out;
            EXPECT_TRUE(holdsTree(archive + "/mail", "mail")) << r.out;
        } else {
            EXPECT_TRUE(holdsTree(archive, "daten") || holdsTree(archive + "/daten", "daten")) << r.out;
        }
    }
}

// The key at the end only where a person can press one. A run without /X whose input is
// nothing, or a pipe that never ends (a scheduler, a service), ends by itself.
TEST_P(Slips, KeyIsAwaitedOnlyAtATerminal) {
    enum Input { Nothing, EndlessPipe, Terminal };
    const struct Row {
        const char* what;
        std::vector<std::string> args;  // behind the program; "SRC TGT" for a backup
        Input input;
        int exitCode;
        bool waits;
    } rows[] = {
        {"no input", {"SRC", "TGT"}, Nothing, 0, false},
        {"a pipe that never ends", {"SRC", "TGT"}, EndlessPipe, 0, false},
        {"a terminal", {"SRC", "TGT"}, Terminal, 0, true},
        {"a terminal with /x", {"SRC", "TGT", "/x"}, Terminal, 0, false},
        {"usage, a pipe that never ends", {}, EndlessPipe, 0, false},
        {"usage at a terminal", {}, Terminal, 0, true},
        {"one argument at a terminal", {"SRC"}, Terminal, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshTarget();
        std::vector<std::string> args;
        for (const std::string& a : row.args)
            args.push_back(a == "SRC" ? at("daten") : a == "TGT" ? at("ziel") : a);
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        extras.stdinEndlessPipe = row.input == EndlessPipe;
        // The summary of a run, or what follows the last option of the usage text.
        if (row.input == Terminal)
            extras.terminalKeyAfter = row.args.size() >= 2 ? "Dateien konnten nicht kopiert werden"
                                                           : "<Zielpfad oder Archivordner>";
        e2e::ProcessResult r = run(args, std::nullopt, extras);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
        if (row.input == Terminal) {
            EXPECT_EQ(r.waitedForKey, row.waits) << r.out;
        }
        // Keys wait in the pipe: none is taken, so no run depends on what a pipe holds,
        // and a run that waited would be seen by this, not only by its hang.
        if (row.input == EndlessPipe) {
            EXPECT_EQ(r.stdinConsumed, 0) << r.out;
        }
    }
}

// An option where a path belongs refuses the run before it touches anything: "SRC /X
// TGT" would otherwise back up into the folder "\X" of the current drive.
TEST_P(Slips, OptionInAPathsPlaceTouchesNothing) {
    freshTarget();
    e2e::RunExtras extras;
    extras.workingFolder = work.path();
    e2e::ProcessResult r = run({at("daten"), "/X", at("ziel")}, std::nullopt, extras);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\nZielpfad /X ... FEHLER (ist ein Parameter, kein Pfad, Datensicherung "
                         "abgebrochen)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(subfolders(host("ziel")), kOld);
    EXPECT_FALSE(exists(host("X")));
}

// A blank in a path typed without quotes (a scheduled task's command): the target's
// piece and the word behind it reach the program apart. The run cannot know its target
// and touches nothing, where it would back up into E:\Meine night after night.
TEST_P(Slips, UnquotedBlankInTheTargetTouchesNothing) {
    freshTarget();
    const std::vector<std::string> args = {at("daten"), at("Meine"), "Sicherung",
                                           option("/E=", host("fehler.txt")), "/X"};
    e2e::ProcessResult r = runAt(kStart, args);
    const std::string line = "Parameter Sicherung ... FEHLER (kein Parameter, ein Pfad mit "
                             "Leerzeichen gehoert in Anfuehrungszeichen, Datensicherung "
                             "abgebrochen)\n";
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, backup::kBanner + line);
    EXPECT_EQ(e2e::readProgramText(host("fehler.txt")),
              header(args, kStart) + line);
    EXPECT_FALSE(exists(host("Meine")));
    EXPECT_EQ(subfolders(host("ziel")), kOld);
}

// Every "/Q=" and every "/L=" adds its sources; none replaces another, which backed up
// less than asked while the rotation removed the folders that held the rest.
TEST_P(Slips, EveryExtraSourceAndEveryListAdds) {
    makeTree("fotos");
    writeFile(host("liste-mail.txt"), at("mail") + "\r\n");
    writeFile(host("liste-fotos.txt"), at("fotos") + "\r\n");
    const struct {
        const char* what;
        std::vector<std::string> options;
    } rows[] = {
        {"two extra sources", {option("/Q=", host("mail")), option("/q=", host("fotos"))}},
        {"two lists",
         {option("/L=", host("liste-mail.txt")), option("/L=", host("liste-fotos.txt"))}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshTarget();
        std::vector<std::string> args = {at("daten"), at("ziel"), "/X"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        e2e::ProcessResult r = runAt(kStart, args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string archive = "ziel/" + archiveName(kStart, false);
        EXPECT_EQ(subfolders(host(archive)), (std::vector<std::string>{"daten", "fotos", "mail"}));
        EXPECT_TRUE(holdsTree(archive + "/daten", "daten")) << r.out;
        EXPECT_TRUE(holdsTree(archive + "/mail", "mail")) << r.out;
        EXPECT_TRUE(holdsTree(archive + "/fotos", "fotos")) << r.out;
        EXPECT_EQ(oldLeft().size(), 2u) << r.out;
    }
}

// Two error files named: the last takes the run's lines, as before; both get the header
// (the command line as typed) and the FEHLER line that says where the rest went, and the
// run keeps every archive folder. The same file named twice is no doubt.
TEST_P(Slips, EveryErrorFileNamedHearsOfTheOther) {
    freshTarget();
    const std::string first = host("Log Dateien/erste.txt"), last = host("fehler.txt");
    makeDirs(host("Log Dateien"));
    const std::vector<std::string> args = {at("daten"), at("ziel"), option("/F=", first),
                                           option("/E=", last), "/X"};
    e2e::ProcessResult r = runAt(kStart, args);
    const std::string line = "Fehler-Datei " + programPath(first) +
                             " ... FEHLER (mehr als eine Fehler-Datei angegeben, die Meldungen "
                             "stehen in " + programPath(last) + ")\n";
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("\n" + line), std::string::npos) << r.out;
    EXPECT_EQ(oldLeft().size(), 3u) << r.out;
    const std::string top = header(args, kStart);
    EXPECT_EQ(e2e::readProgramText(first), top + line);
    const std::string errors = e2e::readProgramText(last);
    EXPECT_EQ(errors.rfind(top + line, 0), 0u) << errors;
    EXPECT_NE(errors.find("\nEnde der Datensicherung : "), std::string::npos) << errors;
    EXPECT_TRUE(holdsTree("ziel/" + archiveName(kStart, false), "daten")) << r.out;

    freshTarget();
    removeAll(last);
    e2e::ProcessResult same = runAt(kStart, {at("daten"), at("ziel"), option("/E=", last),
                                             option("/F=", last), "/X"});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_EQ(same.out.find("FEHLER"), std::string::npos) << same.out;
    EXPECT_EQ(oldLeft().size(), 2u) << same.out;
}

// Windows paths as people type them: a name with a trailing dot or blank is the name
// without it (the folder Explorer can open), "." and ".." resolved; a quoted path ending
// in a backslash, run from a batch file by cmd, is that path.
TEST_P(Slips, TypedWindowsPaths) {
    if (!isWine()) GTEST_SKIP() << "Windows path forms";
    writeFile(host("Meine Daten/m.txt"), "m");
    const std::string sub = at("Meine Daten");
    e2e::ProcessResult r = runAt(kStart, {at("daten") + "\\..\\daten\\.", at("neu") + ". ", "/X"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(holdsTree("neu/" + archiveName(kStart, true), "daten")) << r.out;
    EXPECT_EQ(subfolders(work.path()), (std::vector<std::string>{"Meine Daten", "daten", "mail", "neu"}));

    // The batch file as a user writes it; the program's exit code is the batch's.
    const std::string batch = host("sicherung.bat");
    writeFile(batch, "@\"" + e2e::wineZPath(VAULTIX_WIN_EXE) + "\" \"" + sub + "\\\" \"" +
                         at("ziel") + "\" /X\r\n@exit /b %ERRORLEVEL%\r\n");
    freshTarget();
    e2e::ProcessRequest request;
    request.argv = {"wine", "cmd", "/c", programPath(batch)};
    request.environment = {{"WINEDEBUG", "-all"}};
    request.workingFolder = work.path();
    e2e::ProcessResult b = e2e::runProcess(request);
    EXPECT_EQ(b.exitCode, 0) << b.out << b.err;
    bool found = false;
    for (const std::string& name : subfolders(host("ziel")))
        if (name.rfind("ARCHIV_", 0) == 0 && exists(host("ziel/" + name + "/m.txt"))) found = true;
    EXPECT_TRUE(found) << b.out;
}

// A drive's root as target, the commonest of all (an external disk): every check on the
// target works for a root. Under Wine a drive letter of its own leads to a test folder.
TEST_P(Slips, DriveRootAsTarget) {
    if (!isWine()) GTEST_SKIP() << "drive letters";
    const std::string drive = driveOn("laufwerk");
    if (drive.empty()) GTEST_SKIP() << "no drive letter could be laid on a test folder";

    const std::string later = "2007-06-28 14:05:33";
    e2e::ProcessResult first = runAt(kStart, {at("daten"), drive + "\\", "/X"});
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_NE(first.out.find("Archivordner " + drive + "\\" + archiveName(kStart, true) + " neu erstellt\n"),
              std::string::npos)
        << first.out;
    EXPECT_TRUE(holdsTree("laufwerk/" + archiveName(kStart, true), "daten")) << first.out;
    // "E:" alone is the disk too; the rotation lists and removes at the root.
    e2e::ProcessResult second = runAt(later, {at("daten"), drive, "/Z=1", "/X"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_NE(second.out.find("Archivordner " + drive + "\\" + archiveName(kStart, true) + " geloescht\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(subfolders(host("laufwerk")), std::vector<std::string>{archiveName(later, true)});
}

// A drive's root among several sources has no last path component to name its subfolder:
// it goes into the folder named by its letter, never into the archive folder itself,
// where its folders would meet the other sources' subfolders and take their files.
TEST_P(Slips, DriveRootAmongSeveralSources) {
    if (!isWine()) GTEST_SKIP() << "drive letters";
    writeFile(host("laufwerk/mail/m.txt"), "vom Laufwerk");
    const std::string drive = driveOn("laufwerk");
    if (drive.empty()) GTEST_SKIP() << "no drive letter could be laid on a test folder";
    freshTarget();
    e2e::ProcessResult r = runAt(kStart, {drive + "\\", at("ziel"), "/Q=" + at("mail"), "/X"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;
    const std::string archive = "ziel/" + archiveName(kStart, false);
    EXPECT_EQ(readFile(host(archive + "/" + drive.substr(0, 1) + "/mail/m.txt")), "vom Laufwerk")
        << r.out;
    EXPECT_TRUE(holdsTree(archive + "/mail", "mail")) << r.out;
    EXPECT_EQ(subfolders(host(archive)), (std::vector<std::string>{drive.substr(0, 1), "mail"}));
}

VAULTIX_E2E_FLAVOURS(Slips);

}  // namespace
