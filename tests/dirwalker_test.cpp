/*
 * Tests how DirWalker lists the files or the subfolders of one folder, and how EntryList keeps
 * fixed-size slots and stored texts. A search starts with firstFile or firstSubfolder and goes on
 * with nextFile or nextSubfolder until one returns false. currentName and currentFound describe
 * the entry just delivered, and closeSearch ends the search. The Enumeration fixture builds a
 * fresh folder tree in a TempDir for each test. Other tests cover completeDriveRoot, the retry
 * through a replaced network API when a search on a drive letter fails, and entryPath bounds after
 * listFolderFiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fs/dirwalker.h"
#include "fs/paths.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

// A one-character string of the platform separator, so that the expected texts hold on Windows and
// on POSIX alike.
const std::string kSep(1, plat::kPathSeparator);

// Only a text that is exactly one letter and a colon gains the separator, for example "d:" becomes
// "d:" plus separator. A longer prefix ("DD:"), a text after the colon, an existing separator, "D"
// alone and "" are all left as they are.
TEST(CompleteDriveRoot, OnlyABareDriveGainsASeparator) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"D:", "D:" + kSep}, {"d:", "d:" + kSep}, {"D:" + kSep, "D:" + kSep},
        {"D:x", "D:x"},      {"DD:", "DD:"},      {"D", "D"},
        {"", ""},            {"ab", "ab"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        completeDriveRoot(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Takes the folder by value because firstFile takes a modifiable string and may rewrite it. The
// loop needs no closeSearch: a next call that returns false has already closed the search, as
// SearchStateAfterTheLastEntry checks.
std::set<std::string> allFiles(DirWalker& w, std::string folder) {
    std::set<std::string> names;
    for (bool more = w.firstFile(folder); more; more = w.nextFile()) names.insert(w.currentName());
    return names;
}

// Ends with closeSearch as well, which returns 0 even when the last nextSubfolder has already
// closed the search.
std::set<std::string> allSubfolders(DirWalker& w, std::string folder) {
    std::set<std::string> names;
    for (bool more = w.firstSubfolder(folder); more; more = w.nextSubfolder())
        names.insert(w.currentName());
    w.closeSearch();
    return names;
}

class Enumeration : public ::testing::Test {
protected:
    // writeFile on "S1/tief.txt" also yields S1, since S1 later appears among the subfolders. The
    // root ends up with three files (one named with a leading dot, one without an extension) and
    // four subfolders. S2 and leer are empty, and nurordner holds only the folder U.
    void SetUp() override {
        writeFile(tmp / "a.txt", "12345");
        writeFile(tmp / ".verborgen", "");
        writeFile(tmp / "ohnepunkt", "");
        writeFile(tmp / "S1/tief.txt", "");
        makeDirs(tmp / "S2");
        makeDirs(tmp / "leer");
        makeDirs(tmp / "nurordner/U");
    }
    TempDir tmp;
    DirWalker w;
};

// A leading-dot name is delivered like any other file, and the "." and ".." entries never appear
// among the subfolders.
TEST_F(Enumeration, FilesAndSubfoldersOfOneFolder) {
    EXPECT_EQ(allFiles(w, tmp.path()), (std::set<std::string>{"a.txt", ".verborgen", "ohnepunkt"}));
    EXPECT_EQ(allSubfolders(w, tmp.path()), (std::set<std::string>{"S1", "S2", "leer", "nurordner"}));
}

// "fehlt" is never created, so a missing folder is checked next to an empty one. After each failed
// first call, closeSearch still reports 0.
TEST_F(Enumeration, NothingToDeliver) {
    // Only "." and "..", only subfolders, no folder at all.
    for (const std::string& folder : {tmp / "leer", tmp / "nurordner", tmp / "fehlt"}) {
        SCOPED_TRACE(folder);
        std::string text = folder;
        EXPECT_FALSE(w.firstFile(text));
        EXPECT_EQ(w.closeSearch(), 0);
    }
    for (const std::string& folder : {tmp / "leer", tmp / "S1", tmp / "fehlt"}) {
        SCOPED_TRACE(folder);
        std::string text = folder;
        EXPECT_FALSE(w.firstSubfolder(text));
        EXPECT_EQ(w.closeSearch(), 0);
    }
}

TEST_F(Enumeration, SearchStateAfterTheLastEntry) {
    std::string folder = tmp / "S1";
    ASSERT_TRUE(w.firstFile(folder));
    EXPECT_EQ(w.currentName(), "tief.txt");
    EXPECT_FALSE(w.nextFile());   // closes the search
    EXPECT_FALSE(w.nextFile());   // and stays closed
    EXPECT_EQ(w.closeSearch(), 0);

    folder = tmp / "nurordner";
    ASSERT_TRUE(w.firstSubfolder(folder));
    EXPECT_EQ(w.currentName(), "U");
    EXPECT_FALSE(w.nextSubfolder());
    EXPECT_FALSE(w.nextSubfolder());
    EXPECT_EQ(w.closeSearch(), 0);
    // A new search on the same walker after the old one was closed.
    EXPECT_EQ(allFiles(w, tmp / "S1"), std::set<std::string>{"tief.txt"});
}

// The size comes from the five bytes "12345". Only off Windows must a dot-named file carry the
// hidden attribute, since the fixture sets no attribute itself.
TEST_F(Enumeration, FoundDataOfTheCurrentEntry) {
    std::string folder = tmp.path();
    for (bool more = w.firstFile(folder); more; more = w.nextFile()) {
        const plat::FindData& found = w.currentFound();
        EXPECT_STREQ(found.name, w.currentName().c_str());
        EXPECT_EQ(found.attributes & plat::kAttrFolder, 0u);
        if (w.currentName() == "a.txt") {
            EXPECT_EQ(found.size, 5u);
        }
        if (w.currentName() == ".verborgen" && !plat::kIsWindows) {
            EXPECT_NE(found.attributes & plat::kAttrHidden, 0u);
        }
    }
}

// The subfolder pass that follows a file pass of the same folder delivers what the file
// pass's listing met: every subfolder with the find data a listing of its own gives.
TEST_F(Enumeration, SubfolderPassAfterAFilePassDeliversWhatAListingGives) {
    // With these two extra names, one of 200 characters and one in UTF-8, the root holds six
    // subfolders: S1, S2, leer, nurordner and these two.
    const std::string longName(200, 'L');
    makeDirs(tmp / longName);
    makeDirs(tmp / "\xC3\x9C" "ber \xD0\x96");
    // Everything but the name's room, field by field.
    auto listing = [](DirWalker& w, std::string folder) {
        std::vector<std::string> out;
        for (bool more = w.firstSubfolder(folder); more; more = w.nextSubfolder()) {
            const plat::FindData& d = w.currentFound();
            EXPECT_STREQ(d.name, w.currentName().c_str());
            out.push_back(w.currentName() + " " + std::to_string(d.attributes) + " " +
                          std::to_string(d.creationTime) + " " + std::to_string(d.lastAccessTime) +
                          " " + std::to_string(d.lastWriteTime) + " " + std::to_string(d.size) +
                          " " + std::to_string(d.fullSize) + " " + std::to_string(d.creationNs) +
                          " " + std::to_string(d.lastAccessNs) + " " +
                          std::to_string(d.lastWriteNs) + " " +
                          std::to_string(static_cast<int>(d.special)) + " " +
                          std::to_string(d.linkCount) + " " + std::to_string(d.device) + " " +
                          std::to_string(d.inode) + " " + std::to_string(d.owner) + " " +
                          std::to_string(d.group) + " " + std::to_string(d.deviceNumber) + " " +
                          std::to_string(d.allocatedSize));
        }
        w.closeSearch();
        std::sort(out.begin(), out.end());
        return out;
    };
    // A walker that has made no file pass gives the reference listing. Walker w must give the same
    // listing right after its own file pass of the same folder.
    DirWalker fresh;
    const auto expected = listing(fresh, tmp.path());
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(allFiles(w, tmp.path()).size(), 3u);
    EXPECT_EQ(listing(w, tmp.path()), expected);
    // Another folder is listed for itself, and so is the same one when no file pass came
    // before.
    EXPECT_EQ(allSubfolders(w, tmp / "nurordner"), std::set<std::string>{"U"});
    const auto now = listing(w, tmp.path());  // listing nurordner changed its access time
    // The comparison is against a new listing from the fresh walker, not against expected, because
    // listing nurordner changed a field of the root's entry.
    EXPECT_EQ(now, listing(fresh, tmp.path()));
    // A file pass of a folder with subfolders only.
    EXPECT_TRUE(allFiles(w, tmp / "nurordner").empty());
    EXPECT_EQ(allSubfolders(w, tmp / "nurordner"), std::set<std::string>{"U"});
}

// The working folder is restored before the check, so a failing check does not leave later tests
// inside S1.
TEST_F(Enumeration, EmptyFolderTextSearchesTheCurrentFolder) {
    std::string saved = getCurrentFolder();
    ASSERT_EQ(changeToFolder(tmp / "S1"), 0);
    std::set<std::string> names = allFiles(w, "");
    changeToFolder(saved);
    EXPECT_EQ(names, std::set<std::string>{"tief.txt"});
}

TEST_F(Enumeration, BareDriveIsCompletedInTheCallersText) {
    std::string saved = getCurrentFolder();
    std::string drive;
    // On Windows the first two characters of the temp path are taken as the drive.
    if (plat::kIsWindows) {
        drive = tmp.path().substr(0, 2);  // the drive's root, e.g. Z:
    } else {
        // No drives on POSIX: "Q:" is a folder in the current one, completed alike.
        ASSERT_EQ(changeToFolder(tmp.path()), 0);
        makeDirs(tmp / "Q:/innen");
        drive = "Q:";
    }
    bool found = w.firstSubfolder(drive);
    w.closeSearch();
    changeToFolder(saved);
    EXPECT_TRUE(found);
    // The walker wrote the separator back into the caller's string, so the two characters of "Q:"
    // or of the drive become three.
    EXPECT_EQ(drive.size(), 3u);
    EXPECT_EQ(drive.back(), plat::kPathSeparator);
}

TEST_F(Enumeration, FolderTextBeyondThePatternBufferIsNotSearched) {
    // The loop adds separator plus "x" and stops at the first length where the size plus four
    // exceeds kMaxPathText. Both kinds of search must then refuse that text.
    std::string folder = tmp.path();
    while (folder.size() + 4 <= kMaxPathText) folder += kSep + "x";
    EXPECT_FALSE(w.firstSubfolder(folder));
    EXPECT_FALSE(w.firstFile(folder));
}

// A search that fails on a drive letter restores a remembered drive and searches again.
std::vector<std::string>* queries = nullptr;
// The fake query records each local name it is asked about and always answers "not connected".
// Because refuseAdd also refuses every add, no retry can succeed.
unsigned long notConnected(const char* local, char*, unsigned long*) {
    queries->push_back(local);
    return plat::kErrorNotConnected;
}
unsigned long refuseAdd(const char*, const char*, unsigned long) { return plat::kErrorNotConnected; }

// Of the three searches, only the one on "q:" may query, and it must query once, with the letter
// in upper case. The search without a drive letter and the search of an existing folder must not
// query at all. The fake API and the log pointer are reset before the check, so other tests run
// against the real API.
TEST(TrialSearch, MissOnDriveLetterAsksForTheUpperCaseDriveOnce) {
    std::vector<std::string> log;
    queries = &log;
    static const plat::NetworkApi fake{notConnected, refuseAdd};
    plat::setNetworkApi(&fake);
    DirWalker w;
    std::string folder = "q:" + kSep + "vaultix_gibt_es_nicht";
    EXPECT_FALSE(w.firstFile(folder));
    std::string other = "ohne_laufwerk_gibt_es_nicht";
    EXPECT_FALSE(w.firstSubfolder(other));
    TempDir tmp;
    std::string present = tmp.path();
    w.firstSubfolder(present);
    w.closeSearch();
    plat::setNetworkApi(nullptr);
    queries = nullptr;
    EXPECT_EQ(log, std::vector<std::string>{"Q:"});
}

// ---- entry list ----

struct Slot {
    int32_t a;
    int32_t b;
};

// Allocating needs a positive count and a positive slot size, and growing needs the same. put and
// at take indexes from 0 to count minus 1 only. A second allocate fails while a block is held, and
// grow must use the size the block was made with.
TEST(EntryList, RefusesBadArguments) {
    EntryList list;
    EXPECT_FALSE(list.allocate(0, sizeof(Slot)));
    EXPECT_FALSE(list.allocate(-1, sizeof(Slot)));
    EXPECT_FALSE(list.allocate(3, 0));
    EXPECT_FALSE(list.grow(0, sizeof(Slot)));
    EXPECT_FALSE(list.grow(2, 0));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.at(0), nullptr);
    Slot s{1, 2};
    EXPECT_FALSE(list.put(0, &s));

    ASSERT_TRUE(list.allocate(3, sizeof(Slot)));
    EXPECT_FALSE(list.allocate(3, sizeof(Slot)));  // a block is held already
    EXPECT_FALSE(list.grow(1, sizeof(Slot) + 4));  // a different slot size
    EXPECT_EQ(list.count(), 3);
    EXPECT_FALSE(list.put(3, &s));
    EXPECT_FALSE(list.put(-1, &s));
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

// New slots start zero-filled, and grow keeps the old ones. Here three filled slots survive the
// growth and two zeroed ones follow. free resets both the count and the slot size, so the later
// grow allocates anew.
TEST(EntryList, GrowKeepsSlotsAndAddsZeroFilledOnes) {
    EntryList list;
    ASSERT_TRUE(list.allocate(3, sizeof(Slot)));
    for (int i = 0; i < 3; ++i) {
        const Slot* fresh = static_cast<const Slot*>(list.at(i));
        EXPECT_EQ(fresh->a | fresh->b, 0);
        Slot s{i + 1, -(i + 1)};
        ASSERT_TRUE(list.put(i, &s));
    }
    ASSERT_TRUE(list.grow(2, sizeof(Slot)));
    EXPECT_EQ(list.count(), 5);
    for (int i = 0; i < 5; ++i) {
        const Slot* s = static_cast<const Slot*>(list.at(i));
        EXPECT_EQ(s->a, i < 3 ? i + 1 : 0) << i;
        EXPECT_EQ(s->b, i < 3 ? -(i + 1) : 0) << i;
    }
    list.free();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.slotSize(), 0u);
    EXPECT_EQ(list.at(0), nullptr);
    // Growing an empty list allocates.
    ASSERT_TRUE(list.grow(2, sizeof(Slot)));
    EXPECT_EQ(list.count(), 2);
}

TEST(EntryList, ManySmallGrowthsKeepEverySlot) {
    // The removal grows the list once per folder; the slots must survive every move.
    EntryList list;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(list.grow(1, sizeof(Slot)));
        Slot s{i, i * 3};
        ASSERT_TRUE(list.put(i, &s));
    }
    ASSERT_EQ(list.count(), 20000);
    // Samples every 997th slot (0, 997, 1994 … 19940) after 20000 growths of one slot each.
    for (int i = 0; i < 20000; i += 997) {
        const Slot* s = static_cast<const Slot*>(list.at(i));
        EXPECT_EQ(s->a, i);
        EXPECT_EQ(s->b, i * 3);
    }
    // Slots behind the count are unreachable even though the block has room.
    EXPECT_EQ(list.at(20000), nullptr);
}

// Pointers returned by storeText must stay readable after later stores, including one text of
// 100000 characters. Every 499th of the first 5000 texts is checked after that large store.
TEST(EntryList, StoredTextsStayValidUntilFree) {
    EntryList list;
    std::vector<const char*> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back(list.storeText(std::string(30, 'a' + i % 26)));
    const char* big = list.storeText(std::string(100000, 'z'));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::strlen(big), 100000u);
    for (int i = 0; i < 5000; i += 499) EXPECT_EQ(std::string(texts[i]), std::string(30, 'a' + i % 26));
}

// entryPath returns null before any listing, outside 0 to count minus 1, and after reset. The
// single entry listed gives the folder joined with the file's name.
TEST(DirWalkerEntries, EntryPathOutsideTheListIsNone) {
    TempDir tmp;
    writeFile(tmp / "eins.txt", "");
    DirWalker w;
    EXPECT_EQ(w.entryPath(0), nullptr);
    ASSERT_EQ(w.listFolderFiles(tmp.path(), 0, 0), 1);
    EXPECT_EQ(std::string(w.entryPath(0)), tmp / "eins.txt");
    EXPECT_EQ(w.entryPath(1), nullptr);
    EXPECT_EQ(w.entryPath(-1), nullptr);
    w.reset();
    EXPECT_EQ(w.entryPath(0), nullptr);
    EXPECT_EQ(w.entryCount(), 0);
}

}  // namespace
