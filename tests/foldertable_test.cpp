// The folder name table on real folders, the archive-name rules and the oldest pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/foldertable.h"
#include "support/tempdir.h"
#include "time/timestamp.h"

namespace {

std::vector<std::string> tableNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < tableCount(); ++i) names.push_back(nameAt(i));
    std::sort(names.begin(), names.end());
    return names;
}

// Folders only, hidden ones included; files, "." and ".." are not listed. The upper-
// cased copy leaves the table as it is.
TEST(FolderTable, ListsSubfoldersOnly) {
    TempDir dir;
    for (const char* name : {"archiv_alt", "Archiv_Test", "ARCHIV_20070101_120000", ".versteckt"})
        makeDirs(dir / name);
    writeFile(dir / "ARCHIV_20070100_000000", "a file with an archive name");
    EXPECT_EQ(listSubfolders(dir.path()), 4);
    EXPECT_EQ(tableNames(), (std::vector<std::string>{".versteckt", "ARCHIV_20070101_120000",
                                                      "Archiv_Test", "archiv_alt"}));
    for (int32_t i = 0; i < tableCount(); ++i) {
        EXPECT_EQ(upperNameAt(i), upperAscii(nameAt(i)));
        EXPECT_NE(nameAt(i), "");
    }
    EXPECT_EQ(nameAt(tableCount()), "") << "past the end gives an empty name, not a crash";
    releaseTable();
    EXPECT_EQ(tableCount(), 0);
    releaseTable();  // releasing an empty table does nothing
    EXPECT_EQ(tableCount(), 0);
}

// A missing folder lists as empty and replaces what an earlier listing left.
TEST(FolderTable, MissingFolderListsNothingAndReplacesTheTable) {
    TempDir dir;
    makeDirs(dir / "eins");
    ASSERT_EQ(listSubfolders(dir.path()), 1);
    EXPECT_EQ(listSubfolders(dir / "fehlt"), 0);
    EXPECT_EQ(tableCount(), 0);
    EXPECT_EQ(nextArchiveName(""), kNoArchiveName);
}

// Only the exact form the run gives counts, in either case, with a date and time that
// exist; the mark is the "_S" of that form.
TEST(FolderTable, OnlyTheExactNameFormIsAnArchive) {
    struct Case {
        const char* name;
        bool archive;
        bool marked;
    };
    const Case cases[] = {
        {"ARCHIV_20070101_120000", true, false},   {"ARCHIV_20070101_120000_S", true, true},
        {"archiv_20070101_120000_s", true, true},  {"Archiv_20080229_235959", true, false},
        {"ARCHIV_20070101_120000_X", false, false}, {"ARCHIV_20070101_120000_SS", false, false},
        {"ARCHIV_20070101_120000S", false, false},  {"ARCHIV_20070101-120000", false, false},
        {"ARCHIV_2007010_1120000", false, false},   {"ARCHIV_20070229_120000", false, false},
        {"ARCHIV_20070631_120000", false, false},   {"ARCHIV_20071301_120000", false, false},
        {"ARCHIV_20070100_120000", false, false},   {"ARCHIV_00000101_120000", false, false},
        {"ARCHIV_20070101_240000", false, false},   {"ARCHIV_20070101_126000", false, false},
        {"ARCHIV_20070101_120060", false, false},   {"ARCHIV_2007O101_120000", false, false},
        {"ARCHIV_TESTS", false, false},             {"Archiv_Steuer_2019", false, false},
        {"ARCHIV_Fotos_Urlaub", false, false},      {"ARCHIV_", false, false},
        {"SICHER", false, false},
        {"~vaultix~neu~ARCHIV_20070101_120000", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string upper = upperAscii(c.name);
        EXPECT_EQ(isArchiveName(upper), c.archive);
        if (c.archive) { EXPECT_EQ(carriesPermanentMark(upper), c.marked); }
    }
    EXPECT_EQ(upperAscii("az_AZ-09\xe4\xfc"), "AZ_AZ-09\xe4\xfc") << "only a to z change";
}

// A run may meet names up to one day after its own time; later ones are future-dated,
// also across the end of a month and of a year.
TEST(FolderTable, FutureDatedNames) {
    struct Case {
        Timestamp run;
        const char* name;
        bool future;
    };
    const Case cases[] = {
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_20070628_140533", false},
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_20070628_140534_S", true},
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_20070627_140533", false},
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_20000101_000000", false},
        {{2007, 12, 31, 23, 0, 0}, "ARCHIV_20080101_230000", false},
        {{2007, 12, 31, 23, 0, 0}, "ARCHIV_20080101_230001", true},
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_99991231_235959", true},
        {{2007, 6, 27, 14, 5, 33}, "ARCHIV_ALT", false},  // no archive at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFutureArchive(c.name, latestArchiveDate(c.run)), c.future);
    }
}

// Successive picks from the empty bound run through the archive folders in byte order
// of their upper-cased names, each once, then "ZZZZZ"; other folders are never picked.
TEST(FolderTable, OldestFirstPicksThenZZZZZ) {
    TempDir dir;
    for (const char* name : {"ARCHIV_20070103_120000", "archiv_alt", "Archiv_Test",
                             "archiv_20070102_120000_s", "ARCHIV_20070101_120000", "Daten",
                             "ZZZZZZ"})
        makeDirs(dir / name);
    listSubfolders(dir.path());
    std::vector<std::string> picks;
    std::string bound;
    for (int i = 0; i < 4; ++i) {
        bound = nextArchiveName(bound);
        picks.push_back(bound);
    }
    EXPECT_EQ(picks, (std::vector<std::string>{"ARCHIV_20070101_120000", "ARCHIV_20070102_120000_S",
                                               "ARCHIV_20070103_120000", "ZZZZZ"}));
    releaseTable();
}

// The picked folder is opened where it really is: under its upper-cased name on
// Windows, under the name the listing delivered on POSIX.
TEST(FolderTable, PickedFolderPathFindsTheListedFolder) {
    TempDir dir;
    makeDirs(dir / "archiv_20070101_120000_s");
    listSubfolders(dir.path());
    std::string path = pickedFolderPath(dir.path(), nextArchiveName(""));
    releaseTable();
    EXPECT_TRUE(exists(path)) << path;
#ifdef _WIN32
    EXPECT_EQ(path, dir / "ARCHIV_20070101_120000_S");
#else
    EXPECT_EQ(path, dir / "archiv_20070101_120000_s");
#endif
}

// The archive folders of a target, each with what the rules need, sorted oldest first:
// user folders, work folders and files are not among them.
TEST(FolderTable, ListsArchiveFoldersOldestFirst) {
    TempDir dir;
    for (const char* name : {"ARCHIV_20070103_120000", "ARCHIV_Fotos", "archiv_20070102_120000_s",
                             "ARCHIV_20990101_000000", "~vaultix~weg~ARCHIV_20070101_000000"})
        makeDirs(dir / name);
    writeFile(dir / "ARCHIV_20070101_120000", "a file");
    writeFile(dir / "ARCHIV_20070103_120000/~vaultix~unfertig~.txt", "mark");
    std::vector<ArchiveEntry> found =
        listArchiveFolders(dir.path(), latestArchiveDate({2007, 6, 27, 14, 5, 33}));
    sortOldestFirst(found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].upper, "ARCHIV_20070102_120000_S");
    EXPECT_EQ(found[0].folder, dir / "archiv_20070102_120000_s");
    EXPECT_FALSE(found[0].unfinished);
    EXPECT_EQ(found[1].upper, "ARCHIV_20070103_120000");
    EXPECT_TRUE(found[1].unfinished);
    EXPECT_FALSE(found[1].future);
    EXPECT_EQ(found[2].upper, "ARCHIV_20990101_000000");
    EXPECT_TRUE(found[2].future);
    EXPECT_EQ(tableCount(), 0) << "the table is released";
}

}  // namespace
