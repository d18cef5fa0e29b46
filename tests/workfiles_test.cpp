// The run's own work files in a target others may write to: the temporary a copy writes
// and the lock are made new, never through a link, and the temporary is the run user's
// alone while it is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "support/tempdir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(WorkFiles, TemporaryIsPrivateAndNeverWrittenThroughALink) {
    TempDir tmp;
    const std::string outside = tmp / "outside.txt";
    writeFile(outside, "untouched");
    struct Case {
        const char* what;
        bool linkThere;
        mode_t umask;
    };
    for (const Case& c : {Case{"new name", false, 022}, Case{"link laid at the name", true, 022},
                          Case{"open umask", false, 0}}) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp / "~vaultix~kopie~.tmp";
        std::remove(path.c_str());
        if (c.linkThere) {
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
        }
        const mode_t old = umask(c.umask);
        plat::NewFile made;
        plat::File f = plat::createFile(path.c_str(), made);
        umask(old);
        ASSERT_TRUE(f);
        struct stat st;
        ASSERT_EQ(fstat(static_cast<int>(f.native()), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
        EXPECT_TRUE(plat::writeFile(f, "new", 3));
        EXPECT_TRUE(f.close());
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(readFile(outside), "untouched");
    }
}

// A file made in a held folder is private while written, has no entry where the system
// allows that (nothing of it stays behind when the run dies), and takes a name only once
// told to: never one that is taken, never through a link laid at it.
TEST(WorkFiles, FileMadeInAHeldFolderTakesItsNameOnlyWhenWhole) {
    TempDir tmp;
    const std::string outside = tmp / "outside.txt";
    writeFile(outside, "untouched");
    plat::HeldFolder folder = plat::holdFolder(tmp.path().c_str());
    ASSERT_NE(folder, nullptr);
    struct Case {
        const char* what;
        const char* name;
        bool laidLink;
    };
    for (const Case& c : {Case{"free name", "datei.txt", false},
                          Case{"a link laid at the name", "link.txt", true}}) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp / c.name;
        if (c.laidLink) {
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
        }
        const mode_t old = umask(0);
        plat::NewFile made;
        plat::File f = plat::createFileIn(folder, "~vaultix~kopie~.tmp", made, true);
        umask(old);
        ASSERT_TRUE(f);
        struct stat st;
        ASSERT_EQ(fstat(static_cast<int>(f.native()), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
        EXPECT_TRUE(plat::writeFile(f, "neu", 3));
        if (!made.nameless) {
            f.close();
            GTEST_SKIP() << "this file system makes no files without a name";
        }
        struct stat there;
        EXPECT_NE(lstat((tmp / "~vaultix~kopie~.tmp").c_str(), &there), 0) << "it has a name";
        if (c.laidLink) {
            errno = 0;
            EXPECT_FALSE(plat::nameOpenFileIn(f, folder, c.name));
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(readFile(outside), "untouched");
            ASSERT_EQ(lstat(path.c_str(), &there), 0);
            EXPECT_TRUE(S_ISLNK(there.st_mode));
        } else {
            EXPECT_TRUE(plat::nameOpenFileIn(f, folder, c.name));
        }
        f.close();
        if (!c.laidLink) {
            EXPECT_EQ(readFile(path), "neu");
        }
    }
    plat::releaseFolder(folder);
}

TEST(WorkFiles, LockTakesItsNameBackFromALinkOrPipe) {
    TempDir tmp;
    const std::string outside = tmp / "outside.txt";
    writeFile(outside, "untouched");
    const std::string lockPath = tmp / "~vaultix~sperre~.lck";
    for (const char* laid : {"link", "pipe", "earlier lock"}) {
        SCOPED_TRACE(laid);
        std::remove(lockPath.c_str());
        if (std::string(laid) == "link") {
            ASSERT_EQ(symlink(outside.c_str(), lockPath.c_str()), 0);
        }
        if (std::string(laid) == "pipe") {
            ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0);
        }
        if (std::string(laid) == "earlier lock") writeFile(lockPath, "");
        plat::FileLock lock = nullptr;
        ASSERT_EQ(plat::lockFile(lockPath.c_str(), lock), plat::LockResult::Taken);
        struct stat st;
        ASSERT_EQ(lstat(lockPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A second holder of the same name is turned away.
        plat::FileLock second = nullptr;
        EXPECT_EQ(plat::lockFile(lockPath.c_str(), second), plat::LockResult::HeldElsewhere);
        plat::unlockFile(lock);
        EXPECT_EQ(readFile(outside), "untouched");
    }
}

}  // namespace
#endif
