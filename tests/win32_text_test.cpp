// UTF-8 <-> UTF-16 and the "\\?\" path form of the Win32 layer (Windows build only).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32_text.h"

using namespace plat::text;

namespace {

struct RoundTrip {
    const char* what;
    std::string utf8;
    std::wstring wide;
};

TEST(Win32Text, ConvertsBothWays) {
    const RoundTrip cases[] = {
        {"empty", "", L""},
        {"ASCII", "Bericht.txt", L"Bericht.txt"},
        {"umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", L"\u00E4\u00F6\u00FC\u00DF"},
        {"Cyrillic", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", L"\u0424\u043E\u0442\u043E"},
        {"CJK", "\xE5\x86\x99\xE7\x9C\x9F", L"\u5199\u771F"},
        {"last BMP character", "\xEF\xBF\xBF", L"\uFFFF"},
        {"emoji (surrogate pair)", "\xF0\x9F\x93\xB7", std::wstring{wchar_t(0xD83D), wchar_t(0xDCF7)}},
        {"highest code point", "\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
        // Windows names may hold unpaired surrogates; they must come back unchanged.
        {"unpaired high surrogate", "a\xED\xA0\xBD" "b", std::wstring{L'a', wchar_t(0xD83D), L'b'}},
        {"unpaired low surrogate at the end", "\xED\xB3\xB7", std::wstring{wchar_t(0xDCF7)}},
        {"low before high", "\xED\xB3\xB7\xED\xA0\xBD",
         std::wstring{wchar_t(0xDCF7), wchar_t(0xD83D)}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring wide;
        EXPECT_TRUE(utf8ToWide(c.utf8, wide));
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
    }
}

TEST(Win32Text, RefusesWhatIsNotUtf8) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"Windows-1252 umlaut", "M\xFC" "ller"},
        {"stray continuation byte", "a\x80"},
        {"cut two-byte sequence", "\xC3"},
        {"cut four-byte sequence", "\xF0\x9F\x93"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte NUL", "\xE0\x80\x80"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead byte", "\xF5\x80\x80\x80"},
        {"lead byte followed by ASCII", "\xE5\x86" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring wide = L"old";
        EXPECT_FALSE(utf8ToWide(c.bytes, wide));
        EXPECT_TRUE(wide.empty());
        EXPECT_FALSE(isUtf8(c.bytes));
        EXPECT_TRUE(extendedPath(std::string_view("C:\\" + c.bytes)).empty());
    }
    // Text files hold no surrogates; only names that came from the system do.
    EXPECT_FALSE(isUtf8("\xED\xA0\xBD"));
    EXPECT_TRUE(isUtf8("\xF0\x9F\x93\xB7 \xD0\xA4"));
    // The console shows a replacement character and goes on.
    EXPECT_EQ(utf8ToWideLenient("a\xFF" "b\xC3"), (std::wstring{L'a', wchar_t(0xFFFD), L'b',
                                                               wchar_t(0xFFFD)}));
}

TEST(Win32Text, ExtendedPathForms) {
    const struct {
        const char* path;
        const wchar_t* expected;
    } cases[] = {
        {"C:\\Daten\\Bericht.txt", L"\\\\?\\C:\\Daten\\Bericht.txt"},
        {"c:/Daten//Fotos/", L"\\\\?\\c:\\Daten\\Fotos"},
        {"C:\\", L"\\\\?\\C:\\"},
        {"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
        {"C:\\..\\..\\a", L"\\\\?\\C:\\a"},
        // A listed name keeps the trailing dot and blank the system would strip.
        {"C:\\a\\name. ", L"\\\\?\\C:\\a\\name. "},
        {"\\\\server\\share\\a\\b.txt", L"\\\\?\\UNC\\server\\share\\a\\b.txt"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
        {"\\\\server\\share\\..\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\C:\\as is\\.", L"\\\\?\\C:\\as is\\."},
        {"Z:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", L"\\\\?\\Z:\\\u0424\u043E\u0442\u043E"},
        // A bare device name stays the device.
        {"NUL", L"\\\\.\\NUL"},
        {"con", L"\\\\.\\con"},
        {"COM1", L"\\\\.\\COM1"},
        {"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extendedPath(std::string_view(c.path)), c.expected);
    }
}

TEST(Win32Text, RelativePathsStartFromTheCurrentFolder) {
    wchar_t current[4096];
    DWORD n = GetCurrentDirectoryW(4096, current);
    ASSERT_GT(n, 2u);
    std::wstring base = extendedPath(std::wstring(current));
    ASSERT_EQ(base.rfind(L"\\\\?\\", 0), 0u);
    EXPECT_EQ(extendedPath(std::string_view("a\\b.txt")), base + L"\\a\\b.txt");
    EXPECT_EQ(extendedPath(std::string_view(".")), base);
    if (current[1] == L':') {
        // "\x" starts at the current drive's root; "C:x" at that drive's current folder.
        EXPECT_EQ(extendedPath(std::string_view("\\x")),
                  std::wstring(L"\\\\?\\") + current[0] + L":\\x");
        std::string driveRelative = std::string(1, static_cast<char>(current[0])) + ":y";
        EXPECT_EQ(extendedPath(std::string_view(driveRelative)), base + L"\\y");
    }
}

// A typed path is taken as Windows takes it; a name the walk meets keeps its trailing dots
// and blanks (extendedPath), a typed one loses them.
TEST(Win32Text, TypedPathsAsWindowsTakesThem) {
    wchar_t current[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, current), 2u);
    const std::string here = wideToUtf8(current);
    const struct {
        std::string typed;
        std::string taken;
    } cases[] = {
        {"E:\\Sicherung. ", "E:\\Sicherung"},
        {"E:\\Sicherung...", "E:\\Sicherung"},
        {"E:\\Daten. \\Unter \\x", "E:\\Daten\\Unter\\x"},
        {"E:\\a\\.\\b\\..\\c", "E:\\a\\c"},
        {"E:/a/b", "E:\\a\\b"},
        {"E:\\", "E:\\"},
        {"E:", "E:\\"},  // the disk, not the folder last current on it
        {"\\\\server\\share\\Daten. ", "\\\\server\\share\\Daten"},
        {"\\\\?\\E:\\genau so. ", "\\\\?\\E:\\genau so. "},
        {"relativ. ", here + (here.back() == '\\' ? "" : "\\") + "relativ"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::typedPath(c.typed), c.taken) << "[" << c.typed << "]";
}

// A volume's root is described although a search cannot name it: a drive as target.
TEST(Win32Text, DriveRootIsAFolder) {
    wchar_t current[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, current), 2u);
    ASSERT_EQ(current[1], L':');
    const std::string root = std::string(1, static_cast<char>(current[0])) + ":\\";
    plat::FindData found;
    ASSERT_TRUE(plat::findExact(root.c_str(), found));
    EXPECT_TRUE(found.attributes & plat::kAttrFolder);
    EXPECT_STRNE(found.name, ".");
    EXPECT_STRNE(found.name, "..");
}

// A path far beyond MAX_PATH, with a name in every script the program meets, works in
// the system through the extended form.
TEST(Win32Text, DeepUnicodePathWorksInTheSystem) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    std::string base = wideToUtf8(temp);
    std::string root = base + "vaultix_text_" + std::to_string(GetCurrentProcessId());
    std::string path = root;
    ASSERT_TRUE(CreateDirectoryW(extendedPath(std::string_view(path)).c_str(), nullptr));
    while (path.size() < 1500) {
        path += "\\\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1_\xE5\x86\x99\xE7\x9C\x9F_\xF0\x9F\x93\xB7";
        ASSERT_TRUE(CreateDirectoryW(extendedPath(std::string_view(path)).c_str(), nullptr))
            << path.size();
    }
    const std::string file = path + "\\\xC5\x81\xC3\xB3\x64\xC5\xBA.txt";
    HANDLE h = CreateFileW(extendedPath(std::string_view(file)).c_str(), GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(extendedPath(std::string_view(path + "\\*.txt")).c_str(),
                                   &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(wideToUtf8(found.cFileName), "\xC5\x81\xC3\xB3\x64\xC5\xBA.txt");

    EXPECT_TRUE(DeleteFileW(extendedPath(std::string_view(file)).c_str()));
    while (path.size() >= root.size()) {
        EXPECT_TRUE(RemoveDirectoryW(extendedPath(std::string_view(path)).c_str()));
        path.resize(path.rfind('\\'));
    }
}

}  // namespace
#endif
