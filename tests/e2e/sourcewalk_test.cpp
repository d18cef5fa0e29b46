// The source is hostile ground too: a folder swapped for a link after its parent was
// listed is never followed, a file saved by rename over one of its names keeps both
// contents, and no depth of folders crashes or stops a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/promise.h"
#include "e2e/trace.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

class SourceWalk : public e2e::SourceTargetTest {
protected:
    std::vector<std::string> args(const std::string& targetHost) const {
        return {programPath(src), programPath(targetHost), option("/E=", errorFile), "/X"};
    }

    // The number, among all of a traced run's getdents64 calls, of the one that ended the
    // listing of `folder` (it returned 0); 0 where there is none. A trace written with -y.
    static int endOfListing(const std::string& trace, const std::string& folder) {
        std::ifstream in(trace);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("getdents64(") == std::string::npos) continue;
            ++n;
            if (line.find("<" + folder + ">") != std::string::npos &&
                line.size() >= 4 && line.compare(line.size() - 4, 4, " = 0") == 0)
                return n;
        }
        return 0;
    }

    // True where some file below folder holds text.
    static bool anyFileHolds(const std::string& folder, const std::string& text) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
                readFile(it->path().string()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // A chain of `levels` folders "d" below root, entered one by one (no whole path is
    // looked up), with a file `name` holding text at its bottom; or that file's content
    // read back ("" where the chain or the file is missing).
    static bool makeChain(const std::string& root, int levels, const std::string& name,
                          const std::string& text) {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; fd >= 0 && i < levels; ++i) {
            mkdirat(fd, "d", 0755);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        if (fd < 0) return false;
        const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        close(fd);
        const bool written =
            file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (file >= 0) close(file);
        return written;
    }
    static std::string readChain(const std::string& root, int levels, const std::string& name) {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; fd >= 0 && i < levels; ++i) {
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        if (fd < 0) return std::string();
        const int file = openat(fd, name.c_str(), O_RDONLY);
        close(fd);
        if (file < 0) return std::string();
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        close(file);
        return text;
    }

    static bool asNobody(const std::string& shellCommand) {
        const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c '" +
                                    shellCommand + "'";
        return std::system(command.c_str()) == 0;
    }
};

// A root run backs up a folder of another account's; that account swaps one of its folders
// for a link to a root-only folder once the run has listed the folder above it (the run
// stands still meanwhile). The run never follows it: the folder's earlier copy is kept with
// a line that says why, and nothing of the root-only folder reaches the archive.
TEST_P(SourceWalk, FolderSwappedForALinkIsNeverFollowed) {
    if (isWine()) GTEST_SKIP() << "another account and links to folders: the native build";
    if (geteuid() != 0) GTEST_SKIP() << "the attacker is another account: needs root";
    if (!e2e::haveStrace()) GTEST_SKIP() << "strace is missing";
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/home/sub/b.txt", "b");
    const std::string home = src + "/home";
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home + "'").c_str()), 0);
    chmod(work.path().c_str(), 0755);
    chmod(src.c_str(), 0755);
    const std::string vault = host("vault");
    writeFile(vault + "/secret.txt", "root:geheim\n");
    chmod((vault + "/secret.txt").c_str(), 0644);
    chmod(vault.c_str(), 0700);

    // The first night: a whole backup to keep from.
    auto first = run(args(target));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::vector<std::string> before = archivesIn(target);
    ASSERT_EQ(before.size(), 1u);

    // A traced night finds the call that ends the listing of home; its archive goes again,
    // so that the next night meets the same target.
    const std::string trace = host("trace.txt");
    auto traced = run(args(target), std::nullopt,
                      e2e::tracedRun({"-y", "-e", "trace=getdents64"}, trace));
    ASSERT_EQ(traced.exitCode, 0) << traced.out;
    const int call = endOfListing(trace, home);
    ASSERT_GT(call, 0) << "the listing of home was not seen";
    fs::remove_all(newArchive(target, before));
    fs::remove(errorFile);

    std::string out;
    const int code = e2e::runStoppedAfterCall(args(target), "getdents64", call, host("trace2.txt"),
                                              [&] {
                                                  EXPECT_TRUE(asNobody("mv " + home + "/sub " + home +
                                                                       "/alt && ln -s " + vault +
                                                                       " " + home + "/sub"));
                                              },
                                              out);
    EXPECT_EQ(code, 2) << out;
    const std::string archive = newArchive(target, before);
    ASSERT_FALSE(archive.empty()) << out;
    EXPECT_FALSE(anyFileHolds(archive, "root:geheim")) << out;
    EXPECT_TRUE(hasLine(out, home + "/sub ... FEHLER (Verzeichnis nicht lesbar: durch einen "
                                    "anderen Eintrag ersetzt; 1 Dateien vom Stand aus " +
                                 before[0] + " beibehalten)"))
        << out;
    EXPECT_EQ(readFile(archive + "/home/sub/b.txt"), "b");
    EXPECT_EQ(readFile(archive + "/a.txt"), "a");
    // The root-only folder is as it was.
    struct stat st{};
    ASSERT_EQ(stat(vault.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Two names of one file ("OLD"); the run's listing has described both, and an editor then
// saves one of them by rename ("NEW") before the run opens it. Whichever name the run
// copies first, each name in the archive holds its own content: the saved one is copied
// as itself, and the other never becomes a name of it.
TEST_P(SourceWalk, FileSavedByRenameOverOneOfItsNamesKeepsBothContents) {
    if (isWine()) GTEST_SKIP() << "files with several names: the native build";
    if (!e2e::haveStrace()) GTEST_SKIP() << "strace is missing";
    // In a subfolder: the look at the source before the run describes only its top.
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/sub/n1.txt", "OLD");
    ASSERT_EQ(link((src + "/sub/n1.txt").c_str(), (src + "/sub/n2.txt").c_str()), 0);
    // Traced into a target of its own, made as the real one was.
    makeDirs(host("t1"));
    const std::string trace = host("trace.txt");
    auto traced = run(args(host("t1")), std::nullopt, e2e::tracedRun({"-e", "trace=statx"}, trace));
    ASSERT_EQ(traced.exitCode, 0) << traced.out;
    // The listing's description of n2.txt is the first there is.
    int call = 0;
    {
        std::ifstream in(trace);
        int n = 0;
        for (std::string line; call == 0 && std::getline(in, line);) {
            if (line.find("statx(") == std::string::npos) continue;
            ++n;
            if (line.find("\"n2.txt\", AT_STATX_SYNC_AS_STAT|AT_SYMLINK_NOFOLLOW") !=
                std::string::npos)
                call = n;
        }
    }
    ASSERT_GT(call, 0) << "the listing never described n2.txt";
    // The next run meets the same state: no error file yet.
    fs::remove(errorFile);

    std::string out;
    const int code = e2e::runStoppedAfterCall(args(target), "statx", call, host("trace2.txt"),
                                              [&] {
                                                  writeFile(src + "/sub/n2.new", "NEW");
                                                  fs::rename(src + "/sub/n2.new",
                                                             src + "/sub/n2.txt");
                                              },
                                              out);
    EXPECT_EQ(code, 0) << out;
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << out;
    EXPECT_EQ(readFile(archive + "/sub/n1.txt"), "OLD") << out;
    EXPECT_EQ(readFile(archive + "/sub/n2.txt"), "NEW") << out;
    struct stat a{}, b{};
    ASSERT_EQ(stat((archive + "/sub/n1.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((archive + "/sub/n2.txt").c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
}

// A tree as deep as the path capacity allows (1,900 levels natively, 600 under Wine) is
// backed up whole: the walk keeps its own stack of levels. Natively a tree deeper than
// the capacity (2,100 levels) is backed up down to it, and the first folder beyond it is
// named.
TEST_P(SourceWalk, DeepTreeIsBackedUpDownToThePathCapacity) {
    struct Case {
        int levels;
        bool whole;
    };
    const std::vector<Case> cases =
        isWine() ? std::vector<Case>{{600, true}} : std::vector<Case>{{1900, true}, {2100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels");
        src = host("src" + std::to_string(c.levels));
        target = host("target" + std::to_string(c.levels));
        makeDirs(target);
        writeFile(src + "/top.txt", "top");
        ASSERT_TRUE(makeChain(src, c.levels, "bottom.txt", "bottom"));
        auto r = run(args(target));
        const std::string tail = r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        const std::string archive = newArchive(target);
        ASSERT_FALSE(archive.empty()) << tail;
        EXPECT_EQ(readFile(archive + "/top.txt"), "top");
        verify::Summary s = verify::readSummary(r.out);
        if (c.whole) {
            EXPECT_EQ(r.exitCode, 0) << tail;
            EXPECT_EQ(readChain(archive, c.levels, "bottom.txt"), "bottom");
            EXPECT_EQ(s.copied, 2) << tail;
            EXPECT_EQ(s.notCopied, 0) << tail;
        } else {
            EXPECT_EQ(r.exitCode, 2) << tail;
            EXPECT_NE(r.out.find("/d ... FEHLER (Pfad zu lang, wird nicht gesichert)\n"),
                      std::string::npos)
                << tail;
            EXPECT_EQ(s.copied, 1) << tail;
            EXPECT_EQ(s.notCopied, 1) << tail;
        }
    }
}

VAULTIX_E2E_FLAVOURS(SourceWalk);

}  // namespace
