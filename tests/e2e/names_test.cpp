// Names in every script beside their ASCII look-alikes, sources named in Cyrillic on the
// command line and in list files (UTF-8 with a byte-order mark, Windows-1252), and the
// console piped: every file arrives under its exact name, the counts are right, and the
// piped output and the error file show the names in UTF-8.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/backup_run.h"
#include "e2e/promise.h"

namespace {

class Names : public e2e::PromiseTest {
protected:
    std::string src, target, errorFile;

    void SetUp() override {
        PromiseTest::SetUp();
        if (IsSkipped()) return;
        src = host("src");
        target = host("target");
        errorFile = host("err.txt");
        makeDirs(src);
        makeDirs(target);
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
    std::string header = "[vaultix";
    for (const std::string& a : typed) header += " " + a;
    EXPECT_NE(log.find(header + "]\n"), std::string::npos) << log;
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

VAULTIX_E2E_FLAVOURS(Names);

}  // namespace
