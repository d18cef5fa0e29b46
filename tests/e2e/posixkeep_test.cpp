// What a POSIX user expects a backup to keep: links as links, hard links, owners,
// exact modes, folder times, sparse files, pipes, sockets and devices, extended
// attributes and ACLs. The archive is compared with the source by rsync, which must
// find nothing to change. Native only: the Windows program keeps Windows semantics.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/promise.h"

namespace fs = std::filesystem;

namespace {

class PosixKeep : public e2e::SourceTargetTest {
protected:
    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        if (isWine()) GTEST_SKIP() << "POSIX semantics belong to the native program";
        makeDirs(src);
    }

    static bool haveTool(const std::string& name) {
        return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
    }

    // rsync's list of what it would change to make `copy` like `source`; empty when the
    // copy keeps everything rsync -aHAX keeps (content by checksum).
    e2e::ProcessResult rsyncDifferences(const std::string& source, const std::string& copy) {
        e2e::ProcessRequest request;
        request.argv = {"rsync", "-aHAXn", "--checksum", "--itemize-changes", source + "/",
                        copy + "/"};
        request.timeoutSeconds = 600;
        return e2e::runProcess(request);
    }

    static void setTimes(const std::string& path, time_t seconds) {
        struct timespec ts[2] = {{seconds, 123456789}, {seconds, 987654321}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

// Each case of what cp -a keeps, in one crafted tree, backed up and compared by rsync.
TEST_P(PosixKeep, CraftedTreeIsKeptAsRsyncSeesIt) {
    if (!haveTool("rsync")) GTEST_SKIP() << "rsync is not installed";
    const bool root = geteuid() == 0;
    const std::string outside = host("outside");
    writeFile(outside + "/sibling.txt", "not part of the source");
    writeFile(src + "/data/file.txt", "file");

    // Links of every kind, never followed.
    ASSERT_EQ(symlink("file.txt", (src + "/data/relative").c_str()), 0);
    ASSERT_EQ(symlink((src + "/data/file.txt").c_str(), (src + "/absolute").c_str()), 0);
    ASSERT_EQ(symlink("data", (src + "/folder_inside").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (src + "/folder_outside").c_str()), 0);
    ASSERT_EQ(symlink("..", (src + "/data/up").c_str()), 0);
    ASSERT_EQ(symlink("../..", (src + "/above").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (src + "/dangling").c_str()), 0);
    setTimes(src + "/dangling", 1000000000);

    // A hard-link pair, in two folders.
    writeFile(src + "/hard1", "one file, two names");
    ASSERT_EQ(link((src + "/hard1").c_str(), (src + "/data/hard2").c_str()), 0);

    // Exact modes, 0000 included, and set-ID bits after a foreign owner.
    writeFile(src + "/closed_file", "closed");
    writeFile(src + "/closed_folder/inside.txt", "inside");
    writeFile(src + "/suid", "#!/bin/sh\n");
    writeFile(src + "/sgid", "#!/bin/sh\n");
    writeFile(src + "/owned", "owned");
    if (root) {
        ASSERT_EQ(chown((src + "/owned").c_str(), 1234, 5678), 0);
        ASSERT_EQ(chown((src + "/suid").c_str(), 1234, 0), 0);
        ASSERT_EQ(chown((src + "/sgid").c_str(), 0, 5678), 0);
        ASSERT_EQ(lchown((src + "/absolute").c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(chmod((src + "/suid").c_str(), 04755), 0);
    ASSERT_EQ(chmod((src + "/sgid").c_str(), 02755), 0);
    ASSERT_EQ(chmod((src + "/closed_file").c_str(), 0), 0);

    // A sparse file of 100 MB holding a few bytes.
    {
        int fd = open((src + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "data", 4, 50 * 1000 * 1000), 4);
        ASSERT_EQ(pwrite(fd, "tail", 4, 70 * 1000 * 1000), 4);
        ASSERT_EQ(ftruncate(fd, 100 * 1000 * 1000), 0);
        close(fd);
    }

    // A pipe, and where root may make them, a socket and a device node.
    ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0640), 0);
    bool haveSocket = mknod((src + "/socket").c_str(), S_IFSOCK | 0600, 0) == 0;
    bool haveDevice = mknod((src + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (root) { EXPECT_TRUE(haveSocket && haveDevice); }

    // Extended attributes (trusted.* where root may set them) and ACLs.
    ASSERT_EQ(setxattr((src + "/data/file.txt").c_str(), "user.comment", "kept", 4, 0), 0);
    if (root) { ASSERT_EQ(setxattr((src + "/sgid").c_str(), "trusted.note", "t", 1, 0), 0); }
    bool haveAcl = haveTool("setfacl") &&
                   std::system(("setfacl -m u:1234:r-- '" + src + "/data/file.txt' && " +
                                "setfacl -d -m u:1234:rwx '" + src + "/data'").c_str()) == 0;

    // Folder times last, once their content is there; a closed folder closed last.
    setTimes(src + "/data", 1000000000);
    ASSERT_EQ(chmod((src + "/closed_folder").c_str(), 0), 0);
    setTimes(src + "/closed_folder", 1100000000);
    writeFile(src + "/old/f.txt", "old");
    setTimes(src + "/old", 900000000);

    auto r = run({programPath(src), programPath(target), option("/E=", errorFile), "/X"},
                 std::nullopt, withTimeout(300));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;

    auto differences = rsyncDifferences(src, archive);
    EXPECT_EQ(differences.exitCode, 0) << differences.err;
    EXPECT_EQ(differences.out, "") << "rsync would change:\n" << differences.out;

    // Nothing outside the source came in through a link.
    EXPECT_TRUE(fs::is_symlink(archive + "/folder_outside"));
    EXPECT_EQ(fs::read_symlink(archive + "/above"), "../..");
    // The sparse file stayed sparse.
    struct stat st;
    ASSERT_EQ(stat((archive + "/sparse.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100 * 1000 * 1000);
    EXPECT_LT(st.st_blocks * 512, 1024 * 1024) << "blocks: " << st.st_blocks;
    // Counted: every entry examined; the second name of the hard link is no second copy.
    verify::Summary summary = verify::readSummary(r.out);
    const long entries = 18 + (haveSocket ? 1 : 0) + (haveDevice ? 1 : 0);
    EXPECT_EQ(summary.files, entries) << r.out;
    EXPECT_EQ(summary.copied, entries - 1) << r.out;
    EXPECT_EQ(summary.notCopied, 0) << r.out;
    if (haveTool("setfacl")) { EXPECT_TRUE(haveAcl); }
}

// A real tree of the machine, as people compare a backup with it.
TEST_P(PosixKeep, EtcIsKeptAsRsyncSeesIt) {
    if (!haveTool("rsync")) GTEST_SKIP() << "rsync is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "all of /etc can be read by root only";
    if (access("/etc", R_OK | X_OK) != 0) GTEST_SKIP() << "/etc cannot be read";
    auto r = run({"/etc", programPath(target), "/X"}, std::nullopt, withTimeout(600));
    EXPECT_EQ(r.exitCode, 0);
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    auto differences = rsyncDifferences("/etc", archive);
    EXPECT_EQ(differences.exitCode, 0) << differences.err;
    EXPECT_EQ(differences.out, "") << "rsync would change:\n" << differences.out;
}

// Archives keep closed modes; the rotation alone opens them up to remove them, also as
// an ordinary user.
TEST_P(PosixKeep, RotationRemovesClosedEntriesAsAnOrdinaryUser) {
    if (geteuid() != 0 || !haveTool("setpriv"))
        GTEST_SKIP() << "needs root to hand the tree to an ordinary user";
    writeFile(src + "/a.txt", "a");
    const std::string old = target + "/ARCHIV_20000101_120000";
    writeFile(old + "/ro/f.txt", "f");
    writeFile(old + "/ro/closed.txt", "closed");
    writeFile(old + "/shut/g.txt", "g");
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + work.path() + "'").c_str()), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    chmod((old + "/ro/closed.txt").c_str(), 0);
    chmod((old + "/ro").c_str(), 0555);
    chmod((old + "/shut").c_str(), 0);
    e2e::RunExtras extras;
    extras.commandPrefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    auto r = run({programPath(src), programPath(target), "/Z=1", "/X"}, std::nullopt, extras);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + old + " geloescht")) << r.out;
    EXPECT_FALSE(exists(old)) << r.out;
    const std::string archive = newArchive(target, {"ARCHIV_20000101_120000"});
    ASSERT_FALSE(archive.empty()) << r.out;
    EXPECT_EQ(readFile(archive + "/a.txt"), "a");
}

// A copy's file is made with its final mode where nobody else can open it; what it got
// follows from the run's umask. Whatever the umask, every mode comes out as the source's.
TEST_P(PosixKeep, ModesAreKeptWhateverTheUmask) {
    const mode_t modes[] = {0644, 0755, 0664, 0666, 0777, 0600, 0640, 0444, 0, 01755, 02755, 04755};
    auto nameOf = [](mode_t mode) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04o", static_cast<unsigned>(mode));
        return std::string(name);
    };
    for (mode_t mode : modes) {
        writeFile(src + "/" + nameOf(mode), "x");
        ASSERT_EQ(chmod((src + "/" + nameOf(mode)).c_str(), mode), 0);
    }
    for (const char* mask : {"022", "077", "000", "027", "002"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        const std::string into = host(std::string("ziel_") + mask);
        makeDirs(into);
        e2e::RunExtras extras;
        extras.commandPrefix = {"sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"};
        auto r = run({programPath(src), programPath(into), "/X"}, std::nullopt, extras);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string archive = newArchive(into);
        ASSERT_FALSE(archive.empty()) << r.out;
        for (mode_t mode : modes) {
            struct stat st;
            ASSERT_EQ(stat((archive + "/" + nameOf(mode)).c_str(), &st), 0) << nameOf(mode);
            EXPECT_EQ(st.st_mode & 07777, mode) << nameOf(mode) << ": " << std::oct << st.st_mode;
        }
    }
}

VAULTIX_E2E_FLAVOURS(PosixKeep);

}  // namespace
