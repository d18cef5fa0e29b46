// The run's own work files in a target others may write to: the temporary a copy writes
// and the lock are made new, never through a link, and the temporary is the run user's
// alone while it is written.
#include <gtest/gtest.h>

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
        FILE* f = plat::createFile(path.c_str(), made);
        umask(old);
        ASSERT_NE(f, nullptr);
        struct stat st;
        ASSERT_EQ(fstat(fileno(f), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
        std::fputs("new", f);
        std::fclose(f);
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(readFile(outside), "untouched");
    }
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
