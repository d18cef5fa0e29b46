// Names in every script beside their ASCII look-alikes, sources named in Cyrillic on the
// command line and in list files (UTF-8 with a byte-order mark, Windows-1252), and the
// console piped: every file arrives under its exact name, the counts are right, and the
// piped output and the error file show the names in UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/backup_run.h"
#include "e2e/fatvolume.h"
#include "e2e/promise.h"

namespace {

class Names : public e2e::SourceTargetTest {
protected:
    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        makeDirs(src);
    }

    // A source file's path as the program prints it.
    std::string shown(const std::string& sourceProgramPath, const std::string& rel) const {
        std::string r = rel;
        for (char& c : r)
            if (c == '/') c = programSeparator();
        return sourceProgramPath + programSeparator() + r;
    }
};

// Each name beside an ASCII name that a lossy conversion would turn it into, or that a
// '?' standing for each lost character would match.
TEST_P(Names, EveryScriptBesideItsLookAlike) {
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE_1.jpg", "Bild_1.jpg"},                // Фото_1.jpg
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx", "Notiz.docx"},        // Отчёт.docx
        {"Dvo\xC5\x99\xC3\xA1k.txt", "Dvor\xC3\xA1k.txt"},                      // Dvořák.txt
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "L\xC3\xB3" "dz.txt"},             // Łódź.txt
        {"\xE5\x86\x99\xE7\x9C\x9F.png", "xy.png"},                             // 写真.png
        {"\xF0\x9F\x93\xB7.txt", "ab.txt"},                                     // 📷.txt
        {"\xCE\x88\xCE\xB3\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xB1/Brief.txt",  // Έγγραφα/
         "Eggrafa/Brief.txt"},
        {"Stra\xC3\x9F" "e \xE2\x82\xAC.txt", "Strasse E.txt"},                 // Straße €.txt
    };
    if (!isWine()) {
        // Legal POSIX names that must never act as patterns.
        pairs.push_back({"a?b.txt", "axb.txt"});
        pairs.push_back({"a*b.txt", "a-long-b.txt"});
        pairs.push_back({"?", "q"});
    }
    std::vector<std::string> files;
    for (const auto& [name, lookAlike] : pairs) {
        files.push_back(name);
        files.push_back(lookAlike);
    }
    for (const std::string& f : files) writeFile(src + "/" + f, "content of " + f);

    const std::vector<std::string> typed = {programPath(src), programPath(target),
                                            option("/F=", errorFile), "/X"};
    auto r = run(typed);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(exists(archive + "/" + f)) << r.out;
        EXPECT_EQ(readFile(archive + "/" + f), "content of " + f);
        EXPECT_TRUE(hasLine(r.out, shown(programPath(src), f))) << r.out;
    }
    backup::Counts counts;
    counts.folders = 2;
    counts.files = counts.copied = static_cast<int>(files.size());
    EXPECT_NE(r.out.find(backup::countLines(counts)), std::string::npos) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);

    const std::string log = e2e::readProgramText(errorFile);
    for (const std::string& f : files)
        EXPECT_TRUE(hasLine(log, shown(programPath(src), f) + " ... erfolgreich kopiert")) << log;
    // The header shows the command line as typed.
    EXPECT_NE(log.find("[" + typedCommandLine(typed) + "]\n"), std::string::npos) << log;
}

// Sources named in Cyrillic on the command line and in a list file saved with a
// byte-order mark and CR LF line ends; one more in a Windows-1252 list file (natively:
// its bytes name the folder as they are).
TEST_P(Names, SourcesNamedOnTheCommandLineAndInListFiles) {
    const std::string documents = host("\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B");  // Документы
    const std::string photos = host("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE");  // Фото
    const std::string books = host(isWine() ? "B\xC3\xBC" "cher" : "B\xFC" "cher");  // Bücher
    writeFile(documents + "/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx", "report");
    writeFile(photos + "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE_1.jpg", "photo");
    writeFile(books + "/Liste.txt", "books");

    const std::string utf8List = host("liste-utf8.txt");
    writeFile(utf8List, "\xEF\xBB\xBF" + programPath(photos) + "\r\n\r\n");
    // The same path in Windows-1252: "Z:\...\B" 0xFC "cher" under Wine.
    std::string ansiPath = programPath(host("B")) + "\xFC" "cher";
    const std::string ansiList = host("liste-ansi.txt");
    writeFile(ansiList, ansiPath + "\r\n");

    auto r = run({programPath(documents), programPath(target), option("/L=", utf8List),
                  option("/E=", errorFile), "/X"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    EXPECT_EQ(readFile(archive + "/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx"),
              "report");
    EXPECT_EQ(readFile(archive + "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE_1.jpg"),
              "photo");
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;

    // A second run into another target: a list file in the ANSI code page.
    const std::string target2 = host("target2");
    makeDirs(target2);
    auto second = run({programPath(documents), programPath(target2), option("/L=", ansiList),
                       option("/E=", errorFile), "/X"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    archive = newArchive(target2);
    ASSERT_FALSE(archive.empty()) << second.out;
    EXPECT_EQ(second.out.find("FEHLER"), std::string::npos) << second.out;
    const std::string booksCopy = archive + (isWine() ? "/B\xC3\xBC" "cher" : "/B\xFC" "cher");
    EXPECT_EQ(readFile(booksCopy + "/Liste.txt"), "books") << second.out;
}

// Names that differ only in case, as a case-sensitive folder (a Linux file system, WSL, a
// Samba share, a folder so marked) may hold them, copied where the destination tells them
// apart no more (Windows, a FAT disk on Linux): one of each pair is copied and the other
// named, never laid over the first or mixed into it. A Linux file system keeps both.
TEST_P(Names, NamesThatDifferOnlyInCase) {
    struct Pair {
        std::string first, second;  // as the source holds them; files below "/"
    };
    const Pair pairs[] = {
        {"Bericht.txt", "bericht.txt"},
        {"Fotos/urlaub.jpg", "FOTOS/urlaub.jpg"},                        // folders, same file inside
        {"\xC3\x84rger.txt", "\xC3\xA4rger.txt"},                        // Ärger.txt, ärger.txt
        {"notiz", "NOTIZ/inhalt.txt"},                                   // a file and a folder
    };
    for (const Pair& pair : pairs)
        for (const std::string& f : {pair.first, pair.second}) writeFile(src + "/" + f, "content of " + f);

    auto backUpInto = [&](const std::string& into, bool folds) {
        removeAll(errorFile);
        auto r = run({programPath(src), programPath(into), option("/E=", errorFile), "/X"});
        const std::string archive = newArchive(into);
        ASSERT_FALSE(archive.empty()) << r.out;
        const std::string log = e2e::readProgramText(errorFile);
        const std::string reason =
            " ... FEHLER (Name unterscheidet sich nur in Gross-/Kleinschreibung, nicht kopiert)";
        int named = 0;
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.first);
            int arrived = 0;
            for (const std::string& f : {pair.first, pair.second}) {
                // The entry of the source folder the pair differs in.
                const std::string entry = f.substr(0, f.find('/'));
                if (hasLine(r.out, shown(programPath(src), entry) + reason)) {
                    EXPECT_TRUE(hasLine(log, shown(programPath(src), entry) + reason)) << log;
                    ++named;
                } else {
                    // Asked through the folder's own listing: a folder that ignores case
                    // would find a name of the other case too.
                    std::vector<std::string> names;
                    for (const auto& e : std::filesystem::directory_iterator(archive + "/" + f.substr(0, f.rfind('/') + 1)))
                        names.push_back(e.path().filename().string());
                    EXPECT_NE(std::find(names.begin(), names.end(), f.substr(f.rfind('/') + 1)), names.end()) << r.out;
                    EXPECT_EQ(readFile(archive + "/" + f), "content of " + f);
                    ++arrived;
                }
            }
            EXPECT_EQ(arrived, folds ? 1 : 2) << r.out;
        }
        EXPECT_EQ(r.exitCode, folds ? 2 : 0) << r.out;
        const std::string counted =
            "   ... " + std::to_string(named) + " Dateien konnten nicht kopiert werden\n";
        EXPECT_NE(r.out.find(counted), std::string::npos) << r.out;
    };
    {
        SCOPED_TRACE("a Linux file system");
        backUpInto(target, isWine());
    }
    if (!isWine()) {
        SCOPED_TRACE("a FAT disk");
        SmallFatVolume volume(host("fat.img"), host("fat"));
        if (!volume.mounted()) GTEST_SKIP() << volume.reason();
        backUpInto(host("fat/ziel"), true);
        // Two sources whose names differ only in case each keep a subfolder of their own.
        writeFile(host("a/Daten/x.txt"), "first");
        writeFile(host("b/daten/x.txt"), "second");
        auto r = run({programPath(host("a/Daten")), programPath(host("fat")),
                      "/Q=" + programPath(host("b/daten")), "/X"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string archive = newArchive(host("fat"));
        ASSERT_FALSE(archive.empty()) << r.out;
        EXPECT_EQ(readFile(archive + "/Daten/x.txt"), "first") << r.out;
        EXPECT_EQ(readFile(archive + "/daten_2/x.txt"), "second") << r.out;
    }
}

// Names a Windows folder cannot hold, as a share of another system lists them (a ':' in a
// meeting's time, '?', '|'): the Windows program names each and keeps the others whole;
// none becomes a stream of another file or takes another file's place.
TEST_P(Names, NamesWindowsCannotHoldAreNamedNeverMangled) {
    if (!isWine()) GTEST_SKIP() << "POSIX names may hold these characters";
    const std::vector<std::string> refused = {"a:b", "Besprechung 10:30.txt", "frage?", "x:y"};
    writeFile(src + "/a", "A");
    writeFile(src + "/b", "B");
    writeFile(src + "/a:b", "a:b");
    writeFile(src + "/Besprechung 10:30.txt", "time");
    writeFile(src + "/frage?", "?");
    writeFile(src + "/x:y/drin.txt", "in");
    auto r = run({programPath(src), programPath(target), option("/E=", errorFile), "/X"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    const std::string log = e2e::readProgramText(errorFile);
    for (const std::string& name : refused) {
        const std::string line =
            programPath(src) + "\\" + name + " ... FEHLER (Name unter Windows nicht zulaessig, nicht kopiert)";
        EXPECT_TRUE(hasLine(r.out, line)) << r.out;
        EXPECT_TRUE(hasLine(log, line)) << log;
    }
    EXPECT_EQ(readFile(archive + "/a"), "A");
    EXPECT_EQ(readFile(archive + "/b"), "B");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(archive)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "~vaultix~quellen~.txt"}));
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_EQ(s.copied, 2) << r.out;
    EXPECT_EQ(s.notCopied, 4) << r.out;
}

// Under Wine a folder deep enough that Wine cannot reach it (its own prefix takes some of
// the system's path room) is listed by its parent but cannot be read: it is named and
// counted, never taken for a folder gone since it was listed.
TEST_P(Names, FolderListedButNotReadableIsNamed) {
    if (!isWine()) GTEST_SKIP() << "a path only Wine cannot reach";
    // The source lies deeper than the archive will, so that only the source side fails.
    src = host(std::string(60, 's'));
    std::string folder = src;
    std::vector<std::string> names;
    while (folder.size() < 4040) {
        names.push_back(std::string(std::min<size_t>(100, 4040 - folder.size() - 1), 'd'));
        folder += "/" + names.back();
    }
    const std::string child(4085 - folder.size() - 1, 'c');
    makeDirs(src);
    int fd = open(src.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : names) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, child.c_str(), 0755), 0);
    for (const auto& [at, file] : {std::pair<std::string, std::string>{".", "p.txt"},
                                   {child, "x.txt"}}) {
        const int f = openat(fd, (at + "/" + file).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(write(f, "x", 1), 1);
        close(f);
    }
    close(fd);
    auto r = run({programPath(src), programPath(target), "/X"});
    EXPECT_EQ(r.exitCode, 2) << r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0);
    EXPECT_NE(r.out.find("\\" + child + " ... FEHLER (nicht kopiert, keine fruehere Sicherung)\n"),
              std::string::npos);
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_EQ(s.copied, 1);
    EXPECT_EQ(s.notCopied, 1);
}

// A package-manager tree, levels of "node_modules" and package names of 20 to 40
// characters (one of them Cyrillic), nested until the archive's paths reach about 4,000
// bytes, backed up into a target 230 characters deep: every file arrives.
TEST_P(Names, DeepPackageTreeIntoDeepTarget) {
    std::string deepTarget = host("ziel");
    while (programPath(deepTarget).size() < 200) deepTarget += "/" + std::string(29, 'z');
    deepTarget += "/" + std::string(230 - programPath(deepTarget).size() - 1, 'y');
    ASSERT_EQ(programPath(deepTarget).size(), 230u);
    makeDirs(deepTarget);
    // The archive's paths: the target, "\ARCHIV_YYYYMMDD_hhmmss" and the relative path.
    const size_t archivePrefix = programPath(deepTarget).size() + 24;

    std::vector<std::string> files;
    std::string rel;
    for (int level = 0;; ++level) {
        std::string part;
        if (level % 2 == 0) {
            part = "node_modules";
        } else if (level == 41) {
            part = "\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82-\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD1\x85";  // пакет-данных
        } else {
            part = "pkg" + std::to_string(level) + "-" + std::string(17 + level % 21, char('a' + level % 26));
        }
        if (archivePrefix + rel.size() + 1 + part.size() + 20 > 4000) break;
        rel += (rel.empty() ? "" : "/") + part;
        if (level % 2 == 1) {
            for (const char* name : {"package.json", "index.js"}) files.push_back(rel + "/" + name);
        }
    }
    ASSERT_GT(archivePrefix + rel.size(), 3900u);
    for (const std::string& f : files) writeFile(src + "/" + f, f);

    auto r = run({programPath(src), programPath(deepTarget), option("/E=", errorFile), "/X"},
                 std::nullopt, withTimeout(600));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out.substr(0, 4000);
    const std::string archive = newArchive(deepTarget);
    ASSERT_FALSE(archive.empty()) << r.out.substr(0, 4000);
    for (const std::string& f : files) {
        ASSERT_TRUE(exists(archive + "/" + f)) << f;
        EXPECT_EQ(readFile(archive + "/" + f), f);
    }
    backup::Counts counts;
    // Every folder down to the deepest one that holds files.
    counts.folders = static_cast<int>(std::count(files.back().begin(), files.back().end(), '/'));
    counts.files = counts.copied = static_cast<int>(files.size());
    EXPECT_NE(r.out.find(backup::countLines(counts)), std::string::npos)
        << backup::countLines(counts) << r.out.substr(r.out.size() - 500);
    EXPECT_FALSE(exists(errorFile) && readFile(errorFile).find("FEHLER") != std::string::npos);
}

// Beyond the capacity of 4,095 bytes nothing is lost in silence: a file whose path
// does not fit is named and counted, and so is a folder that cannot be listed.
TEST_P(Names, PathsBeyondTheCapacityAreNamedAndCounted) {
    if (isWine())
        GTEST_SKIP() << "Wine reaches host paths through its prefix's drive link, which "
                        "takes some of PATH_MAX: such a tree cannot be reached there";
    std::string folder = src;
    while (programPath(folder).size() < 3980) folder += "/" + std::string(40, 'd');
    const size_t room = 4095 - programPath(folder).size() - 1;  // a name that just fits
    const std::string fits = folder + "/" + std::string(room, 'f');
    const std::string tooLong = folder + "/" + std::string(room + 1, 'g');
    const std::string unlistable = folder + "/" + std::string(room - 3, 'u');
    writeFile(fits, "fits");
    writeFile(tooLong, "too long");
    writeFile(unlistable + "/x", "unlistable");
    writeFile(src + "/top.txt", "top");

    auto r = run({programPath(src), programPath(target), option("/E=", errorFile), "/X"});
    EXPECT_EQ(r.exitCode, 2);
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    EXPECT_EQ(readFile(archive + "/top.txt"), "top");
    // The archive's path is longer than the source's: the file that fits in the source
    // does not fit there, and is named as well.
    EXPECT_TRUE(hasLine(r.out, programPath(fits) + " ... FEHLER"));
    EXPECT_TRUE(hasLine(r.out, programPath(tooLong) + " ... FEHLER"));
    const std::string log = e2e::readProgramText(errorFile);
    for (const std::string& p : {fits, tooLong})
        EXPECT_TRUE(hasLine(log, programPath(p) + " ... FEHLER (nicht kopiert)")) << log;
    // A folder too deep to be listed says so.
    const std::string tooDeep = programPath(unlistable) + " ... FEHLER (Pfad zu lang, wird nicht gesichert)";
    EXPECT_TRUE(hasLine(r.out, tooDeep)) << r.out;
    EXPECT_TRUE(hasLine(log, tooDeep)) << log;
    backup::Counts counts;
    counts.folders = static_cast<int>(std::count(folder.begin() + static_cast<long>(src.size()),
                                                 folder.end(), '/')) + 1;
    counts.files = 4;  // the folder that cannot be listed counts as one item examined
    counts.copied = 1;
    counts.failed = 3;
    EXPECT_NE(r.out.find(backup::countLines(counts)), std::string::npos) << r.out.substr(r.out.size() - 600);
}

VAULTIX_E2E_FLAVOURS(Names);

}  // namespace
