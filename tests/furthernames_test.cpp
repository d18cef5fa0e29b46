// Files with several names: a further name becomes a name of the first name's copy, found
// from the top destination one name after the other, and only once that copy is good.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "copy/furthernames.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

TEST(FurtherNames, AFurtherNameBecomesANameOfTheFirstCopy) {
    enum Then { Linked, NotLinked };
    struct Case {
        const char* what;
        bool firstFailed;
        bool folderRelaid;  // the first copy's folder is a link by the time of the further name
        Then expect;
    };
    const Case cases[] = {
        {"the first copy is good", false, false, Linked},
        {"the first copy failed", true, false, NotLinked},
#ifndef _WIN32
        {"a link laid in the first copy's place is not followed", false, true, NotLinked},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string top = tmp / "ziel";
        const std::string first = joinNative(top, "x/a.txt");
        const std::string further = joinNative(top, "y/b.txt");
        const std::string elsewhere = tmp / "anderswo";
        writeFile(first, "inhalt");
        writeFile(joinNative(elsewhere, "a.txt"), "fremd");
        makeDirs(joinNative(top, "y"));
        if (c.folderRelaid) {
            std::filesystem::rename(fsPath(joinNative(top, "x")), fsPath(tmp / "beiseite"));
            std::filesystem::create_directory_symlink(fsPath(elsewhere),
                                                      fsPath(joinNative(top, "x")));
        }
        plat::FindData found;
        found.device = 7;
        found.inode = 42;
        found.linkCount = 2;
        const LinkPlan plan;
        const TreeLinks links(plan, top);
        FurtherNames names(links, top);
        ASSERT_TRUE(FurtherNames::hasSeveral(found));
        EXPECT_FALSE(names.metBefore(found));
        EXPECT_TRUE(names.metBefore(found));
        CopyDigest firstHash;
        firstHash.done = true;
        firstHash.digest[0] = 0x5a;
        names.copied(found, c.firstFailed, false, first, firstHash);
        plat::HeldFolder topHeld = plat::holdDestination(top.c_str());
        plat::HeldFolder into = plat::holdDestination(joinNative(top, "y").c_str());
        ASSERT_NE(topHeld, nullptr);
        ASSERT_NE(into, nullptr);
        CopyDigest hash;
        const bool linked =
            names.link(found, tmp / "quelle/b.txt", further, into, "b.txt", topHeld, hash);
        plat::releaseFolder(into);
        plat::releaseFolder(topHeld);
        // Windows makes no further name from a held folder: the name is copied instead.
        const Then expect = plat::kIsWindows ? NotLinked : c.expect;
        EXPECT_EQ(linked, expect == Linked);
        if (expect == Linked) {
            plat::FileId a, b;
            ASSERT_TRUE(plat::fileIdentity(first.c_str(), a));
            ASSERT_TRUE(plat::fileIdentity(further.c_str(), b));
            EXPECT_EQ(a, b);
            EXPECT_TRUE(hash.done);
            EXPECT_EQ(hash.digest[0], 0x5a);
        } else {
            EXPECT_FALSE(exists(further));
        }
        EXPECT_EQ(readFile(joinNative(elsewhere, "a.txt")), "fremd");
    }
}

}  // namespace
