// The tree copy: lines, error file and counters of a small tree, the copy decision,
// folder attributes, the walk's own output, link loops and the path capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/foldertable.h"
#include "copy/filecopy.h"
#include "copy/treecopy.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "support/tempdir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Lines without their ending; the error file is a text file, with CR LF on Windows.
std::vector<std::string> splitLines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "unterminated line";
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The console lines of one copy, with the counters reset before it.
std::vector<std::string> runCopy(const std::string& source, const std::string& destination,
                                 const std::string& errorFile = "", bool detailed = false,
                                 const std::string& ownOutput = "") {
    runCounters = RunCounters{};
    Report report(errorFile, detailed);
    testing::internal::CaptureStdout();
    copyTree(source, destination, report, OwnOutput{ownOutput, isOwnFolderName});
    return splitLines(testing::internal::GetCapturedStdout());
}

void expectCounters(int folders, int files, int copied, int failed) {
    EXPECT_EQ(runCounters.foldersExamined, folders);
    EXPECT_EQ(runCounters.filesExamined, files);
    EXPECT_EQ(runCounters.filesCopied, copied);
    EXPECT_EQ(runCounters.filesNotCopied, failed);
}

// Groups the console lines by folder: each group starts at its "pruefe" line (with the
// new-folder line just before it) and holds the folder's file lines, sorted, since the
// order within a folder is the order of the listing.
std::map<std::string, std::vector<std::string>> byFolder(const std::vector<std::string>& lines,
                                                         std::vector<std::string>& order) {
    std::map<std::string, std::vector<std::string>> groups;
    std::string current;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool newFolder = line.find(" ... Verzeichnis neu erstellt") != std::string::npos;
        if (newFolder && i + 1 < lines.size() && lines[i + 1].rfind("pruefe ", 0) == 0) {
            current = lines[i + 1];
            order.push_back(current);
            groups[current].push_back(line);
            groups[current].push_back(lines[++i]);
            continue;
        }
        if (line.rfind("pruefe ", 0) == 0) {
            current = line;
            order.push_back(current);
        }
        groups[current].push_back(line);
    }
    for (auto& [name, group] : groups) {
        auto first = std::find_if(group.begin(), group.end(),
                                  [](const std::string& l) { return l.rfind("pruefe ", 0) == 0; });
        if (first != group.end()) std::sort(first + 1, group.end());
    }
    return groups;
}

void setWriteTime(const std::string& path, int64_t seconds) {
    int64_t ns = seconds * 1000000000LL;
    ASSERT_TRUE(plat::setFileTimes(path.c_str(), ns, ns, ns));
}

std::string folderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    char letter = 'a';
    while (path.size() < length) {
        size_t room = length - path.size() - 1;
        size_t part = room > 60 ? 50 : room;
        path += separator();
        path += std::string(part, letter++);
    }
    makeDirs(path);
    return path;
}

class TreeCopy : public ::testing::Test {
protected:
    TempDir tmp;
    std::string entryFolder = getCurrentFolder();
    std::string src = tmp / "Quelle";
    std::string dst = tmp / "Ziel";
    std::string err = tmp / "fehler.txt";
    void TearDown() override { EXPECT_EQ(getCurrentFolder(), entryFolder); }
    std::string in(const std::string& folder, const std::string& rel) const {
        return joinNative(folder, rel);
    }
};

}  // namespace

// Files before subfolders, each subfolder finished before the next; the empty folder is
// created and examined; a name that is a folder in the destination fails.
TEST_F(TreeCopy, SmallTreeLinesCountersAndErrorFile) {
    for (bool detailed : {false, true}) {
        SCOPED_TRACE(detailed ? "detailed" : "errors only");
        removeAll(src);
        removeAll(dst);
        removeAll(err);
        writeFile(in(src, "a.txt"), "A");
        writeFile(in(src, "b.txt"), "BB");
        writeFile(in(src, "sub/c.txt"), "CCC");
        writeFile(in(src, "sub/klasch.txt"), "D");
        makeDirs(in(src, "leer"));
        makeDirs(in(dst, "sub/klasch.txt"));  // an existing destination, with a folder in the way

        std::vector<std::string> order;
        auto groups = byFolder(runCopy(src, dst, err, detailed), order);

        std::string top = "pruefe " + upper(src) + " ...";
        std::string sub = "pruefe " + upper(in(src, "sub")) + " ...";
        std::string leer = "pruefe " + upper(in(src, "leer")) + " ...";
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0], top);
        EXPECT_EQ(groups[top], (std::vector<std::string>{top, in(src, "a.txt"), in(src, "b.txt")}));
        EXPECT_EQ(groups[sub], (std::vector<std::string>{sub, in(src, "sub/c.txt"),
                                                         in(src, "sub/klasch.txt") + " ... FEHLER"}));
        EXPECT_EQ(groups[leer], (std::vector<std::string>{
                                    in(dst, "leer") + " ... Verzeichnis neu erstellt", leer}));
        expectCounters(2, 4, 3, 1);

        EXPECT_EQ(readFile(in(dst, "sub/c.txt")), "CCC");
        EXPECT_TRUE(std::filesystem::is_directory(in(dst, "leer")));
        std::vector<std::string> logged = splitLines(readFile(err));
        std::sort(logged.begin(), logged.end());
        std::vector<std::string> expected{in(src, "sub/klasch.txt") + " ... FEHLER (nicht kopiert)"};
        if (detailed) {
            for (const char* f : {"a.txt", "b.txt", "sub/c.txt"})
                expected.push_back(in(src, f) + " ... erfolgreich kopiert");
            expected.push_back(in(dst, "leer") + " ... Verzeichnis neu erstellt");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(logged, expected);
    }
}

TEST_F(TreeCopy, NewDestinationAndUpperCasedCheckLine) {
    // Only the letters a to z change; other bytes pass as they are.
    std::string source = tmp / "Daten-\xc3\xa4x";
    writeFile(in(source, "f.txt"), "f");
    std::vector<std::string> lines = runCopy(source, dst);
    EXPECT_EQ(lines, (std::vector<std::string>{dst + " ... Verzeichnis neu erstellt",
                                               "pruefe " + upper(tmp.path()) + separator() +
                                                   "DATEN-\xc3\xa4X ...",
                                               in(source, "f.txt")}));
    expectCounters(0, 1, 1, 0);
}

// Left alone only when the destination has the source's size and last-write time; any
// other copy there (a stopped run's, a newer one) is replaced. Left alone: no line.
TEST_F(TreeCopy, CopyDecisionBySizeAndLastWriteTime) {
    // Times in nanoseconds since 1970, as far before 1970 and beyond 2038 as a file holds
    // them, to the 100 ns that every system here keeps.
    constexpr int64_t kS = 1000000000LL;
    struct Case {
        const char* name;
        int64_t source;
        int64_t destination;
        const char* destinationContent;
        bool copied;
    } cases[] = {{"destination older", 1700000000 * kS, 1699999998 * kS, "alt", true},
                 {"equal", 1700000000 * kS, 1700000000 * kS, "alt", false},
                 {"destination newer", 1700000000 * kS, 1700000002 * kS, "alt", true},
                 {"equal time, other size", 1700000000 * kS, 1700000000 * kS, "abgeschnitten", true},
                 {"before 1970, destination older", -300000000 * kS, -400000000 * kS, "alt", true},
                 {"before 1970, equal", -300000000 * kS, -300000000 * kS, "alt", false},
                 {"after 2038, destination older", 2200000000 * kS, 2100000000 * kS, "alt", true},
                 {"after 2038, equal", 4000000000 * kS, 4000000000 * kS, "alt", false},
                 {"same second, earlier fraction", 1700000000 * kS + 5000000, 1700000000 * kS + 2000000,
                  "alt", true},
                 {"equal fraction", 1700000000 * kS + 5000000, 1700000000 * kS + 5000000, "alt", false},
                 {"destination keeps whole seconds", 1700000000 * kS + 5000000, 1700000000 * kS,
                  "alt", false},
                 {"destination marked incomplete", kIncompleteCopyTimeNs, kIncompleteCopyTimeNs,
                  "alt", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(in(src, "f.txt"), "neu");
        writeFile(in(dst, "f.txt"), c.destinationContent);
        ASSERT_TRUE(plat::setFileTimes(in(src, "f.txt").c_str(), c.source, c.source, c.source));
        ASSERT_TRUE(plat::setFileTimes(in(dst, "f.txt").c_str(), c.destination, c.destination,
                                       c.destination));
        std::vector<std::string> lines = runCopy(src, dst);
        std::vector<std::string> expected{"pruefe " + upper(src) + " ..."};
        if (c.copied) expected.push_back(in(src, "f.txt"));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(readFile(in(dst, "f.txt")), c.copied ? "neu" : c.destinationContent);
        expectCounters(0, 1, c.copied ? 1 : 0, 0);
    }
}

#ifndef _WIN32
// A destination that is the source file itself (a further name of it) is no copy of it:
// it is replaced by a copy of its own.
TEST_F(TreeCopy, DestinationThatIsTheSourceFileItselfIsCopied) {
    writeFile(in(src, "f.txt"), "inhalt");
    makeDirs(dst);
    ASSERT_EQ(link(in(src, "f.txt").c_str(), in(dst, "f.txt").c_str()), 0);
    std::vector<std::string> lines = runCopy(src, dst);
    EXPECT_EQ(lines, (std::vector<std::string>{"pruefe " + upper(src) + " ...", in(src, "f.txt")}));
    struct stat a {}, b {};
    ASSERT_EQ(stat(in(src, "f.txt").c_str(), &a), 0);
    ASSERT_EQ(stat(in(dst, "f.txt").c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_EQ(readFile(in(dst, "f.txt")), "inhalt");
}
#endif

#ifndef _WIN32
// Names of one file in two folders deep in the tree stay names of one copy: the further
// name is linked to the first copy, whose folder is reached from the top once more.
TEST_F(TreeCopy, NamesOfOneFileInDeepFoldersStayOneCopy) {
    writeFile(in(src, "a/x/f.txt"), "eine Datei");
    makeDirs(in(src, "b/y"));
    ASSERT_EQ(link(in(src, "a/x/f.txt").c_str(), in(src, "b/y/g.txt").c_str()), 0);
    runCopy(src, dst);
    struct stat f {}, g {};
    ASSERT_EQ(stat(in(dst, "a/x/f.txt").c_str(), &f), 0);
    ASSERT_EQ(stat(in(dst, "b/y/g.txt").c_str(), &g), 0);
    EXPECT_EQ(f.st_ino, g.st_ino);
    EXPECT_EQ(f.st_nlink, 2u);
    EXPECT_EQ(readFile(in(dst, "b/y/g.txt")), "eine Datei");
}
#endif

// Destination paths over 255 characters are compared and copied like any other.
TEST_F(TreeCopy, LongDestinationPathsAreCopiedAndCompared) {
    std::string name = std::string(40, 'n') + ".txt";
    writeFile(in(src, name), "inhalt");
    setWriteTime(in(src, name), 1700000000);
    std::string deep = folderOfLength(tmp / "Ziel", 240);
    ASSERT_GT(in(deep, name).size(), 255u);

    runCopy(src, deep);
    expectCounters(0, 1, 1, 0);
    EXPECT_EQ(readFile(in(deep, name)), "inhalt");

    runCopy(src, deep);
    expectCounters(0, 1, 0, 0);

    writeFile(in(src, name), "neuer");
    setWriteTime(in(src, name), 1700000100);
    runCopy(src, deep);
    expectCounters(0, 1, 1, 0);
    EXPECT_EQ(readFile(in(deep, name)), "neuer");
}

// The destination folder gets the source folder's attributes after its content, and a
// protected destination from an earlier run is filled again.
TEST_F(TreeCopy, FolderAttributesSetLast) {
#ifdef _WIN32
    const uint32_t protectedFolder = plat::kAttrReadOnly | plat::kAttrHidden;
    const uint32_t compared = plat::kAttrReadOnly | plat::kAttrHidden;
#else
    const uint32_t protectedFolder = 0555u << 16;
    const uint32_t compared = 07777u << 16;
#endif
    writeFile(in(src, "geschuetzt/f.txt"), "eins");
    setWriteTime(in(src, "geschuetzt/f.txt"), 1700000000);
    ASSERT_TRUE(plat::setAttributes(in(src, "geschuetzt").c_str(), protectedFolder));
    uint32_t expected = plat::getAttributes(in(src, "geschuetzt").c_str()) & compared;

    runCopy(src, dst);
    expectCounters(1, 1, 1, 0);
    EXPECT_EQ(plat::getAttributes(in(dst, "geschuetzt").c_str()) & compared, expected);

    plat::setAttributes(in(src, "geschuetzt").c_str(), 0);
    writeFile(in(src, "geschuetzt/f.txt"), "zwei");
    writeFile(in(src, "geschuetzt/g.txt"), "drei");
    setWriteTime(in(src, "geschuetzt/f.txt"), 1700000100);
    ASSERT_TRUE(plat::setAttributes(in(src, "geschuetzt").c_str(), protectedFolder));
    runCopy(src, dst);
    expectCounters(1, 2, 2, 0);
    EXPECT_EQ(readFile(in(dst, "geschuetzt/f.txt")), "zwei");
    EXPECT_EQ(readFile(in(dst, "geschuetzt/g.txt")), "drei");
    EXPECT_EQ(plat::getAttributes(in(dst, "geschuetzt").c_str()) & compared, expected);
}

// The run's own work files: a source (an archive folder of a stopped run) never passes
// them on, and a temporary that a stopped copy left in the destination goes.
TEST_F(TreeCopy, WorkFileNamesAreNamedNeitherCopiedNorLeftBehind) {
    writeFile(in(src, "f.txt"), "inhalt");
    for (const char* work : {kTemporaryName, kUnfinishedMarkerName, kLockFileName})
        writeFile(in(src, work), "Arbeitsdatei");
    writeFile(in(dst, kTemporaryName), "Rest einer abgebrochenen Kopie");
    std::vector<std::string> lines = runCopy(src, dst, err);
    std::vector<std::string> expected{"pruefe " + upper(src) + " ...", in(src, "f.txt")};
    std::vector<std::string> expectedErrors;
    for (const char* work : {kTemporaryName, kUnfinishedMarkerName, kLockFileName}) {
        const std::string line =
            in(src, work) + " ... FEHLER (Name einer Arbeitsdatei der Datensicherung, nicht kopiert)";
        expected.push_back(line);
        expectedErrors.push_back(line);
    }
    std::sort(lines.begin() + 1, lines.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(lines, expected);
    std::vector<std::string> errors = splitLines(readFile(err));
    std::sort(errors.begin(), errors.end());
    std::sort(expectedErrors.begin(), expectedErrors.end());
    EXPECT_EQ(errors, expectedErrors);
    expectCounters(0, 4, 1, 3);
    for (const char* work : {kTemporaryName, kUnfinishedMarkerName, kLockFileName})
        EXPECT_FALSE(exists(in(dst, work))) << work;
    EXPECT_EQ(readFile(in(dst, "f.txt")), "inhalt");
}

// The run's lock file in its own target is its own: passed over without a word where the
// walk goes through the target.
TEST_F(TreeCopy, OwnLockFileInTheTargetIsPassedOver) {
    const std::string target = in(src, "ziel");
    writeFile(in(target, kLockFileName), "");
    writeFile(in(src, "f.txt"), "inhalt");
    std::vector<std::string> lines = runCopy(src, dst, "", false, target);
    for (const std::string& line : lines) EXPECT_EQ(line.find("FEHLER"), std::string::npos) << line;
    expectCounters(1, 1, 1, 0);
}

TEST_F(TreeCopy, MissingSourceStillCreatesDestination) {
    std::vector<std::string> lines = runCopy(tmp / "gibtsnicht", dst);
    EXPECT_EQ(lines, (std::vector<std::string>{dst + " ... Verzeichnis neu erstellt",
                                               "pruefe " + upper(tmp / "gibtsnicht") + " ..."}));
    expectCounters(0, 0, 0, 0);
}

// A target inside the source: the walk skips its own output, the older archives and the
// run's work folders, and copies everything else, also folders of the user that only
// look like archives.
TEST_F(TreeCopy, NeverEntersItsOwnOutput) {
    struct Case {
        const char* name;
        std::string target;       // the run's target, inside the source
        std::string destination;  // the new archive folder in it
    } cases[] = {
        {"target below the source", in(src, "Backup"), in(src, "Backup/ARCHIV_20250101_120000")},
        {"target is the source", src, in(src, "ARCHIV_20250101_120000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(src);
        writeFile(in(src, "daten.txt"), "d");
        writeFile(in(src, "docs/ARCHIV_2019/brief.txt"), "b");
        writeFile(in(c.target, "ARCHIV_20240101_120000/alt.txt"), "alt");
        writeFile(in(c.target, "SICHER/ARCHIV_20230101_120000_S/alt.txt"), "alt");
        writeFile(in(c.target, "notiz.txt"), "n");
        writeFile(in(c.target, "ARCHIV_Fotos_Urlaub/bild.jpg"), "foto");
        writeFile(in(c.target, "~vaultix~weg~ARCHIV_20200101_120000/alt.txt"), "alt");

        std::vector<std::string> lines = runCopy(src, c.destination, err, false, c.target);
        std::string rel = c.target == src ? "" : "Backup/";
        std::string copy = c.destination;
        EXPECT_EQ(readFile(in(copy, "daten.txt")), "d");
        EXPECT_EQ(readFile(in(copy, "docs/ARCHIV_2019/brief.txt")), "b");
        EXPECT_EQ(readFile(in(copy, rel + "notiz.txt")), "n");
        EXPECT_EQ(readFile(in(copy, rel + "ARCHIV_Fotos_Urlaub/bild.jpg")), "foto");
        EXPECT_FALSE(exists(in(copy, rel + "~vaultix~weg~ARCHIV_20200101_120000")));
        EXPECT_FALSE(exists(in(copy, rel + "ARCHIV_20240101_120000")));
        EXPECT_FALSE(exists(in(copy, rel + "ARCHIV_20250101_120000")));
        EXPECT_FALSE(exists(in(copy, rel + "SICHER")));
        for (const char* skipped : {"ARCHIV_20240101_120000", "ARCHIV_20250101_120000", "SICHER"}) {
            std::string line = in(c.target, skipped) + " ... uebersprungen (Ziel der Sicherung)";
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
        }
    }
}

TEST_F(TreeCopy, DestinationInsideTheSourceIsSkippedWithoutATarget) {
    writeFile(in(src, "f.txt"), "f");
    writeFile(in(src, "unter/g.txt"), "g");
    std::string destination = in(src, "unter/kopie");
    std::vector<std::string> lines = runCopy(src, destination);
    EXPECT_EQ(readFile(in(destination, "unter/g.txt")), "g");
    EXPECT_FALSE(exists(in(destination, "unter/kopie")));
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         destination + " ... uebersprungen (Ziel der Sicherung)"),
              1);
    expectCounters(2, 2, 2, 0);
}

// A link to one of its own ancestors is reported and not followed; the walk ends
// (Windows). POSIX copies it as a link.
TEST_F(TreeCopy, LinkToAnAncestorEndsTheWalk) {
    writeFile(in(src, "a/f.txt"), "f");
    std::error_code ec;
    std::filesystem::create_directory_symlink(src, in(src, "a/zurueck"), ec);
    if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
    std::vector<std::string> lines = runCopy(src, dst, err);
    if (!plat::kIsWindows) {
        // POSIX keeps the link as a link, with its text, and never enters it.
        EXPECT_EQ(std::filesystem::read_symlink(in(dst, "a/zurueck")), src);
        EXPECT_EQ(readFile(in(dst, "a/f.txt")), "f");
        expectCounters(1, 2, 2, 0);
        return;
    }
    std::string line = in(src, "a/zurueck") +
                       " ... uebersprungen (Verweis auf ein uebergeordnetes Verzeichnis)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    EXPECT_EQ(splitLines(readFile(err)), std::vector<std::string>{line});
    EXPECT_EQ(readFile(in(dst, "a/f.txt")), "f");
    EXPECT_FALSE(exists(in(dst, "a/zurueck")));
    expectCounters(2, 1, 1, 0);
}

#ifndef _WIN32
// Paths beyond the capacity (4,095 bytes) are reported with the FEHLER lines and counted, never cut.
TEST_F(TreeCopy, PathsBeyondTheCapacity) {
    // Destination side: the folder fits, its file paths do not.
    writeFile(in(src, "f.txt"), "f");
    writeFile(in(src, "s/g.txt"), "g");
    std::string deep = folderOfLength(tmp / "Ziel", kMaxPathText - 5);
    std::vector<std::string> lines = runCopy(src, deep, err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), in(src, "f.txt") + " ... FEHLER"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), in(src, "s/g.txt") + " ... FEHLER"), lines.end());
    expectCounters(1, 2, 0, 2);
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(deep)) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"s"});
    EXPECT_TRUE(std::filesystem::is_empty(in(deep, "s")));

    // Source side: a folder too deep to be searched is reported as too long and counted,
    // as one item examined and not copied: the failures never outnumber what was examined.
    std::string source = folderOfLength(tmp / "Q", kMaxPathText - 9);
    writeFile(in(source, "h.txt"), "h");
    writeFile(in(source, "unten/i.txt"), "i");
    removeAll(err);
    lines = runCopy(source, dst, err);
    EXPECT_EQ(readFile(in(dst, "h.txt")), "h");
    // The deep folder's names hold bytes that are no UTF-8: the lines show them escaped.
    const std::string shown = shownText(in(source, "unten"));
    const std::string line = shown + " ... FEHLER (Pfad zu lang, wird nicht gesichert)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
    EXPECT_EQ(splitLines(readFile(err)), std::vector<std::string>{line});
    expectCounters(1, 2, 1, 1);
}
#endif

#ifndef _WIN32
// A destination folder that is a link (or no folder at all) is named and never entered,
// whether the walk meets it below the destination or on the way from the folder the copy
// is entered from: the folder it points to gets nothing, and the source folder whose copy
// it would hold counts as not copied. The rest is copied.
TEST_F(TreeCopy, DestinationThatIsALinkIsNamedAndNeverEntered) {
    const std::string outside = tmp / "draussen";
    struct Case {
        const char* what;
        std::string destination;     // below dst
        std::string laid;            // below dst: a link to outside, or a file (file)
        bool file;
        std::string failedSource;    // the source folder named as not copied
        int folders, files, copied;  // the counters
    };
    const Case cases[] = {
        {"a subfolder a link", "", "sub", false, in(src, "sub"), 1, 2, 1},
        {"a subfolder a file", "", "sub", true, in(src, "sub"), 1, 2, 1},
        {"a folder on the way a link", "mitte/oben", "mitte", false, src, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeAll(dst);
        removeAll(outside);
        makeDirs(dst);
        makeDirs(outside);
        writeFile(in(src, "a.txt"), "a");
        writeFile(in(src, "sub/b.txt"), "b");
        if (c.file)
            writeFile(in(dst, c.laid), "kein Ordner");
        else
            ASSERT_EQ(symlink(outside.c_str(), in(dst, c.laid).c_str()), 0);
        const std::string destination = c.destination.empty() ? dst : in(dst, c.destination);
        runCounters = RunCounters{};
        Report report(err);
        testing::internal::CaptureStdout();
        copyTree(src, destination, report, OwnOutput(), LinkPlan(), dst);
        const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
        auto has = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has(in(dst, c.laid) +
                        " ... FEHLER (Verknuepfung oder kein Verzeichnis, wird nicht beschrieben)"));
        EXPECT_TRUE(has(c.failedSource + " ... FEHLER"));
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        if (c.file) {
            EXPECT_EQ(readFile(in(dst, c.laid)), "kein Ordner");
        }
        if (c.copied) {
            EXPECT_EQ(readFile(in(dst, "a.txt")), "a");
        }
        expectCounters(c.folders, c.files, c.copied, 1);
    }
}
#endif

#ifndef _WIN32
// A copy into a destination that an earlier copy closed, as its source folders are
// (0555, 0500, a file 0400), still works for an ordinary user: the folders are opened
// for the copy and get the source's modes and times back once they are complete.
TEST_F(TreeCopy, RecopyIntoClosedFoldersAsAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to an ordinary user";
    writeFile(in(src, "ro/f.txt"), "one");
    writeFile(in(src, "ro/inner/g.txt"), "two");
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, in(src, "ro/inner/g.txt").c_str(), old, 0), 0);
    ASSERT_EQ(chmod(in(src, "ro/inner/g.txt").c_str(), 0400), 0);
    const std::string tree = tmp.path();
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + tree + "'").c_str()), 0);
    ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
    ASSERT_EQ(chmod(in(src, "ro/inner").c_str(), 0500), 0);
    ASSERT_EQ(chmod(in(src, "ro").c_str(), 0555), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, in(src, "ro").c_str(), old, 0), 0);

    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        runCounters = RunCounters{};
        Report report;
        if (copyTree(src, dst, report).targetFailed || runCounters.filesNotCopied != 0) _exit(11);
        // The source changes; the closed copy takes the change.
        chmod(in(src, "ro/inner").c_str(), 0700);
        chmod(in(src, "ro/inner/g.txt").c_str(), 0600);
        writeFile(in(src, "ro/inner/g.txt"), "two, later");
        chmod(in(src, "ro/inner/g.txt").c_str(), 0400);
        chmod(in(src, "ro/inner").c_str(), 0500);
        utimensat(AT_FDCWD, in(src, "ro/inner").c_str(), old, 0);
        runCounters = RunCounters{};
        if (copyTree(src, dst, report).targetFailed || runCounters.filesNotCopied != 0) _exit(12);
        _exit(runCounters.filesCopied == 1 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(in(dst, "ro/inner/g.txt")), "two, later");
    struct stat st;
    ASSERT_EQ(stat(in(dst, "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    ASSERT_EQ(stat(in(dst, "ro/inner").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    ASSERT_EQ(stat(in(dst, "ro/inner/g.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}
#endif
