// Folders that carry an archive name only when whole: made under a work name, marked and
// renamed; removals that leave the archive names first; the folders a removal must not
// take; the leftovers of stopped runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/foldertable.h"
#include "archive/wholefolder.h"
#include "copy/treecopy.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "support/tempdir.h"
#include "time/timestamp.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const std::string kMark = kUnfinishedMarkerName;

std::string in(const std::string& folder, const std::string& name) {
    return folder + separator() + name;
}

#ifndef _WIN32
mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
#endif

// A new folder holds its mark and nothing else, carries its final name, is private to the
// run's user, and no work folder is left.
TEST(WholeFolder, NewFolderIsMarkedBeforeItHasItsName) {
    TempDir dir;
    Held held;
    ASSERT_EQ(makeMarkedFolder(dir.path(), "ARCHIV_20070627_140533", &held), Made::Made);
    ASSERT_TRUE(held);
    const std::string made = dir / "ARCHIV_20070627_140533";
    EXPECT_TRUE(isUnfinishedArchive(made));
    EXPECT_EQ(subfolders(dir.path()), std::vector<std::string>{"ARCHIV_20070627_140533"});
#ifndef _WIN32
    EXPECT_EQ(modeOf(made), 0700u);
#endif
    Report report;
    EXPECT_TRUE(declareWholeIn(held.get(), made, report));
    EXPECT_FALSE(isUnfinishedArchive(made));
    EXPECT_FALSE(exists(in(made, kMark)));
}

// A name that is taken is never taken over: the existing folder stays as it is, and the
// work folder goes again. A leftover work folder of the same name does not stop it.
TEST(WholeFolder, ExistingNameIsNeverTakenOver) {
    TempDir dir;
    writeFile(dir / "ARCHIV_20070627_140533/alt.txt", "bleibt");
    EXPECT_EQ(makeMarkedFolder(dir.path(), "ARCHIV_20070627_140533"), Made::Taken);
    EXPECT_FALSE(isUnfinishedArchive(dir / "ARCHIV_20070627_140533"));
    EXPECT_EQ(readFile(dir / "ARCHIV_20070627_140533/alt.txt"), "bleibt");
    EXPECT_EQ(subfolders(dir.path()), std::vector<std::string>{"ARCHIV_20070627_140533"});

    makeDirs(dir / "~vaultix~neu~ARCHIV_20070627_140534");
    EXPECT_EQ(makeMarkedFolder(dir.path(), "ARCHIV_20070627_140534"), Made::Made);
    EXPECT_TRUE(isUnfinishedArchive(dir / "ARCHIV_20070627_140534"));
    EXPECT_FALSE(exists(dir / "~vaultix~neu~ARCHIV_20070627_140534~2"));
}

#ifndef _WIN32
// A link named like the new folder or like the mark is never written through.
TEST(WholeFolder, LinksAreNeverWrittenThrough) {
    TempDir dir;
    makeDirs(dir / "aussen");
    makeDirs(dir / "ziel");
    std::filesystem::create_directory_symlink(dir / "aussen", dir / "ziel/ARCHIV_20070627_140533");
    EXPECT_EQ(makeMarkedFolder(dir / "ziel", "ARCHIV_20070627_140533"), Made::Taken);
    Held target(plat::holdDestination((dir / "ziel").c_str()));
    Held kept;
    Report report;
    EXPECT_EQ(prepareKeptFolder(target.get(), dir / "ziel", "ARCHIV_20070627_140533", report, kept),
              KeptFolder::Refused);
    EXPECT_FALSE(kept);
    EXPECT_FALSE(exists(dir / "aussen/" + kMark));

    writeFile(dir / "geheim.txt", "root only");
    makeDirs(dir / "ziel/ARCHIV_20070101_120000");
    std::filesystem::create_symlink(dir / "geheim.txt",
                                    dir / "ziel/ARCHIV_20070101_120000/" + kMark);
    EXPECT_TRUE(markUnfinished(dir / "ziel/ARCHIV_20070101_120000")) << "the name marks it";
    EXPECT_EQ(readFile(dir / "geheim.txt"), "root only");

    std::filesystem::create_directory_symlink(dir / "aussen", dir / "ziel/SICHER");
    EXPECT_FALSE(retentionFolderIn(target.get(), dir / "ziel", "SICHER", report));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "aussen"));
}
#endif

// A kept copy's destination: new ones are made marked, an existing one (the rest of a
// stopped copy) is marked before anything goes into it.
TEST(WholeFolder, KeptCopyDestinationIsMarkedFirst) {
    TempDir dir;
    makeDirs(dir / "ziel");
    Held target(plat::holdDestination((dir / "ziel").c_str()));
    Report report;
    Held permanent = retentionFolderIn(target.get(), dir / "ziel", "SICHER", report);
    ASSERT_TRUE(permanent);
    Held kept;
    EXPECT_EQ(prepareKeptFolder(permanent.get(), dir / "ziel/SICHER", "ARCHIV_20070101_120000_S",
                                report, kept),
              KeptFolder::New);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(isUnfinishedArchive(dir / "ziel/SICHER/ARCHIV_20070101_120000_S"));
    writeFile(dir / "ziel/SICHER/ARCHIV_20070102_120000_S/a.txt", "teil");
    EXPECT_EQ(prepareKeptFolder(permanent.get(), dir / "ziel/SICHER", "ARCHIV_20070102_120000_S",
                                report, kept),
              KeptFolder::Existing);
    EXPECT_TRUE(isUnfinishedArchive(dir / "ziel/SICHER/ARCHIV_20070102_120000_S"));
    EXPECT_EQ(readFile(dir / "ziel/SICHER/ARCHIV_20070102_120000_S/a.txt"), "teil");
}

#ifndef _WIN32
// A folder held before another account swapped its name for a link: the work folder, the
// mark, the rename, the declaration as whole and the removal of a kept copy all happen in
// the real folder; nothing appears or goes where the link points.
TEST(WholeFolder, HeldFoldersStayTheRealOnesWhenSwappedForLinks) {
    TempDir dir;
    makeDirs(dir / "ziel");
    makeDirs(dir / "aussen");
    writeFile(dir / "aussen/" + kMark, "fremd");
    writeFile(dir / "aussen/daten.txt", "fremd");
    const std::string name = "ARCHIV_20070101_120000_S";
    Held target(plat::holdDestination((dir / "ziel").c_str()));
    Report report;
    Held permanent = retentionFolderIn(target.get(), dir / "ziel", "SICHER", report);
    ASSERT_TRUE(permanent);
    std::filesystem::rename(dir / "ziel/SICHER", dir / "ziel/echt");
    std::filesystem::create_directory_symlink(dir / "aussen", dir / "ziel/SICHER");

    Held kept;
    ASSERT_EQ(prepareKeptFolder(permanent.get(), dir / "ziel/SICHER", name, report, kept),
              KeptFolder::New);
    EXPECT_TRUE(isUnfinishedArchive(dir / "ziel/echt/" + name));
    EXPECT_FALSE(exists(dir / "aussen/" + name));

    // The kept copy's own name swapped too: its mark goes in the real one only.
    std::filesystem::rename(dir / "ziel/echt/" + name, dir / "ziel/echt/kopie");
    std::filesystem::create_directory_symlink(dir / "aussen", dir / "ziel/echt/" + name);
    EXPECT_TRUE(declareWholeIn(kept.get(), dir / "ziel/SICHER/" + name, report));
    EXPECT_FALSE(isUnfinishedArchive(dir / "ziel/echt/kopie"));
    EXPECT_EQ(readFile(dir / "aussen/" + kMark), "fremd");

    // Pruning: the link of the copy's name goes as itself, a real copy goes whole.
    writeFile(dir / "ziel/echt/ARCHIV_20060101_120000/a/b.txt", "alt");
    DirWalker walker;
    removeArchiveFolderIn(walker, permanent.get(), dir / "ziel/SICHER", name);
    EXPECT_EQ(readFile(dir / "aussen/daten.txt"), "fremd");
    EXPECT_EQ(readFile(dir / "aussen/" + kMark), "fremd");
    EXPECT_EQ(removeArchiveFolderIn(walker, permanent.get(), dir / "ziel/SICHER",
                                    "ARCHIV_20060101_120000"),
              Removal::Gone);
    EXPECT_FALSE(exists(dir / "ziel/echt/ARCHIV_20060101_120000"));
    EXPECT_TRUE(exists(dir / "ziel/echt/kopie"));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir / "ziel/echt"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"kopie"}) << "no work folder stays";
}
#endif

// An earlier folder of the run's second moves the run to the next second.
TEST(WholeFolder, TakenSecondMovesTheRunOn) {
    TempDir dir;
    Timestamp run = currentTimestamp();
    const Timestamp first = run;
    makeDirs(in(dir.path(), newArchiveName(run, false)));
    const std::string errorFile = dir / "fehler.txt";
    Held held;
    Report report(errorFile);
    std::string made = createNewArchiveFolder(dir.path(), run, true, report, held);
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(run == first);
    EXPECT_EQ(made, in(dir.path(), newArchiveName(run, true)));
    EXPECT_TRUE(isUnfinishedArchive(made));
    std::string logged = readFile(errorFile);
    std::erase(logged, '\r');
    EXPECT_EQ(logged, "Archivordner " + made + " neu erstellt\n");
}

// A removal leaves nothing behind, read-only files and folders included, and no work
// folder either.
TEST(WholeFolder, RemovalTakesEverythingAndLeavesNoWorkFolder) {
    TempDir dir;
    const std::string old = dir / "ARCHIV_20070101_120000";
    writeFile(old + "/sub/a.txt", "a");
    writeFile(old + "/b.txt", "b");
    std::filesystem::permissions(old + "/b.txt", std::filesystem::perms::owner_read);
#ifndef _WIN32
    chmod((old + "/sub").c_str(), 0500);
    chmod(old.c_str(), 0500);
#endif
    DirWalker walker;
    EXPECT_EQ(removeArchiveFolder(walker, old), Removal::Gone);
    EXPECT_TRUE(subfolders(dir.path()).empty());
}

// The folders that hold a source or the error file, at any depth, and those alone.
TEST(WholeFolder, FoldersInUseHoldASourceOrTheErrorFile) {
    TempDir dir;
    makeDirs(dir / "ziel/ARCHIV_20070101_120000/daten/tief");
    makeDirs(dir / "ziel/ARCHIV_20070102_120000");
    makeDirs(dir / "ziel/ARCHIV_20070103_120000");
    writeFile(dir / "ziel/ARCHIV_20070103_120000/fehler.txt", "");
    const FoldersInUse inUse({dir / "ziel/ARCHIV_20070101_120000/daten/tief",
                              dir / "ziel/ARCHIV_20070103_120000/fehler.txt"});
    EXPECT_TRUE(inUse.holds(dir / "ziel/ARCHIV_20070101_120000"));
    EXPECT_TRUE(inUse.holds(dir / "ziel/ARCHIV_20070101_120000/daten"));
    EXPECT_TRUE(inUse.holds(dir / "ziel/ARCHIV_20070103_120000"));
    EXPECT_FALSE(inUse.holds(dir / "ziel/ARCHIV_20070102_120000"));
    EXPECT_FALSE(inUse.holds(dir / "ziel/fehlt"));
}

// Only folders under the run's work names are leftovers.
TEST(WholeFolder, LeftoversAreWorkFoldersOnly) {
    TempDir dir;
    for (const char* name : {"~vaultix~neu~ARCHIV_20070101_120000",
                             "~vaultix~weg~ARCHIV_20070102_120000",
                             "~vaultix~weg~ARCHIV_20070102_120000~2", "ARCHIV_20070103_120000",
                             "~vaultix~anders", "Daten"})
        makeDirs(dir / name);
    writeFile(dir / "~vaultix~neu~datei", "a file");
#ifndef _WIN32
    std::filesystem::create_directory_symlink(dir / "Daten", dir / "~vaultix~weg~verweis");
#endif
    std::vector<std::string> found = leftoverFolders(dir.path());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir / "~vaultix~neu~ARCHIV_20070101_120000",
                                               dir / "~vaultix~weg~ARCHIV_20070102_120000",
                                               dir / "~vaultix~weg~ARCHIV_20070102_120000~2"}));
}

}  // namespace
