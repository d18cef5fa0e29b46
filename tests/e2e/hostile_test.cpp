// Hostile input: texts at and over every capacity, odd command lines and list files,
// awkward names, links that lead out of a tree or back into it, a target inside its
// source. Whatever the input, the run ends, writes nothing past a capacity, cuts no
// path silently and keeps the promise of support/verify.h.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/promise.h"

namespace fs = std::filesystem;

namespace {

class Hostile : public e2e::SourceTargetTest {
protected:
    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        writeFile(src + "/a.txt", "a");
        writeFile(src + "/sub/b.txt", "b");
    }

    // A host path below `folder` whose program form has exactly `length` characters,
    // made of components of at most 100 characters.
    std::string pathOfLength(const std::string& folder, size_t length, char fill = 'p') const {
        std::string hostPath = folder;
        size_t have = programPath(folder).size();
        EXPECT_LT(have + 2, length);
        while (have < length) {
            size_t left = length - have - 1;  // one for the separator
            size_t part = left > 100 ? 100 : left;
            if (left > 100 && left - 100 < 2) part = left - 2;  // leave room for one more
            hostPath += '/';
            hostPath.append(part, fill);
            have += part + 1;
        }
        return hostPath;
    }

    std::vector<std::string> args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> a = {programPath(src), programPath(target),
                                      option("/E=", errorFile), "/X"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// Sources, target and option arguments at and one over their capacities: at the limit
// the run works; over it the item is refused with a message, never cut.
TEST_P(Hostile, CommandLineAtAndOverCapacity) {
    struct Case {
        const char* what;
        size_t sourceLength, targetLength, errorFileArgLength;
        const char* refusal;  // a text the console must show; empty: none
        bool runs;            // an archive folder is made
    };
    const Case cases[] = {
        {"source 299", 299, 0, 0, "", true},
        {"source 300", 300, 0, 0, " ... FEHLER (Pfad zu lang, wird nicht gesichert)", false},
        {"target 299", 0, 299, 0, "", true},
        {"target 300", 0, 300, 0, " ... FEHLER (Pfad zu lang, Datensicherung abgebrochen)", false},
        {"argument 599", 0, 0, 599, "", true},
        {"argument 600", 0, 0, 600, " ... FEHLER (Parameter zu lang, wird ignoriert)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir scratch;
        std::string source = src, tgt = scratch / "target", err = errorFile;
        if (c.sourceLength) {
            source = pathOfLength(scratch.path(), c.sourceLength, 's');
            writeFile(source + "/f.txt", "f");
        }
        if (c.targetLength) tgt = pathOfLength(scratch.path(), c.targetLength, 't');
        if (c.errorFileArgLength) {
            err = pathOfLength(scratch.path(), c.errorFileArgLength - 3, 'e');
            makeDirs(fs::path(err).parent_path().string());
        }
        auto before = verify::snapshot(scratch.path());
        auto r = run({programPath(source), programPath(tgt), option("/E=", err), "/X"});
        EXPECT_FALSE(r.timedOut);
        if (*c.refusal) {
            EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        }
        std::string archive = newArchive(tgt);
        EXPECT_EQ(!archive.empty(), c.runs) << r.out;
        if (c.runs) {
            EXPECT_EQ(r.exitCode, *c.refusal ? 2 : 0) << r.out;
            expectPromise(r, {sourceCopy(source, archive)},
                          c.errorFileArgLength == 600 ? "" : err);
        } else {
            EXPECT_NE(r.exitCode, 0) << "a run that backed nothing up reported success";
            auto changed = verify::changedOutside(before, verify::snapshot(scratch.path()),
                                                  [](const std::string&) { return false; });
            EXPECT_TRUE(changed.empty()) << verify::joinLines(changed);
        }
    }
}

// 100 sources are all copied; the 101st is refused by name and the others still run.
TEST_P(Hostile, HundredSourcesAndOneMore) {
    std::string list;
    std::vector<verify::SourceCopy> copies;
    for (int i = 1; i <= 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d", i);
        std::string s = host(std::string("many/") + name);
        writeFile(s + "/f.txt", name);
        list += programPath(s) + "\n";
    }
    writeFile(host("list.txt"), list);
    auto r = run(args({option("/L=", host("list.txt"))}));
    EXPECT_EQ(r.exitCode, 2);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    copies.push_back(sourceCopy(src, archive + "/src"));
    for (int i = 1; i <= 99; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d", i);
        copies.push_back(sourceCopy(host(std::string("many/") + name), archive + "/" + name));
    }
    expectPromise(r, copies, errorFile);
    EXPECT_TRUE(hasLine(r.out, "Quellpfad " + programPath(host("many/s100")) +
                                   " ... FEHLER (mehr als 100 Quellpfade, wird nicht gesichert)"))
        << r.out;
    EXPECT_FALSE(exists(archive + "/s100"));
}

// Forms of the source list file: line ends, empty lines, lines of blanks, no final line feed and
// lines too long for a source, which are refused while the lines after them still count.
TEST_P(Hostile, SourceListForms) {
    writeFile(host("A/a1.txt"), "1");
    writeFile(host("B/b1.txt"), "2");
    const std::string a = programPath(host("A")), b = programPath(host("B"));
    struct Case {
        const char* what;
        std::string text;
        const char* console;  // a text the console must show; empty: none
    };
    const Case cases[] = {
        {"CR LF", a + "\r\n" + b + "\r\n", ""},
        {"empty lines", "\n" + a + "\n\n\n" + b + "\n\n", ""},
        {"no final line feed", a + "\n" + b, ""},
        {"blanks only", a + "\n   \n\t\n" + b + "\n", ""},
        {"line of 300", a + "\n" + std::string(300, 'x') + "\n" + b + "\n",
         " ... FEHLER (Pfad zu lang, wird nicht gesichert)"},
        {"line of 5000", a + "\n" + std::string(5000, 'y') + "\n" + b + "\n",
         "Quellpfad in Zeile 2 von "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(host("list.txt"), c.text);
        removeAll(target);
        makeDirs(target);
        auto r = run(args({option("/L=", host("list.txt"))}));
        EXPECT_EQ(r.exitCode, *c.console ? 2 : 0);
        std::string archive = newArchive(target);
        ASSERT_FALSE(archive.empty()) << r.out;
        expectPromise(r, {sourceCopy(src, archive + "/src"), sourceCopy(host("A"), archive + "/A"),
                          sourceCopy(host("B"), archive + "/B")},
                      errorFile);
        if (*c.console) {
            EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("Zeile 3"), std::string::npos) << r.out;
    }
}

// Options in odd places and cases: either case is an option, characters behind a switch
// are ignored, and options before the paths are taken as paths.
TEST_P(Hostile, OptionsInOddPlacesAndCases) {
    // Lower case is an option as well.
    auto lower = run({programPath(src), programPath(target), "/x", "/e=" + programPath(host("e"))},
                     std::string("k"));
    EXPECT_EQ(lower.exitCode, 0) << lower.out;
    EXPECT_EQ(lower.stdinConsumed, 0) << "/x was not taken for /X";
    EXPECT_TRUE(exists(host("e")));
    // Characters behind a switch are ignored.
    auto trailing = run({programPath(src), programPath(target), "/X1", "/Sicher"}, std::string("k"));
    EXPECT_EQ(trailing.stdinConsumed, 0);
    // An option first: it stands where the source belongs, so the run is refused and
    // touches nothing (the real source in the target's place included).
    auto before = verify::snapshot(work.path());
    auto first = run({"/X", programPath(src), programPath(target)}, std::string("k"));
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_TRUE(hasLine(first.out, "Quellpfad /X ... FEHLER (ist ein Parameter, kein Pfad, "
                                   "Datensicherung abgebrochen)"))
        << first.out;
    expectOutsideUnchanged(before, "", {});
    EXPECT_TRUE(newArchive(src).empty()) << first.out;
}

// Names with blanks, leading dots, non-ASCII bytes; paths of 255, 256, 600 and some
// thousand characters: every one of them is copied, in both builds.
TEST_P(Hostile, AwkwardNamesAndPathLengths) {
    writeFile(src + "/with blank.txt", "1");
    writeFile(src + "/ leading blank", "2");
    writeFile(src + "/.dot", "3");
    writeFile(src + "/..two dots", "4");
    writeFile(src + "/Gr\xC3\xBC\xC3\x9F" "e.txt", "5");  // UTF-8
    if (!isWine()) writeFile(src + "/\xE4\xF6\xFC.txt", "6");  // Latin-1, no UTF-8
    for (size_t length : {255u, 256u, 599u, 600u, 700u, 3000u}) {
        std::string folder = pathOfLength(src, length - 6, static_cast<char>('a' + length % 20));
        writeFile(folder + "/f.txt", std::to_string(length));
    }
    auto before = verify::snapshot(work.path());
    auto r = run(args());
    EXPECT_EQ(r.exitCode, 0);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;
    auto differences = verify::compareTrees(src, archive, attributeCheck());
    EXPECT_TRUE(differences.empty()) << verify::joinLines(differences) << r.out;
    expectOutsideUnchanged(before, "target", {"err.txt"});
}

// A link inside an archive folder that the rotation removes, pointing at a folder and
// at a file outside: the removal takes the link, never what it points at.
TEST_P(Hostile, LinkInsideRemovedArchivePointsOutside) {
    std::string outside = host("outside");
    writeFile(outside + "/keep.txt", "keep");
    writeFile(outside + "/deep/keep2.txt", "keep2");
    writeFile(host("lonely.txt"), "lonely");
    std::string old = target + "/ARCHIV_20000101_120000";
    makeDirs(old);
    ASSERT_EQ(symlink(outside.c_str(), (old + "/to-folder").c_str()), 0);
    // Under Wine a host link to a file lists as a plain file: deleting it would delete
    // the file it points to, so the removal must recognise it and leave it.
    ASSERT_EQ(symlink(host("lonely.txt").c_str(), (old + "/to-file").c_str()), 0);
    auto before = verify::snapshot(work.path());
    auto r = run(args({"/Z=1"}));
    // Wine cannot remove a host link: the folder stays, and the run says so.
    EXPECT_EQ(r.exitCode, isWine() ? 2 : 0) << r.out;
    if (!isWine()) { EXPECT_FALSE(exists(old)) << r.out; }  // Wine cannot remove a host link
    std::string archive = newArchive(target, {"ARCHIV_20000101_120000"});
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    // What stays has left the archive names before its removal began.
    expectOutsideUnchanged(before, "target",
                           {"err.txt", "target/~vaultix~weg~ARCHIV_20000101_120000"});
}

// Links that lead back into the source: the walk ends, and every real file is copied.
TEST_P(Hostile, LinkLoopInSource) {
    ASSERT_EQ(symlink(src.c_str(), (src + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", (src + "/sub/up").c_str()), 0);
    auto r = run(args(), std::nullopt, withTimeout(60));
    EXPECT_EQ(r.exitCode, 0);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
}

// Special files in a source (POSIX): a pipe nobody writes to and a device must not hold
// the run or fill the target. They are recreated, never read; a device that the run
// may not make (an ordinary user) is named as not copied. Everything else is copied.
TEST_P(Hostile, PipeAndDeviceInSourceDoNotHoldTheRun) {
    if (isWine()) GTEST_SKIP() << "pipes and devices are POSIX matters";
    const std::string pipe = src + "/p_pipe", device = src + "/zero";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
    auto r = run(args(), std::nullopt, withTimeout(60));
    // A device that cannot be recreated is a failure the exit code shows.
    EXPECT_EQ(r.exitCode, r.out.find("... FEHLER") != std::string::npos ? 2 : 0) << r.out;
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    struct stat st;
    ASSERT_EQ(lstat((archive + "/p_pipe").c_str(), &st), 0) << r.out;
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (haveDevice) {
        const bool made = lstat((archive + "/zero").c_str(), &st) == 0;
        EXPECT_EQ(made, !hasLine(r.out, device + " ... FEHLER")) << r.out;
        if (made) { EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 5)); }
    }
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
}

// A target inside its source: the run never copies its own archives into themselves,
// also on the runs after the first.
TEST_P(Hostile, TargetInsideSource) {
    std::string inner = src + "/backup";
    for (int i = 0; i < 2; ++i) {
        auto before = archivesIn(inner);
        auto r = run({programPath(src), programPath(inner), option("/E=", errorFile), "/X"},
                     std::nullopt, withTimeout(60));
        EXPECT_EQ(r.exitCode, 0);
        std::string archive = newArchive(inner, before);
        ASSERT_FALSE(archive.empty()) << r.out;
        expectPromise(r, {sourceCopy(src, archive, {"backup"})}, errorFile);
        EXPECT_TRUE(archivesIn(archive + "/backup").empty()) << r.out;
    }
}

// The classic scheme's date table at and over its 300 entries: the run finishes, keeps
// every archive folder it had no reason to remove, and copies the source.
TEST_P(Hostile, ThreeHundredArchiveFolders) {
    for (int count : {300, 301}) {
        SCOPED_TRACE(count);
        removeAll(target);
        for (int i = 0; i < count; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "ARCHIV_%04d%02d%02d_120000", 1990 + i / 12,
                          i % 12 + 1, 1 + i % 28);
            makeDirs(target + "/" + name);
        }
        auto names = archivesIn(target);
        auto r = run(args({"/K", "/Z=500"}));
        EXPECT_EQ(r.exitCode, 0);
        std::string archive = newArchive(target, names);
        ASSERT_FALSE(archive.empty()) << r.out;
        expectPromise(r, {sourceCopy(src, archive)}, errorFile);
        EXPECT_EQ(archivesIn(target).size(), names.size() + 1);
    }
}

VAULTIX_E2E_FLAVOURS(Hostile);

}  // namespace
