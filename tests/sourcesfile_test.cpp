// The list of sources at the top of an archive folder: any name survives the file, a
// file that is not ours or is cut is never taken for a list, and the earlier copy of a
// source is looked for only in archive folders that hold it.
#include "archive/sourcesfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/previous.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

TEST(SourcesFile, EveryNameSurvivesTheFile) {
    TempDir tmp;
    const std::vector<HeldSource> written = {
        {"", "/daten", "/daten/"},
        {"Mail", "C:\\Mail", "c:\\mail\\"},
        {"a\tb", "/x/a\tb", "/x/a\tb"},
        {"zeilen", "/x/eins\nzwei\r", "/x/eins\nzwei\r"},
        {"100%", "/x/100%25", "/x/100%"},
    };
    plat::HeldFolder folder = plat::holdFolder(tmp.path().c_str());
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(writeSourcesFile(folder, written));
    plat::releaseFolder(folder);

    std::vector<HeldSource> read;
    ASSERT_EQ(readSourcesFile(tmp.path(), read), SourcesFile::Read);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(read[i].subfolder, written[i].subfolder) << i;
        EXPECT_EQ(read[i].path, written[i].path) << i;
        EXPECT_EQ(read[i].typed, written[i].typed) << i;
    }
}

// Only a whole list in this form is a list: anything else leaves the folder's sources
// unknown, and the run keeps the folder.
TEST(SourcesFile, WhatIsNoListIsUnreadable) {
    const std::string header =
        "# vaultix: Quellen dieses Archivordners (Unterordner, Pfad, eingegeben)\n";
    struct Case {
        const char* what;
        std::string content;
        SourcesFile expected;
    } cases[] = {
        {"a list", header + "\t/daten\t/daten\n", SourcesFile::Read},
        {"written on Windows", header + "\t/daten\t/daten\r\n", SourcesFile::Read},
        {"no header", "\t/daten\t/daten\n", SourcesFile::Unreadable},
        {"header only", header, SourcesFile::Unreadable},
        {"empty", "", SourcesFile::Unreadable},
        {"two fields", header + "\t/daten\n", SourcesFile::Unreadable},
        {"four fields", header + "\t/daten\t/d\tx\n", SourcesFile::Unreadable},
        {"no path", header + "sub\t\t/d\n", SourcesFile::Unreadable},
        {"unknown escape", header + "\t/da%41ten\t/d\n", SourcesFile::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        writeFile(tmp / kSourcesFileName, c.content);
        std::vector<HeldSource> read;
        EXPECT_EQ(readSourcesFile(tmp.path(), read), c.expected);
    }
    TempDir none;
    std::vector<HeldSource> read;
    EXPECT_EQ(readSourcesFile(none.path(), read), SourcesFile::Missing);
    makeDirs(none / kSourcesFileName);
    EXPECT_EQ(readSourcesFile(none.path(), read), SourcesFile::Unreadable);
}

TEST(SourcesFile, FolderOfSourcesTheRunDoesNotBackUp) {
    const std::vector<HeldSource> held = {{"Daten", "/daten", "/daten"},
                                          {"Mail", "/mail", "/mail"}};
    struct Case {
        const char* what;
        std::vector<std::string> run;
        const char* notBackedUp;  // nullptr: every source is backed up
    } cases[] = {
        {"the same sources", {"/mail", "/daten"}, nullptr},
        {"more sources", {"/daten", "/mail", "/fotos"}, nullptr},
        {"one of them", {"/daten"}, "/mail"},
        {"other sources", {"/fotos"}, "/daten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeldSource* missing = sourceNotBackedUp(held, c.run);
        EXPECT_EQ(missing == nullptr ? std::string() : missing->path,
                  c.notBackedUp == nullptr ? std::string() : std::string(c.notBackedUp));
    }
    // Windows names ignore case; POSIX names do not.
    EXPECT_EQ(sourceNotBackedUp({{"", "C:\\Daten", ""}}, {"c:\\daten"}) == nullptr,
              plat::kIsWindows);
}

// The earlier copy of a source: the newest whole folder that lists it, or one of an
// earlier version that lists nothing; a folder of another job or an unreadable list is
// passed over.
TEST(SourcesFile, EarlierCopyComesFromAFolderThatHoldsTheSource) {
    auto archive = [](const char* name, SourcesFile state, std::vector<HeldSource> sources) {
        EarlierArchive a;
        a.folder = std::string("/z/") + name;
        a.name = name;
        a.state = state;
        a.sources = std::move(sources);
        return a;
    };
    const EarlierArchive mail = archive("ARCHIV_4", SourcesFile::Read, {{"", "/mail", "/mail"}});
    const EarlierArchive broken = archive("ARCHIV_3", SourcesFile::Unreadable, {});
    const EarlierArchive both =
        archive("ARCHIV_2", SourcesFile::Read, {{"Daten", "/daten", "/daten"}, {"Mail", "/mail", "/mail"}});
    const EarlierArchive legacy = archive("ARCHIV_1", SourcesFile::Missing, {});
    struct Case {
        const char* what;
        std::vector<EarlierArchive> newestFirst;
        std::string source, subfolder;
        std::string name, place;
    } cases[] = {
        {"newest holds it", {mail, both}, "/mail", "", "ARCHIV_4", "/z/ARCHIV_4"},
        {"in a subfolder there", {mail, broken, both}, "/daten", "", "ARCHIV_2",
         plat::kIsWindows ? "/z/ARCHIV_2\\Daten" : "/z/ARCHIV_2/Daten"},
        {"an earlier version's folder", {mail, legacy}, "/daten", "", "ARCHIV_1", "/z/ARCHIV_1"},
        {"none", {mail, broken}, "/daten", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EarlierCopy copy = earlierCopyOf(c.newestFirst, c.source, c.subfolder);
        EXPECT_EQ(copy.archiveName, c.name);
        EXPECT_EQ(copy.place, c.place);
    }
}

}  // namespace
