#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

TEST(SplitCommandLine, QuotedPathsAsPeopleWriteThem) {
    using Args = std::vector<std::string>;
    const struct {
        const char* line;
        Args args;
    } cases[] = {
        {R"(vaultix.exe D:\Daten E:\Sicherung /X)", {"vaultix.exe", R"(D:\Daten)", R"(E:\Sicherung)", "/X"}},
        // The quoted path that ends in a backslash is that path; the next argument stays one.
        {R"(vaultix.exe "D:\Meine Daten\" E:\Sicherung /X)",
         {"vaultix.exe", R"(D:\Meine Daten\)", R"(E:\Sicherung)", "/X"}},
        {R"(vaultix.exe "D:\Meine Daten\\" "E:\")", {"vaultix.exe", R"(D:\Meine Daten\\)", R"(E:\)"}},
        {R"("C:\Program Files\vaultix\vaultix.exe" \\server\share\ "\\server\share 2\x")",
         {R"(C:\Program Files\vaultix\vaultix.exe)", R"(\\server\share\)", R"(\\server\share 2\x)"}},
        // A quote opens and closes anywhere in an argument and is never part of it.
        {R"(v /E="D:\Log Dateien\f.txt" "a b"c)", {"v", R"(/E=D:\Log Dateien\f.txt)", "a bc"}},
        {R"(v "" b)", {"v", "", "b"}},
        {"v\ta  \t b  ", {"v", "a", "b"}},
        {R"(v "D:\offen bis zum Ende)", {"v", R"(D:\offen bis zum Ende)"}},
        {R"(v a\"b)", {"v", R"(a\b)"}},
        {"v \"D:\\Gr\xC3\xBC\xC3\x9F""e\\\"", {"v", "D:\\Gr\xC3\xBC\xC3\x9F""e\\"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

}  // namespace
