// The destination folders of a tree copy: the top one is entered one name after the other
// and never through a link; an existing one loses only what stopped copies left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "copy/destination.h"
#include "copy/treecopy.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

// Each case starts from a fresh temp tree with the base "ziel" and a sibling "anderswo". Only the
// link case points there, and afterwards "anderswo" must hold no subfolder in any case.
TEST(Destination, TopIsEnteredOneNameAfterTheOtherNeverThroughALink) {
    enum Base { None, ByName, Held };
    struct Case {
        const char* what;
        Base base;
        const char* existing;     // made before, below the base
        const char* destination;  // below the base; "" is the base itself
        plat::EnterResult expect;
        const char* at;  // where the result is about, below the base
    };
    const Case cases[] = {
        {"missing names are made", ByName, "", "a/b", plat::EnterResult::Made, "a/b"},
        {"an existing folder is entered", ByName, "a/b", "a/b", plat::EnterResult::Entered, "a/b"},
        {"from the caller's held base", Held, "a", "a/b", plat::EnterResult::Made, "a/b"},
        {"the held base itself", Held, "", "", plat::EnterResult::Entered, ""},
        {"without a base, made as named", None, "", "a/b", plat::EnterResult::Made, "a/b"},
#ifndef _WIN32
        {"a link on the way is not followed", ByName, "link", "link/b", plat::EnterResult::Link,
         "link"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string base = tmp / "ziel";
        const std::string elsewhere = tmp / "anderswo";
        makeDirs(base);
        makeDirs(elsewhere);
        // The existing text "link" makes a directory link to "anderswo". Any other non-empty text
        // makes real folders below the base.
        if (std::string(c.existing) == "link")
            std::filesystem::create_directory_symlink(fsPath(elsewhere),
                                                      fsPath(joinNative(base, "link")));
        else if (*c.existing)
            makeDirs(joinNative(base, c.existing));
        const std::string destination = *c.destination ? joinNative(base, c.destination) : base;
        // Only a Held case takes a handle on the base first and passes it in. A None case passes
        // an empty base text, so the destination is entered as named.
        plat::HeldFolder baseHeld = c.base == Held ? plat::holdDestination(base.c_str()) : nullptr;
        plat::EnterResult result = plat::EnterResult::Failed;
        std::string at;
        plat::HeldFolder folder = enterTopDestination(
            destination, c.base == None ? std::string() : base, baseHeld, result, at);
        EXPECT_EQ(result, c.expect);
        // The at text must name the folder the result is about. For a link, that is the link
        // itself, not the full destination.
        EXPECT_EQ(at, *c.at ? joinNative(base, c.at) : base);
        // A handle comes back for every result except Link, and each handle is released at the end
        // of the iteration.
        EXPECT_EQ(folder != nullptr, c.expect != plat::EnterResult::Link);
        if (folder) {
            EXPECT_TRUE(exists(destination));
        }
        // Nothing was made where the link points.
        EXPECT_TRUE(subfolders(elsewhere).empty());
        if (folder) plat::releaseFolder(folder);
        if (baseHeld) plat::releaseFolder(baseHeld);
    }
}

// Each case puts two temporary-named files, the unfinished marker and a folder with a temporary's
// name into the destination. Optionally it adds one more file.
TEST(Destination, ExistingFolderLosesOnlyTheTemporariesOfStoppedCopies) {
    struct Case {
        const char* what;
        const char* userFile;  // besides the run's own names; nullptr: none
        bool onlyOwn;
    };
    for (const Case& c : {Case{"only the run's own names", nullptr, true},
                          Case{"a file of the source's", "brief.txt", false},
                          Case{"a name that only looks like a temporary", "~vaultix~kopie~07.tmp",
                               false}}) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string folder = tmp / "ziel";
        writeFile(joinNative(folder, "~vaultix~kopie~.tmp"), "abgebrochen");
        writeFile(joinNative(folder, "~vaultix~kopie~3.tmp"), "abgebrochen");
        writeFile(joinNative(folder, kUnfinishedMarkerName), "");
        // A folder of a temporary's name is the source's, never a leftover file.
        makeDirs(joinNative(folder, "~vaultix~kopie~5.tmp"));
        if (c.userFile) writeFile(joinNative(folder, c.userFile), "daten");
        plat::HeldFolder held = plat::holdDestination(folder.c_str());
        ASSERT_NE(held, nullptr);
        // The result is true only when nothing but the run's own names was found. In every case
        // the two temporary files go, while the marker, the folder with a temporary's name and the
        // added file stay.
        EXPECT_EQ(clearExistingDestination(held), c.onlyOwn);
        plat::releaseFolder(held);
        EXPECT_FALSE(exists(joinNative(folder, "~vaultix~kopie~.tmp")));
        EXPECT_FALSE(exists(joinNative(folder, "~vaultix~kopie~3.tmp")));
        EXPECT_TRUE(exists(joinNative(folder, kUnfinishedMarkerName)));
        EXPECT_TRUE(exists(joinNative(folder, "~vaultix~kopie~5.tmp")));
        if (c.userFile) {
            EXPECT_TRUE(exists(joinNative(folder, c.userFile)));
        }
    }
}

}  // namespace
