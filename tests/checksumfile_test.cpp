// The digest from the system and the checksum file's lines, checked against known
// digests and, natively, against the standard tool's own lines for awkward names.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "proof/checksumfile.h"
#include "proof/checksumindex.h"
#include "platform/hash.h"
#include "support/tempdir.h"

namespace {

std::string hexOf(const std::string& data, size_t piece) {
    plat::Sha256 sha;
    EXPECT_TRUE(sha.ready());
    for (size_t at = 0; at < data.size(); at += piece)
        EXPECT_TRUE(sha.update(data.data() + at, std::min(piece, data.size() - at)));
    plat::Sha256Digest digest{};
    EXPECT_TRUE(sha.finish(digest));
    return digestHex(digest);
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string data;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(hexOf(c.data, c.data.size() + 1), c.hex);
        EXPECT_EQ(hexOf(c.data, 7), c.hex);
        EXPECT_EQ(hexOf(c.data, 65536), c.hex);
    }
}

TEST(Sha256, OneObjectServesDigestAfterDigest) {
    plat::Sha256 sha;
    plat::Sha256Digest first{}, second{};
    ASSERT_TRUE(sha.update("abc", 3));
    ASSERT_TRUE(sha.finish(first));
    ASSERT_TRUE(sha.finish(second));
    EXPECT_EQ(digestHex(first), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestHex(second), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

const std::string kHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ChecksumLine, WrittenAndReadBack) {
    struct Case {
        std::string path;
        std::string line;
    } cases[] = {
        {"a.txt", kHex + "  a.txt\n"},
        {"Ordner mit Leerzeichen/Grüße ✓.txt", kHex + "  Ordner mit Leerzeichen/Grüße ✓.txt\n"},
        {" fuehrend und endend ", kHex + "   fuehrend und endend \n"},
        {"*stern", kHex + "  *stern\n"},
        {"zeilen\nvorschub", "\\" + kHex + "  zeilen\\nvorschub\n"},
        {"schräg\\strich", "\\" + kHex + "  schräg\\\\strich\n"},
        {"wagen\rruecklauf", "\\" + kHex + "  wagen\\rruecklauf\n"},
        {"\\n", "\\" + kHex + "  \\\\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(checksumLine(kHex, c.path), c.line);
        std::string hex, path;
        ASSERT_TRUE(parseChecksumLine(c.line.substr(0, c.line.size() - 1), hex, path));
        EXPECT_EQ(hex, kHex);
        EXPECT_EQ(path, c.path);
    }
}

TEST(ChecksumLine, ForeignFormsReadAndNonsenseRefused) {
    std::string upper = kHex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string line;
        bool ok;
        std::string path;
    } cases[] = {
        {kHex + " *binaer.bin", true, "binaer.bin"},
        {kHex + "  windows.txt\r", true, "windows.txt"},
        {upper + "  gross.txt", true, "gross.txt"},
        {kHex + "  ", false, ""},
        {kHex + " einfach.txt", false, ""},
        {kHex.substr(1) + "  kurz.txt", false, ""},
        {"\\" + kHex + "  kaputt\\x", false, ""},
        {"\\" + kHex + "  endet\\", false, ""},
        {"# Kommentar", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string hex, path;
        EXPECT_EQ(parseChecksumLine(c.line, hex, path), c.ok);
        if (c.ok) {
            EXPECT_EQ(hex, kHex);
            EXPECT_EQ(path, c.path);
        }
    }
}

// The index keeps keys, not paths: a path listed twice holds its first line, a line that
// cannot be read is named by its number, and the paths of the lines asked for come back
// from the file itself (escaped names and a last line without its feed included).
TEST(ChecksumIndex, LinesFoundByPathAndNamedAgainByNumber) {
    TempDir tmp;
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    const std::string list = tmp / "liste.sha256";
    writeFile(list, checksumLine(a, "eins/zwei.txt") + "kaputt\n" + checksumLine(b, "zeilen\nvorschub") +
                        checksumLine(c, "eins/zwei.txt") + b + "  letzte ohne Vorschub");
    ChecksumIndex index;
    std::vector<uint32_t> unreadable;
    ASSERT_TRUE(index.load(list, [&](uint32_t line) { unreadable.push_back(line); }));
    EXPECT_EQ(unreadable, std::vector<uint32_t>{2});
    EXPECT_EQ(index.entries().size(), 3u);

    ChecksumIndex::Entry* first = index.find("eins/zwei.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(digestHex(first->digest), a);
    EXPECT_EQ(first->line, 1u);
    ASSERT_NE(index.find("zeilen\nvorschub"), nullptr);
    EXPECT_EQ(index.find("zeilen\nvorschub")->line, 3u);
    ASSERT_NE(index.find("letzte ohne Vorschub"), nullptr);
    EXPECT_EQ(index.find("eins"), nullptr);
    EXPECT_EQ(index.find("eins/zwei.tx"), nullptr);

    std::vector<std::string> paths;
    EXPECT_TRUE(pathsOfLines(list, {3, 5}, [&](uint32_t, const std::string& path) {
        paths.push_back(path);
    }));
    EXPECT_EQ(paths, (std::vector<std::string>{"zeilen\nvorschub", "letzte ohne Vorschub"}));

    ChecksumIndex none;
    EXPECT_FALSE(none.load(tmp / "fehlt.sha256", [](uint32_t) {}));
}

// The line reader keeps a line up to the longest a checksum file can hold for a path; a
// longer one is read through and comes back empty, marked, and the lines after it are
// read as before, wherever the buffer's edges fall.
TEST(ChecksumLines, LinesLongerThanAPathCanBeAreMarkedNotKept) {
    const std::string full(kMaxChecksumLineText, 'x');
    const std::string over(kMaxChecksumLineText + 1, 'x');
    const std::string huge(3 * 65536 + 17, 'y');  // across several buffers of the reader
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;  // "LANG" for a line marked too long
    } cases[] = {
        {"the longest line", full + "\nnach\n", {full, "nach"}},
        {"one byte over", over + "\nnach\n", {"LANG", "nach"}},
        {"one byte over, carriage return", over + "\r\nnach", {"LANG", "nach"}},
        {"far over, across buffers", "vor\n" + huge + "\nnach\n", {"vor", "LANG", "nach"}},
        {"far over, the last line without feed", "vor\n" + huge, {"vor", "LANG"}},
        {"two in a row", huge + "\n" + over + "\n\n", {"LANG", "LANG", ""}},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = tmp / "liste.sha256";
        writeFile(list, c.content);
        ChecksumLines reader(list);
        ASSERT_TRUE(reader.isOpen());
        std::vector<std::string> got;
        std::string line;
        while (reader.next(line)) {
            got.push_back(reader.tooLong() ? "LANG" : line);
            if (reader.tooLong()) EXPECT_TRUE(line.empty());
            EXPECT_LE(line.capacity(), 2 * kMaxChecksumLineText);
        }
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(got, c.lines);
    }
}

// Of a path listed twice, the first line holds; a second with another digest is told with
// both numbers, one with the same digest is not. A line too long, or whose path is longer
// than a path can be, is unreadable. Every line is counted.
TEST(ChecksumIndex, RepeatedPathsAndOverlongLines) {
    const std::string a(64, 'a'), b(64, 'b');
    const std::string longPath(kMaxPathText + 1, 'p');
    struct Case {
        const char* what;
        std::string content;
        std::vector<uint32_t> unreadable;
        std::vector<std::pair<uint32_t, uint32_t>> conflicts;  // a later line, the first
        size_t entries;
        uint32_t lines;
    } cases[] = {
        {"same digest twice", checksumLine(a, "x") + checksumLine(a, "x"), {}, {}, 1, 2},
        {"another digest", checksumLine(a, "x") + checksumLine(b, "y") + checksumLine(b, "x"),
         {}, {{3, 1}}, 2, 3},
        {"three lines, two differ",
         checksumLine(a, "x") + checksumLine(a, "x") + checksumLine(b, "x") +
             checksumLine(b, "x"),
         {}, {{3, 1}, {4, 1}}, 1, 4},
        {"a path as long as can be", checksumLine(a, std::string(kMaxPathText, 'p')), {}, {}, 1,
         1},
        {"a path longer", checksumLine(a, longPath) + checksumLine(b, "y"), {1}, {}, 1, 2},
        {"a line far too long",
         checksumLine(a, std::string(1 << 20, 'p')) + checksumLine(b, "y"), {1}, {}, 1, 2},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = tmp / "liste.sha256";
        writeFile(list, c.content);
        ChecksumIndex index;
        std::vector<uint32_t> unreadable;
        std::vector<std::pair<uint32_t, uint32_t>> conflicts;
        ASSERT_TRUE(index.load(
            list, [&](uint32_t line) { unreadable.push_back(line); },
            [&](uint32_t line, uint32_t first) { conflicts.emplace_back(line, first); }));
        std::sort(conflicts.begin(), conflicts.end());
        EXPECT_EQ(unreadable, c.unreadable);
        EXPECT_EQ(conflicts, c.conflicts);
        EXPECT_EQ(index.entries().size(), c.entries);
        EXPECT_EQ(index.lines(), c.lines);
        if (index.find("x")) EXPECT_EQ(index.find("x")->line, 1u);
    }
}

// Only a name that is not there is a checksum file not found: a folder in its place is one
// that cannot be read.
TEST(ChecksumIndex, NotFoundOnlyWhereTheNameIsMissing) {
    TempDir tmp;
    makeDirs(tmp / "ordner.sha256");
    struct Case {
        std::string path;
        bool notFound;
    } cases[] = {
        {tmp / "fehlt.sha256", true},
        {tmp / "fehlt/auch.sha256", true},
        {tmp / "ordner.sha256", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ChecksumIndex index;
        EXPECT_FALSE(index.load(c.path, [](uint32_t) {}));
        EXPECT_EQ(index.notFound(), c.notFound);
    }
}

#ifndef _WIN32
// A line of 64 MB costs no memory of its size: the process that reads it grows by far
// less (a reader that held it whole would grow by at least as much).
TEST(ChecksumIndex, MemoryStaysBoundedForAHugeLine) {
    TempDir tmp;
    const std::string list = tmp / "liste.sha256";
    {
        std::ofstream out(list, std::ios::binary);
        out << std::string(64, 'a') << "  ";
        const std::string piece(1 << 20, 'p');
        for (int i = 0; i < 64; ++i) out << piece;
        out << "\n" << checksumLine(std::string(64, 'b'), "danach");
    }
    struct rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChecksumIndex index;
        std::vector<uint32_t> unreadable;
        const bool ok = index.load(list, [&](uint32_t line) { unreadable.push_back(line); });
        _exit(ok && unreadable == std::vector<uint32_t>{1} && index.find("danach") ? 0 : 1);
    }
    int status = 0;
    struct rusage used{};
    ASSERT_EQ(wait4(child, &status, 0, &used), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // ru_maxrss in KiB; the child starts with what the test process holds.
    EXPECT_LT(used.ru_maxrss, before.ru_maxrss + 16 * 1024);
}

// The standard tool's own lines for names it must escape: ours must be the same bytes,
// or a user's check of an archive would fail on them.
TEST(ChecksumLine, SameAsTheStandardTool) {
    if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP();
    TempDir tmp;
    const std::string names[] = {"plain.txt", "mit leer", "zeilen\nvorschub", "schraeg\\strich",
                                 "Grüße"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        writeFile(tmp / name, "abc");
        std::string command = "cd '" + tmp.path() + "' && sha256sum -- \"$NAME\"";
        setenv("NAME", name.c_str(), 1);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0);
        EXPECT_EQ(checksumLine(kHex, name), out);
    }
    unsetenv("NAME");
}
#endif

}  // namespace
