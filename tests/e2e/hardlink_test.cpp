// "/H" over real runs: unchanged files become hard links to the previous archive
// folder's files, kept copies link every file, nothing an archive holds changes because
// of another archive, and a target without hard links gets plain copies.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/backup_run.h"
#include "e2e/fatvolume.h"

namespace {

namespace fs = std::filesystem;
using backup::archiveName;

struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    int64_t writeNs = 0;
    std::string content;
};

FileState stateOf(const std::string& path) {
    FileState s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.writeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        // Readable whatever its mode (the tests run as root, but not everywhere).
        chmod(path.c_str(), st.st_mode | S_IRUSR);
        s.content = readFile(path);
        chmod(path.c_str(), st.st_mode & 07777);
    }
    return s;
}

bool sameFile(const FileState& a, const FileState& b) {
    return a.present && b.present && a.device == b.device && a.inode == b.inode;
}

std::string linkedLine(int linked) {
    return "   ... davon " + std::to_string(linked) + " Dateien als feste Verknuepfung angelegt\n";
}

// The summary from "kopiert" to "nicht kopiert", with the line of the links.
std::string countsWithLinks(int copied, int linked, int failed) {
    return "   ... " + std::to_string(copied) + " Dateien kopiert\n" + linkedLine(linked) +
           "   ... " + std::to_string(failed) + " Dateien konnten nicht kopiert werden\n";
}

const char* const kDays[] = {"2007-06-25 22:15:00", "2007-06-26 22:15:00",
                             "2007-06-27 22:15:00", "2007-06-28 22:15:00"};

class HardLinkTest : public backup::BackupRun {
protected:
    // The source tree: plain, empty, read-only, executable and owner-only files.
    const std::vector<std::pair<std::string, mode_t>> kFiles = {
        {"a.txt", 0644}, {"leer.txt", 0644}, {"ro.txt", 0444}, {"sub/run.sh", 0755},
        {"sub/tief/geheim.txt", 0600}, {"sub/tief/nur-lesen.txt", 0400}};

    void makeSource() {
        for (const auto& [rel, mode] : kFiles) {
            writeFile(host("daten/" + rel), rel == "leer.txt" ? "" : "Inhalt von " + rel);
            ASSERT_EQ(chmod(host("daten/" + rel).c_str(), mode), 0);
        }
    }
    std::string archiveRel(int run, bool marked) const {
        return "ziel/" + archiveName(kDays[run], marked);
    }
    FileState file(const std::string& folderRel, const std::string& rel) const {
        return stateOf(host(folderRel + "/" + rel));
    }

    // A run on a held clock whose file times are the real ones: Wine reads them through
    // the C library, which faketime would otherwise shift by the clock's offset.
    e2e::ProcessResult runOn(int day, std::vector<std::string> args) {
        return runAt(kDays[day], std::move(args));
    }
    e2e::ProcessResult runAt(const char* local, std::vector<std::string> args) {
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        extras.commandPrefix = {"faketime", "-f", local};
        extras.environment = {{"TZ", "Europe/Berlin"},
                              {"NO_FAKE_STAT", "1"},
                              {"FAKETIME_SKIP_CMDS", "wineserver64,wineserver"},
                              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        return run(args, std::nullopt, extras);
    }
    std::vector<std::string> args(std::vector<std::string> options) const {
        std::vector<std::string> a = {at("daten"), at("ziel")};
        a.insert(a.end(), options.begin(), options.end());
        a.push_back("/X");
        return a;
    }
};

// The second run of an unchanged tree makes every file a further name of the first
// run's file, and says so on the console and in the error file's closing block.
TEST_P(HardLinkTest, SecondRunLinksEveryUnchangedFile) {
    makeSource();
    e2e::ProcessResult first = runOn(0, args({"/H"}));
    EXPECT_NE(first.out.find(countsWithLinks(6, 0, 0)), std::string::npos) << first.out;
    e2e::ProcessResult second = runOn(1, args({"/H", option("/E=", host("fehler.txt"))}));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.out.find("\n\nKontrollierte Verzeichnisse : 2\nKontrollierte Dateien"
                              "       : 6\n\n" +
                              countsWithLinks(6, 6, 0) + "\n"),
              std::string::npos)
        << second.out;
    // A linked file is reported like a copied one.
    EXPECT_NE(second.out.find(at("daten/sub/tief/nur-lesen.txt") + "\n"), std::string::npos);
    const std::string errors = e2e::readProgramText(host("fehler.txt"));
    EXPECT_NE(errors.find("\n\nKontrollierte Verzeichnisse : 2\nKontrollierte Dateien"
                          "       : 6\n\n" +
                          countsWithLinks(6, 6, 0) + "\n"),
              std::string::npos)
        << errors;
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        FileState older = file(archiveRel(0, true), rel);
        FileState newer = file(archiveRel(1, false), rel);
        EXPECT_TRUE(sameFile(older, newer));
        EXPECT_EQ(newer.content, file("daten", rel).content);
        EXPECT_EQ(newer.mode, isWine() ? newer.mode : mode);
    }
}

// Without "/H" nothing is linked and the summary has no line for links.
TEST_P(HardLinkTest, WithoutTheSwitchNothingIsLinked) {
    makeSource();
    runOn(0, args({}));
    e2e::ProcessResult second = runOn(1, args({}));
    EXPECT_EQ(second.out.find("feste Verknuepfung"), std::string::npos);
    EXPECT_NE(second.out.find("   ... 6 Dateien kopiert\n   ... 0 Dateien konnten"),
              std::string::npos);
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        FileState newer = file(archiveRel(1, false), rel);
        EXPECT_FALSE(sameFile(file(archiveRel(0, true), rel), newer));
        EXPECT_EQ(newer.content, file("daten", rel).content);
    }
}

// Each change of a file (content, time alone, mode or attributes alone, group alone)
// gives the new archive a fresh copy, and so does a new file; the older archive's file
// keeps its content, time and mode, and the unchanged files are linked all the same.
TEST_P(HardLinkTest, ChangedFilesAreCopiedAfreshAndTheOlderArchiveKeepsItsFile) {
    struct Change {
        const char* what;
        const char* rel;
        std::function<void(const std::string&)> apply;
        bool nativeOnly;
    };
    const auto later = [](const std::string& p) {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(10));
    };
    const std::vector<Change> changes = {
        {"content and size", "a.txt", [](const std::string& p) { writeFile(p, "anders, laenger"); },
         false},
        {"content, same size",
         "sub/run.sh",
         [&](const std::string& p) {
             const fs::file_time_type before = fs::last_write_time(p);
             std::string text = readFile(p);
             text[0] = 'X';
             writeFile(p, text);
             fs::last_write_time(p, before + std::chrono::seconds(2));
         },
         false},
        {"time only", "leer.txt", later, false},
        {"read-only flag only", "sub/tief/geheim.txt",
         [](const std::string& p) { chmod(p.c_str(), 0400); }, false},
        {"mode only", "ro.txt", [](const std::string& p) { chmod(p.c_str(), 0440); }, true},
        {"group only", "sub/tief/nur-lesen.txt",
         [](const std::string& p) {
             if (chown(p.c_str(), static_cast<uid_t>(-1), 65534) != 0) {
                 // Not permitted here: a change of time instead keeps the case honest.
                 fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3));
             }
         },
         true},
    };
    makeSource();
    runOn(0, args({"/H"}));
    int changed = 0;
    for (const Change& c : changes) {
        if (c.nativeOnly && isWine()) continue;
        c.apply(host(std::string("daten/") + c.rel));
        ++changed;
    }
    // New files, in a folder of the previous archive and in a new folder, have nothing to
    // be linked to.
    const std::vector<std::string> added = {"sub/tief/dazu.txt", "neu/innen/neu.txt"};
    for (const std::string& rel : added) writeFile(host("daten/" + rel), "neu: " + rel);
    const std::string older = archiveRel(0, true);
    std::vector<FileState> before;
    for (const auto& f : kFiles) before.push_back(file(older, f.first));

    e2e::ProcessResult second = runOn(1, args({"/H"}));
    EXPECT_NE(second.out.find(countsWithLinks(8, 6 - changed, 0)), std::string::npos)
        << second.out;
    const std::string newer = archiveRel(1, false);
    for (const std::string& rel : added)
        EXPECT_EQ(file(newer, rel).content, "neu: " + rel) << rel;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        if (c.nativeOnly && isWine()) continue;
        const FileState now = file(newer, c.rel);
        const FileState source = file("daten", c.rel);
        EXPECT_FALSE(sameFile(now, file(older, c.rel)));
        EXPECT_EQ(now.content, source.content);
        EXPECT_EQ(now.writeNs / 1000000000, source.writeNs / 1000000000);
        // Under Wine only the owner's write bit is an attribute (read-only).
        EXPECT_EQ(now.mode & (isWine() ? 0200 : 07777), source.mode & (isWine() ? 0200 : 07777));
    }
    for (size_t i = 0; i < kFiles.size(); ++i) {
        SCOPED_TRACE("older " + kFiles[i].first);
        const FileState after = file(older, kFiles[i].first);
        EXPECT_TRUE(sameFile(after, before[i]));
        EXPECT_EQ(after.content, before[i].content);
        EXPECT_EQ(after.writeNs, before[i].writeNs);
        EXPECT_EQ(after.mode, before[i].mode);
        EXPECT_EQ(after.group, before[i].group);
    }
}

// An entry's extended attribute (ACLs among them) as bytes; "-" where it has none.
std::string xattrOf(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "-" : std::string(value, static_cast<size_t>(size));
}

// A permission revoked by an ACL entry, or an extended attribute changed, leaves size,
// time and mode as they were: the newest archive still gets a fresh copy with the new
// ones, never a further name of the file that grants the old. What stayed as it was is
// linked all the same.
TEST_P(HardLinkTest, ChangedAclsAndExtendedAttributesGiveAFreshCopy) {
    if (isWine()) GTEST_SKIP() << "POSIX ACLs and extended attributes";
    const std::string probe = host("probe");
    writeFile(probe, "");
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    const bool acls = std::system("command -v setfacl >/dev/null 2>&1") == 0 &&
                      std::system(("setfacl -m u:65534:r '" + probe + "'").c_str()) == 0;
    const auto facl = [](const std::string& args, const std::string& p) {
        ASSERT_EQ(std::system(("setfacl " + args + " '" + p + "'").c_str()), 0);
    };
    const auto set = [](const std::string& p, const char* value) {
        ASSERT_EQ(setxattr(p.c_str(), "user.note", value, std::strlen(value), 0), 0);
    };
    struct Case {
        const char* rel;
        bool aclCase;
        std::function<void(const std::string&)> before;  // before the first run
        std::function<void(const std::string&)> after;   // between the runs
        bool linked;
    };
    const std::vector<Case> cases = {
        {"acl-revoked.txt", true, [&](const std::string& p) { facl("-m u:65534:r", p); },
         [&](const std::string& p) { facl("-x u:65534", p); }, false},
        {"acl-granted.txt", true, [](const std::string&) {},
         [&](const std::string& p) { facl("-m u:65534:r", p); }, false},
        {"acl-kept.txt", true, [&](const std::string& p) { facl("-m u:65534:r", p); },
         [](const std::string&) {}, true},
        {"xattr-changed.txt", false, [&](const std::string& p) { set(p, "alt"); },
         [&](const std::string& p) { set(p, "neu"); }, false},
        {"xattr-removed.txt", false, [&](const std::string& p) { set(p, "alt"); },
         [](const std::string& p) { ASSERT_EQ(removexattr(p.c_str(), "user.note"), 0); }, false},
        {"xattr-added.txt", false, [](const std::string&) {},
         [&](const std::string& p) { set(p, "neu"); }, false},
        {"xattr-kept.txt", false, [&](const std::string& p) { set(p, "alt"); },
         [](const std::string&) {}, true},
    };
    std::vector<const Case*> used;
    for (const Case& c : cases)
        if (acls || !c.aclCase) used.push_back(&c);
    for (const Case* c : used) {
        const std::string p = host(std::string("daten/") + c->rel);
        writeFile(p, std::string("Inhalt von ") + c->rel);
        ASSERT_EQ(chmod(p.c_str(), 0640), 0);
        c->before(p);
    }
    runOn(0, args({"/H"}));
    std::vector<mode_t> modes;
    for (const Case* c : used) {
        const std::string p = host(std::string("daten/") + c->rel);
        const FileState was = stateOf(p);
        c->after(p);
        // What the run decides by is unchanged: only the ACL or attribute differs.
        const FileState is = stateOf(p);
        ASSERT_EQ(is.mode, was.mode) << c->rel;
        ASSERT_EQ(is.writeNs, was.writeNs) << c->rel;
    }
    e2e::ProcessResult second = runOn(1, args({"/H"}));
    EXPECT_EQ(second.exitCode, 0) << second.out;
    for (const Case* c : used) {
        SCOPED_TRACE(c->rel);
        const std::string source = host(std::string("daten/") + c->rel);
        const std::string older = host(archiveRel(0, true) + "/" + c->rel);
        const std::string newer = host(archiveRel(1, false) + "/" + c->rel);
        EXPECT_EQ(sameFile(stateOf(older), stateOf(newer)), c->linked);
        for (const char* name : {"system.posix_acl_access", "user.note"})
            EXPECT_EQ(xattrOf(newer, name), xattrOf(source, name)) << name;
    }
}

// With "/Z=2" the third run removes the first archive folder, whose files are further
// names of the files in the two others: those stay complete, read-only files read-only.
TEST_P(HardLinkTest, RotationLeavesTheOtherArchivesComplete) {
    makeSource();
    for (int day = 0; day < 3; ++day) runOn(day, args({"/H", "/Z=2"}));
    EXPECT_FALSE(exists(host(archiveRel(0, true))));
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        const FileState second = file(archiveRel(1, false), rel);
        const FileState third = file(archiveRel(2, true), rel);
        EXPECT_TRUE(sameFile(second, third));
        EXPECT_EQ(second.content, file("daten", rel).content);
        // Under Wine only the owner's write bit is an attribute (read-only).
        if (isWine()) {
            EXPECT_EQ(second.mode & 0200, mode & 0200);
        } else {
            EXPECT_EQ(second.mode, mode);
        }
    }
}

// A folder of the previous archive that is a link (the source had a link there, now a
// folder) is never followed: a file beside the link's target with the same size, time,
// mode and owner must not become a name of that outside file, which the archive does not
// own and which may change in place.
TEST_P(HardLinkTest, LinkInThePreviousArchiveIsNotFollowed) {
    if (isWine()) GTEST_SKIP() << "POSIX links";
    makeSource();
    writeFile(host("draussen/x.txt"), "Inhalt draussen");
    fs::create_directory_symlink(host("draussen"), host("daten/zeiger"));
    runOn(0, args({"/H"}));
    ASSERT_TRUE(fs::is_symlink(host(archiveRel(0, true) + "/zeiger")));
    fs::remove(host("daten/zeiger"));
    makeDirs(host("daten/zeiger"));
    fs::copy_file(host("draussen/x.txt"), host("daten/zeiger/x.txt"));
    const FileState outside = file("draussen", "x.txt");
    fs::last_write_time(host("daten/zeiger/x.txt"), fs::last_write_time(host("draussen/x.txt")));
    ASSERT_EQ(file("daten/zeiger", "x.txt").writeNs, outside.writeNs);

    e2e::ProcessResult second = runOn(1, args({"/H"}));
    EXPECT_NE(second.out.find(countsWithLinks(7, 6, 0)), std::string::npos) << second.out;
    const FileState copied = file(archiveRel(1, false) + "/zeiger", "x.txt");
    EXPECT_EQ(copied.content, "Inhalt draussen");
    EXPECT_FALSE(sameFile(copied, outside));
    struct stat st;
    ASSERT_EQ(lstat(host("draussen/x.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// "/S": the marked first archive goes into SICHER as links when the third run removes
// it; the SICHER copy, the second and the third archive then share every file.
TEST_P(HardLinkTest, PermanentCopiesAreLinks) {
    makeSource();
    for (int day = 0; day < 3; ++day) runOn(day, args({"/H", "/S", "/Z=2"}));
    const std::string kept = "ziel/SICHER/" + archiveName(kDays[0], true);
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        const FileState copy = file(kept, rel);
        EXPECT_TRUE(sameFile(copy, file(archiveRel(1, false), rel)));
        EXPECT_TRUE(sameFile(copy, file(archiveRel(2, true), rel)));
        EXPECT_EQ(copy.content, file("daten", rel).content);
    }
}

// A file with two names in the source stays one file in every archive folder and in the
// linked kept copies (SICHER, WOCHEN), and is reported and counted once as copied (and
// linked); its second name has no line and counts as examined only, in the kept copy as
// much as in the run's.
TEST_P(HardLinkTest, NamesOfOneFileCountOnceInLinkedCopies) {
    if (isWine()) GTEST_SKIP() << "POSIX hard links in the source";
    // The kept copy is made of an archive folder whose every file the run before linked:
    // each has several names, and a.txt two of its own in each archive folder.
    struct Case {
        const char* name;
        std::vector<const char*> days;  // the last run makes the kept copy
        std::vector<std::string> options;
        bool firstMarked, lastMarked;  // the archive folders of the first and the last run
        std::string kept;              // the kept copy of the first run's archive folder
        std::string summary;
    };
    const Case cases[] = {
        // The summary counts the run's own archive folder.
        {"/S", {kDays[0], kDays[1], kDays[2]}, {"/H", "/S", "/Z=2"}, true, true,
         "ziel/SICHER/" + archiveName(kDays[0], true),
         std::string("Kontrollierte Dateien       : 7\n\n") + countsWithLinks(6, 6, 0)},
        // A Friday's backup goes to WOCHEN on the Monday after; both copies count.
        {"/K", {"2007-06-22 22:15:00", "2007-06-25 22:15:00"}, {"/H", "/K"}, true, false,
         "ziel/WOCHEN/" + archiveName("2007-06-22 22:15:00", true),
         std::string("Kontrollierte Dateien       : 14\n\n") + countsWithLinks(12, 12, 0)},
    };
    makeSource();
    ASSERT_EQ(link(host("daten/a.txt").c_str(), host("daten/sub/zweiter-name.txt").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host("ziel"));
        makeDirs(host("ziel"));
        e2e::ProcessResult last;
        for (const char* day : c.days) last = runAt(day, args(c.options));
        EXPECT_EQ(last.exitCode, 0) << last.out;
        EXPECT_NE(last.out.find(c.summary), std::string::npos) << last.out;
        const std::string first = "ziel/" + archiveName(c.days[0], c.firstMarked);
        EXPECT_NE(last.out.find(at(first + "/a.txt") + "\n"), std::string::npos) << last.out;
        EXPECT_NE(last.out.find(at("daten/a.txt") + "\n"), std::string::npos) << last.out;
        EXPECT_EQ(last.out.find("zweiter-name"), std::string::npos) << last.out;
        const std::string newest = "ziel/" + archiveName(c.days.back(), c.lastMarked);
        for (const std::string& folder : {c.kept, newest}) {
            SCOPED_TRACE(folder);
            EXPECT_TRUE(sameFile(file(folder, "a.txt"), file(folder, "sub/zweiter-name.txt")));
            // Every name of the kept copy is a further name of the archive's file.
            for (const auto& [rel, mode] : kFiles)
                EXPECT_TRUE(sameFile(file(folder, rel), file(newest, rel))) << rel;
        }
    }
}

// "/K": the backup of 30 June becomes the monthly copy on 1 July, as links; the copies
// count into the summary, the links too.
TEST_P(HardLinkTest, ClassicCopiesAreLinks) {
    makeSource();
    e2e::RunExtras extras;
    auto runAtDay = [&](const char* local) {
        extras.workingFolder = work.path();
        extras.commandPrefix = {"faketime", "-f", local};
        extras.environment = {{"TZ", "Europe/Berlin"},
                              {"NO_FAKE_STAT", "1"},
                              {"FAKETIME_SKIP_CMDS", "wineserver64,wineserver"},
                              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        return run(args({"/H", "/K"}), std::nullopt, extras);
    };
    runAtDay("2007-06-30 12:00:00");
    e2e::ProcessResult second = runAtDay("2007-07-01 12:00:00");
    EXPECT_NE(second.out.find(countsWithLinks(12, 12, 0)), std::string::npos) << second.out;
    const std::string june = "ziel/" + archiveName("2007-06-30 12:00:00", true);
    const std::string july = "ziel/" + archiveName("2007-07-01 12:00:00", false);
    const std::string month = "ziel/MONATE/" + archiveName("2007-06-30 12:00:00", true);
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(sameFile(file(month, rel), file(june, rel)));
        EXPECT_TRUE(sameFile(file(july, rel), file(june, rel)));
    }
}

// A target on a file system without hard links: every file is copied, without a word of
// error, and the line of the links says 0.
TEST_P(HardLinkTest, TargetWithoutHardLinksGetsCopies) {
    SmallFatVolume volume(host("fat.img"), host("fat"));
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    makeSource();
    std::vector<std::string> a = {at("daten"), at("fat/ziel"), "/H", "/X"};
    e2e::ProcessResult first = runOn(0, a);
    e2e::ProcessResult second = runOn(1, a);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out.find("FEHLER"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(countsWithLinks(6, 0, 0)), std::string::npos) << second.out;
    for (const auto& [rel, mode] : kFiles) {
        SCOPED_TRACE(rel);
        const FileState older = file("fat/" + archiveRel(0, true), rel);
        const FileState newer = file("fat/" + archiveRel(1, false), rel);
        EXPECT_EQ(older.content, file("daten", rel).content);
        EXPECT_EQ(newer.content, file("daten", rel).content);
    }
}

// A tree deeper than the folders a walk holds open, run under a low soft limit of open
// files (the run raises it where the hard limit allows): every file is backed up, the
// unchanged ones near the top as links, none lost for want of a descriptor.
TEST_P(HardLinkTest, DeepTreeUnderALowLimitOfOpenFiles) {
    if (isWine()) GTEST_SKIP() << "POSIX limits";
    std::string rel;
    std::vector<std::string> files;
    for (int level = 0; level < 150; ++level) {
        rel += (level ? "/" : "") + std::string("e") + std::to_string(level % 10);
        files.push_back(rel + "/f.txt");
        writeFile(host("daten/" + files.back()), "Ebene " + std::to_string(level));
    }
    e2e::RunExtras extras;
    extras.workingFolder = work.path();
    extras.commandPrefix = {"sh", "-c", "ulimit -Sn 48 && exec \"$@\"", "sh"};
    e2e::ProcessResult first = run(args({"/H"}), std::nullopt, extras);
    sleep(1);
    e2e::ProcessResult second = run(args({"/H"}), std::nullopt, extras);
    for (const e2e::ProcessResult* r : {&first, &second}) {
        EXPECT_EQ(r->exitCode, 0);
        EXPECT_EQ(r->out.find("FEHLER"), std::string::npos) << r->out;
    }
    EXPECT_NE(second.out.find("   ... 150 Dateien kopiert\n   ... davon "), std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("   ... davon 0 Dateien"), std::string::npos) << second.out;
    std::vector<std::string> archives;
    for (const auto& entry : fs::directory_iterator(host("ziel")))
        if (entry.path().filename().string().rfind("ARCHIV_", 0) == 0)
            archives.push_back(entry.path().string());
    std::sort(archives.begin(), archives.end());
    ASSERT_EQ(archives.size(), 2u);
    for (const std::string& f : files) {
        EXPECT_EQ(readFile(archives[1] + "/" + f), readFile(host("daten/" + f))) << f;
    }
}

VAULTIX_E2E_FLAVOURS(HardLinkTest);

}  // namespace
