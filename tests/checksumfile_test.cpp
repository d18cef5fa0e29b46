// The digest from the system and the checksum file's lines, checked against known
// digests and, natively, against the standard tool's own lines for awkward names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/checksumfile.h"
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

#ifndef _WIN32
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
