// Copy of one file: content at the block edges on both ways, times, attributes,
// overwriting, failures, and the current folder after every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "copy/filecopy.h"
#include "fs/paths.h"
#include "platform/platform.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "names/workfiles.h"
#include "support/filesizelimit.h"
#endif

#ifdef _WIN32
#include <share.h>
#endif

namespace {

// Content in which a block written twice, skipped or out of place shows.
std::string pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = 2463534242u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x + i / 100000);
    }
    return s;
}

// A folder under base whose path has exactly `length` characters.
std::string folderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    char letter = 'a';
    while (path.size() < length) {
        size_t room = length - path.size() - 1;  // minus the separator
        size_t part = room > 60 ? 50 : room;
        path += separator();
        path += std::string(part, letter++);
    }
    makeDirs(path);
    return path;
}

// The OS calls of the tests take every path directly, deep ones included.
template <class F>
auto atPath(const std::string& path, F f) {
    return f(path.c_str());
}

// Deeper than the 259 characters of a classic Windows path.
bool isDeep(const std::string& path) { return path.size() > 255; }

plat::FindData findOf(const std::string& path) {
    return atPath(path, [&](const char* p) {
        plat::FindData d;
        plat::FindHandle h = plat::findFirst(p, d);
        EXPECT_NE(h, nullptr) << path;
        plat::findClose(h);
        return d;
    });
}
bool setTimes(const std::string& path, int64_t c, int64_t a, int64_t w) {
    return atPath(path, [&](const char* p) { return plat::setFileTimes(p, c, a, w); });
}
bool setAttributes(const std::string& path, uint32_t attributes) {
    return atPath(path, [&](const char* p) { return plat::setAttributes(p, attributes); });
}
uint32_t getAttributes(const std::string& path) {
    return atPath(path, [&](const char* p) { return plat::getAttributes(p); });
}

[[maybe_unused]] uint64_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }

// Where source and target live: a short path, or a file path of more than 255
// characters in a folder that can still be entered.
struct Way {
    const char* name;
    bool sourceLong;
    bool targetLong;
};
const Way kWays[] = {
    {"short", false, false},
    {"sourceLong", true, false},
    {"targetLong", false, true},
    {"bothLong", true, true},
};

class FileCopy : public ::testing::Test {
protected:
    TempDir tmp;
    std::string entryFolder = getCurrentFolder();

    std::string pathFor(const char* side, bool isLong, const char* name = "datei.bin") {
        std::string folder = tmp / side;
        if (isLong) folder = folderOfLength(folder, 240);
        makeDirs(folder);
        std::string path = joinNative(folder, std::string(name) + (isLong ? std::string(30, 'n') : ""));
        EXPECT_EQ(isDeep(path), isLong);
        return path;
    }
    void TearDown() override { EXPECT_EQ(getCurrentFolder(), entryFolder); }
};

}  // namespace

TEST_F(FileCopy, ContentAtBlockEdgesOnEveryWay) {
    const size_t sizes[] = {0, 1, 99999, 100000, 100001, 250000};
    for (const Way& way : kWays) {
        std::string source = pathFor("quelle", way.sourceLong);
        std::string target = pathFor("ziel", way.targetLong);
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(way.name) + " " + std::to_string(size));
            std::string content = pattern(size, static_cast<unsigned>(size));
            writeFile(source, content);
            // A longer target from before must be replaced, not appended to.
            writeFile(target, pattern(size + 123456, 7));
            EXPECT_EQ(copyOneFile(source, target), Copied);
            EXPECT_EQ(getCurrentFolder(), entryFolder);
            EXPECT_TRUE(readFile(target) == content);
        }
    }
}

// The digest a copy gives is that of the content it placed, whichever way the content
// went (the block loop, the system's copy, a file with holes), and one digest object
// serves file after file.
TEST_F(FileCopy, DigestOfWhatWasCopied) {
    std::string source = pathFor("quelle", false);
    std::string target = pathFor("ziel", false);
    plat::Sha256 sha;
    auto digestOf = [](const std::string& content) {
        plat::Sha256 own;
        plat::Sha256Digest d{};
        EXPECT_TRUE(own.update(content.data(), content.size()) && own.finish(d));
        return d;
    };
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        CopyDigest hash;
        hash.sha = &sha;
        ASSERT_EQ(copyOneFile(source, target, nullptr, 0, nullptr, &hash), Copied);
        EXPECT_TRUE(hash.done);
        const std::string copied = readFile(target);
        EXPECT_EQ(copied, readFile(source));
        EXPECT_TRUE(hash.digest == digestOf(copied));
    };
    // Small files go through the block loop, large ones through the system's copy.
    for (size_t size : {0, 1, 99999, 100000, 100001, 250000, (3 << 20) + 7}) {
        writeFile(source, pattern(size, static_cast<unsigned>(size)));
        check(std::to_string(size));
    }
#ifndef _WIN32
    // Data between holes, and a hole up to the end.
    writeFile(source, "");
    {
        std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1 << 20);
        f << pattern(5000);
    }
    std::filesystem::resize_file(source, 3 << 20);
    check("holes");
#endif
}

// Times in UTC, written in winter and in summer, arrive exactly whatever the local zone.
TEST_F(FileCopy, TimesArriveExactly) {
    const int64_t winter = 1168855200LL * 1000000000LL + 120000000;  // 2007-01-15 10:00:00.12 UTC
    const int64_t summer = 1184493600LL * 1000000000LL + 450000000;  // 2007-07-15 10:00:00.45 UTC
    for (const Way& way : {kWays[0], kWays[3]}) {
        for (int64_t when : {winter, summer}) {
            SCOPED_TRACE(way.name);
            std::string source = pathFor("quelle", way.sourceLong);
            std::string target = pathFor("ziel", way.targetLong);
            writeFile(source, "x");
            ASSERT_TRUE(setTimes(source, when - 3600000000000LL,
                                 when - 60000000000LL, when));
            ASSERT_EQ(copyOneFile(source, target), Copied);
            plat::FindData s = findOf(source);
            plat::FindData t = findOf(target);
            EXPECT_EQ(t.lastWriteNs, s.lastWriteNs);
            EXPECT_EQ(t.lastWriteTime, s.lastWriteTime);
            // Reading the source may move its access time; the copy carries the one from
            // before.
            EXPECT_EQ(t.lastAccessTime, (when - 60000000000LL) / 1000000000LL);
            if (plat::kIsWindows) {
                EXPECT_EQ(t.creationTime, s.creationTime);
            }
        }
    }
}

#ifndef _WIN32
// The same under a Berlin clock moved into the other season than the source's time:
// this test runs itself again under faketime.
TEST(FileCopySeasons, TimesIndependentOfTheSeasonOfTheCopy) {
    if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "no faketime";
    struct Case {
        const char* now;
        const char* nowSeconds;
        const char* sourceSeconds;
    } cases[] = {
        // summer clock, source of 2024-01-15 10:00 UTC
        {"2024-07-15 12:00:00", "1721037600", "1705312800"},
        // winter clock, source of 2024-07-15 10:00 UTC
        {"2024-01-15 12:00:00", "1705316400", "1721037600"},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TempDir tmp;
    const std::string errors = tmp / "fehler.txt";
    for (const Case& c : cases) {
        // NO_FAKE_STAT: only the clock moves, the file times stay the real ones.
        std::string cmd = std::string("VAULTIX_SEASON_SOURCE=") + c.sourceSeconds +
                          " VAULTIX_SEASON_NOW=" + c.nowSeconds +
                          " NO_FAKE_STAT=1 TZ=Europe/Berlin faketime '" + c.now +
                          "' " + self + " --gtest_filter=FileCopySeasonChild.* >/dev/null 2>'" +
                          errors + "'";
        // A wrapper killed elsewhere leaves its semaphore, named by its process id; a new
        // one that gets the same id fails before the test starts, and is started again.
        int status = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            status = std::system(cmd.c_str());
            if (status == 0 || readFile(errors).find("File exists") == std::string::npos) break;
        }
        EXPECT_EQ(status, 0) << c.now << ": " << readFile(errors);
    }
}

TEST(FileCopySeasonChild, CopyKeepsUtcSeconds) {
    const char* seconds = std::getenv("VAULTIX_SEASON_SOURCE");
    if (seconds == nullptr) GTEST_SKIP() << "run by FileCopySeasons";
    // The clock really is in the other season (within a day; faketime reads local time).
    EXPECT_LT(std::llabs(plat::currentCalendarTime() - std::atoll(std::getenv("VAULTIX_SEASON_NOW"))),
              86400);
    TempDir tmp;
    std::string source = tmp / "quelle.txt";
    std::string target = tmp / "ziel.txt";
    writeFile(source, "x");
    int64_t when = std::atoll(seconds) * 1000000000LL;
    ASSERT_TRUE(plat::setFileTimes(source.c_str(), when, when, when));
    ASSERT_EQ(copyOneFile(source, target), Copied);
    EXPECT_EQ(findOf(target).lastWriteTime, std::atoll(seconds));
}
#endif

// The target carries the source's attributes, not those it had before.
TEST_F(FileCopy, AttributesOverwriteProtectedTargets) {
    struct Case {
        const char* name;
        uint32_t sourceAttributes;
        uint32_t targetAttributes;  // of an existing, longer target
    };
#ifdef _WIN32
    const Case cases[] = {
        {"readOnlySource", plat::kAttrReadOnly | plat::kAttrArchive, 0},
        {"hiddenSystemSource", plat::kAttrHidden | plat::kAttrSystem, 0},
        {"readOnlyTarget", plat::kAttrArchive, plat::kAttrReadOnly},
        {"hiddenSystemTarget", plat::kAttrArchive, plat::kAttrHidden | plat::kAttrSystem},
    };
    const uint32_t compared = plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem;
#else
    const Case cases[] = {
        {"execSource", 0755u << 16, 0644u << 16},
        {"readOnlySource", 0444u << 16, 0644u << 16},
        {"readOnlyTarget", 0640u << 16, 0444u << 16},
        {"noAccessForOthersTarget", 0604u << 16, 0400u << 16},
    };
    const uint32_t compared = 07777u << 16 | plat::kAttrReadOnly;
#endif
    for (const Way& way : {kWays[0], kWays[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + " " + c.name);
            std::string source = pathFor("quelle", way.sourceLong);
            std::string target = pathFor("ziel", way.targetLong);
            setAttributes(source, 0);
            writeFile(source, "neu");
            if (exists(target)) setAttributes(target, 0);
            writeFile(target, "alter, laengerer Inhalt");
            ASSERT_TRUE(setAttributes(source, c.sourceAttributes));
            if (c.targetAttributes) {
                ASSERT_TRUE(setAttributes(target, c.targetAttributes));
            }
            uint32_t expected = getAttributes(source);
            ASSERT_EQ(copyOneFile(source, target), Copied);
            EXPECT_EQ(getAttributes(target) & compared, expected & compared);
            EXPECT_EQ(readFile(target), "neu");
        }
    }
}

// A protected target that is also a file in another archive folder (a hard link) is
// replaced by a new file: the other name keeps its content and its attributes.
TEST_F(FileCopy, ReplacedTargetLeavesItsOtherNamesAlone) {
    const uint32_t protectedAttributes =
        plat::kIsWindows ? plat::kAttrReadOnly | plat::kAttrHidden : 0444u << 16;
    std::string source = pathFor("quelle", false);
    std::string target = pathFor("ziel", false);
    std::string other = pathFor("anderes-archiv", false);
    writeFile(source, "neuer Inhalt");
    writeFile(other, "alter Inhalt");
    ASSERT_EQ(plat::makeHardLink(other.c_str(), target.c_str()), plat::LinkResult::Linked);
    ASSERT_TRUE(setAttributes(other, protectedAttributes));
    const uint32_t before = getAttributes(other);

    ASSERT_EQ(copyOneFile(source, target), Copied);
    EXPECT_EQ(readFile(target), "neuer Inhalt");
    EXPECT_EQ(readFile(other), "alter Inhalt");
    EXPECT_EQ(getAttributes(other), before);
    plat::FileId a, b;
    ASSERT_TRUE(plat::fileIdentity(target.c_str(), a) && plat::fileIdentity(other.c_str(), b));
    EXPECT_NE(a, b);
    setAttributes(other, 0);
}

TEST_F(FileCopy, MissingSourceLeavesTargetAlone) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        std::string source = pathFor("quelle", way.sourceLong, "weg.txt");
        std::string target = pathFor("ziel", way.targetLong);
        writeFile(target, "bleibt");
        EXPECT_EQ(copyOneFile(source, target), SourceMissing);
        EXPECT_EQ(readFile(target), "bleibt");
        EXPECT_EQ(getCurrentFolder(), entryFolder);
    }
}

// A source that is listed but cannot be opened: the existing target keeps its content
// on every way (also with both paths long, where nothing is emptied before the source
// is open).
TEST_F(FileCopy, UnopenableSourceLeavesTargetUnchanged) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        std::string source = pathFor("quelle", way.sourceLong);
        std::string target = pathFor("ziel", way.targetLong);
        std::error_code ec;
        std::filesystem::remove(source, ec);
#ifdef _WIN32
        writeFile(source, "gesperrt");
        FILE* lock = _fsopen(source.c_str(), "rb", _SH_DENYRW);
        ASSERT_NE(lock, nullptr);
#else
        // A link whose target is gone is listed, but cannot be opened, even by root.
        std::filesystem::create_symlink(tmp / "nirgends", source);
#endif
        writeFile(target, "bleibt");
        plat::Failure why = plat::Failure::Other;
        // The source's side: the run keeps an earlier copy of the file instead.
        EXPECT_EQ(copyOneFile(source, target, nullptr, 0, nullptr, nullptr, &why),
                  SourceUnreadable);
#ifdef _WIN32
        EXPECT_EQ(why, plat::Failure::InUse);
        std::fclose(lock);
#endif
        EXPECT_EQ(readFile(target), "bleibt");
        EXPECT_EQ(getCurrentFolder(), entryFolder);
        std::filesystem::remove(source, ec);
    }
}

TEST_F(FileCopy, TargetNameTakenByAFolderFails) {
    std::string source = pathFor("quelle", false);
    writeFile(source, "x");
    std::string target = tmp / "ziel/ordner";
    writeFile(joinNative(target, "drin.txt"), "drin");
    EXPECT_EQ(copyOneFile(source, target), CopyFailed);
    EXPECT_EQ(readFile(joinNative(target, "drin.txt")), "drin");
}

TEST_F(FileCopy, SourceThatIsAFolderIsNotCopied) {
    makeDirs(tmp / "quelle/ordner");
    std::string target = tmp / "ziel.txt";
    writeFile(target, "bleibt");
    EXPECT_EQ(copyOneFile(tmp / "quelle/ordner", target), SourceUnreadable);
    EXPECT_EQ(readFile(target), "bleibt");
}

// The tree copy hands over each file as its folder's listing described it; what happens
// to the file before it is opened must not reach the copy as the listed state: the copy
// is of the file as it is then, with its own times and mode, or it fails and leaves the
// earlier copy.
TEST_F(FileCopy, FileChangedSinceItWasListedIsCopiedAsItIsNow) {
    const int64_t when = 1184493600LL * 1000000000LL;  // 2007-07-15 10:00:00 UTC
    enum Expect { Now, Fails, Missing };
    struct Case {
        const char* what;
        void (*change)(const std::string& source, const std::string& aside, int64_t when);
        Expect expect;
    };
    const Case cases[] = {
        // Another file of the same size and times takes its name: only its identity tells.
        {"replaced", [](const std::string& source, const std::string& aside, int64_t when) {
             writeFile(aside, "NEUER INHALT");
             setTimes(aside, when, when, when);
#ifndef _WIN32
             chmod(aside.c_str(), 0640);
#endif
             plat::removeFileEntry(source.c_str());
             ASSERT_TRUE(plat::replaceFile(aside.c_str(), source.c_str()));
         }, Now},
        {"grown", [](const std::string& source, const std::string&, int64_t) {
             std::ofstream(source, std::ios::binary | std::ios::app) << " und mehr";
         }, Now},
        // Same size, its last-write time put back: only the change time moved.
        {"rewritten", [](const std::string& source, const std::string&, int64_t when) {
             writeFile(source, "neuer inhalt");
             setTimes(source, when, when, when);
         }, Now},
        {"a folder now", [](const std::string& source, const std::string&, int64_t) {
             plat::removeFileEntry(source.c_str());
             makeDirs(source);
         }, Fails},
        {"gone", [](const std::string& source, const std::string&, int64_t) {
             plat::removeFileEntry(source.c_str());
         }, Missing},
#ifndef _WIN32
        // Whoever may write to the source folder must not make the run read what it points
        // a link at, nor stop it at a pipe: a file listed as a file is read as nothing else.
        {"a link to another file now", [](const std::string& source, const std::string& aside,
                                           int64_t) {
             writeFile(aside, "GEHEIM");
             plat::removeFileEntry(source.c_str());
             ASSERT_EQ(symlink(aside.c_str(), source.c_str()), 0);
         }, Fails},
        {"a pipe now", [](const std::string& source, const std::string&, int64_t) {
             plat::removeFileEntry(source.c_str());
             ASSERT_EQ(mkfifo(source.c_str(), 0644), 0);
         }, Fails},
#else
        // Where links cannot be made (no privilege; an emulation that makes none), the
        // source is simply gone, which fails as well.
        {"a link to another file now", [](const std::string& source, const std::string& aside,
                                           int64_t) {
             writeFile(aside, "GEHEIM");
             plat::removeFileEntry(source.c_str());
             std::error_code ignored;
             std::filesystem::create_symlink(aside, source, ignored);
         }, Fails},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string source = dir / "datei.txt", aside = dir / "neu.txt";
        const std::string target = dir / "ziel.txt";
        writeFile(source, "alter inhalt");
        ASSERT_TRUE(setTimes(source, when, when, when));
        writeFile(target, "fruehere kopie");
        const plat::FindData listed = findOf(source);
        c.change(source, aside, when);
        const CopyResult result = copyOneFile(source, target, &listed);
        if (c.expect != Now) {
            EXPECT_NE(result, Copied);
            if (c.expect == Missing && !plat::kIsWindows) {
                EXPECT_EQ(result, SourceMissing);
            }
            EXPECT_EQ(readFile(target), "fruehere kopie");
            continue;
        }
        ASSERT_EQ(result, Copied);
        EXPECT_EQ(readFile(target), readFile(source));
        const plat::FindData s = findOf(source), t = findOf(target);
        EXPECT_EQ(t.lastWriteNs, s.lastWriteNs);
        EXPECT_EQ(t.attributes, s.attributes);
    }
}

TEST_F(FileCopy, PathsBeyondTheCapacityAreRefused) {
    std::string source = pathFor("quelle", false);
    writeFile(source, "x");
    std::string tooLong = joinNative(tmp.path(), std::string(kMaxPathText, 'z'));
    EXPECT_EQ(copyOneFile(source, tooLong), CopyFailed);
    EXPECT_EQ(copyOneFile(tooLong, source), CopyFailed);
    EXPECT_EQ(readFile(source), "x");
}

#ifndef _WIN32
// A full disk: the write fails, the partial target is removed.
TEST_F(FileCopy, FullDiskKeepsTheEarlierCopyAndLeavesNoPart) {
    std::string source = pathFor("quelle", false);
    writeFile(source, pattern(250000));
    std::string target = tmp / "voll";
    writeFile(target, "die fruehere Kopie");
    std::string temporary = tmp / kTemporaryName;
    CopyResult result;
    {
        FileSizeLimit limit(100000);
        if (!limit.active()) GTEST_SKIP() << "file size limit cannot be set";
        result = copyOneFile(source, target);
    }
    // The target's side: the archive folder cannot be declared whole.
    EXPECT_EQ(result, CopyFailed);
    EXPECT_EQ(readFile(target), "die fruehere Kopie");
    EXPECT_FALSE(exists(temporary));
}

// A leftover temporary is replaced by a new file, never written through: not a link's
// target, nor another name of the leftover, nor its mode.
TEST_F(FileCopy, LeftoverTemporaryIsReplacedNotWrittenThrough) {
    std::string source = pathFor("quelle", false);
    writeFile(source, "neu");
    std::filesystem::permissions(source, std::filesystem::perms(0640));
    std::string temporary = tmp / kTemporaryName;
    std::string elsewhere = tmp / "anderswo";
    struct Case {
        const char* what;
        void (*leave)(const std::string& temporary, const std::string& elsewhere);
    } cases[] = {
        {"link", [](const std::string& t, const std::string& e) {
             std::filesystem::create_symlink(e, t);
         }},
        {"second name", [](const std::string& t, const std::string& e) {
             std::filesystem::create_hard_link(e, t);
             std::filesystem::permissions(t, std::filesystem::perms(0777));
         }},
    };
    for (const Case& c : cases) {
        writeFile(elsewhere, "unberuehrt");
        c.leave(temporary, elsewhere);
        std::string target = tmp / (std::string("ziel ") + c.what);
        ASSERT_EQ(copyOneFile(source, target), Copied) << c.what;
        EXPECT_EQ(readFile(target), "neu") << c.what;
        EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640))
            << c.what;
        EXPECT_EQ(readFile(elsewhere), "unberuehrt") << c.what;
        EXPECT_FALSE(std::filesystem::is_symlink(temporary)) << c.what;
        EXPECT_FALSE(exists(temporary)) << c.what;
        std::filesystem::remove(elsewhere);
    }
}

// A target folder that hands its group (set-group-ID) and an ACL (a default ACL) down to
// new files: the copy still carries the source's own group, mode and (no) ACL.
TEST_F(FileCopy, TargetFolderThatHandsDownGroupAndAclDoesNotShowInTheCopy) {
    const bool root = geteuid() == 0;
    std::string source = pathFor("quelle", false);
    writeFile(source, "eigen");
    std::filesystem::permissions(source, std::filesystem::perms(0640));
    struct stat sourceStat;
    ASSERT_EQ(stat(source.c_str(), &sourceStat), 0);
    const std::string folder = tmp / "erbt";
    makeDirs(folder);
    const std::string quoted = "'" + folder + "'";
    if (std::system(("setfacl -d -m u:1234:rwx,m::rwx " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no ACLs here";
    if (root) { ASSERT_EQ(std::system(("chgrp 5678 " + quoted).c_str()), 0); }
    ASSERT_EQ(std::system(("chmod g+s " + quoted).c_str()), 0);
    // Two files one after another: the second one meets what the folder is known for.
    for (const char* name : {"eins", "zwei"}) {
        const std::string target = joinNative(folder, name);
        ASSERT_EQ(copyOneFile(source, target), Copied) << name;
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        EXPECT_EQ(st.st_gid, sourceStat.st_gid) << name;
        EXPECT_LT(getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0), 0) << name;
    }
}

// The size in the find data holds only the low 32 bits; the copy reads to the end.
TEST_F(FileCopy, FileOfMoreThanFourGigabytesIsCopiedWhole) {
    const uint64_t size = (uint64_t{1} << 32) + 100001;
    std::error_code ec;
    auto space = std::filesystem::space(tmp.path(), ec);
    if (ec || space.available < 3 * size) GTEST_SKIP() << "not enough free disk space";
    std::string source = tmp / "gross.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out << "Anfang";
        out.seekp(static_cast<std::streamoff>(size - 5));
        out << "Ende!";
    }
    ASSERT_EQ(sizeOf(source), size);
    std::string target = tmp / "kopie.bin";
    ASSERT_EQ(copyOneFile(source, target), Copied);
    EXPECT_EQ(sizeOf(target), size);
    std::ifstream in(target, std::ios::binary);
    char head[7] = {};
    in.read(head, 6);
    EXPECT_STREQ(head, "Anfang");
    in.seekg(static_cast<std::streamoff>(size - 5));
    char tail[6] = {};
    in.read(tail, 5);
    EXPECT_STREQ(tail, "Ende!");
}
#endif
