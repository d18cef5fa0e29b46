// What a user types, or forgets: a slip on the command line or in a list file never costs
// an archive folder. A run that meets input it does not fully understand backs up what it
// can, removes nothing, names the cause in a FEHLER line and ends with exit code 2; the
// well-formed forms keep working.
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
        {"list file missing", {"/L=" + missingList}, std::nullopt, 2,
         "Quellpfad-Datei " + missingList + " ... FEHLER (kann nicht gelesen werden)", 3},
        // The well-formed forms: the rotation goes on.
        {"upper case", {"/Z=2"}, std::nullopt, 0, "", 1},
        {"lower case", {"/z=2"}, std::nullopt, 0, "", 1},
        {"blank behind =", {"/Z=", "2"}, std::nullopt, 0, "", 1},
        {"default limit", {}, std::nullopt, 0, "", 2},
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
        // The backup itself is made in every case.
        EXPECT_TRUE(holdsTree("ziel/" + archiveName(kStart, false), "daten") ||
                    holdsTree("ziel/" + archiveName(kStart, true), "daten"))
            << r.out;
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
        extras.timeoutSeconds = 60;
        extras.stdinEndlessPipe = row.input == EndlessPipe;
        // The summary of a run, or the last line of the usage text.
        if (row.input == Terminal)
            extras.terminalKeyAfter = row.args.size() >= 2
                                          ? "Dateien konnten nicht kopiert werden"
                                          : "ohne abschliessende Eingabeaufforderung.";
        e2e::ProcessResult r = run(args, std::nullopt, extras);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
        if (row.input == Terminal) {
            EXPECT_EQ(r.waitedForKey, row.waits) << r.out;
        }
    }
}

VAULTIX_E2E_FLAVOURS(Slips);

}  // namespace
