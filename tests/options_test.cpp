#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

RunOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"vaultix.exe"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    RunOptions options;
    EXPECT_EQ(parseCommandLine(static_cast<int>(argv.size()), argv.data(), options),
              CommandLine::Run);
    return options;
}

void expectSame(const RunOptions& got, const RunOptions& want) {
    EXPECT_EQ(got.errorFilePath, want.errorFilePath);
    EXPECT_EQ(got.archiveFolderLimit, want.archiveFolderLimit);
    EXPECT_EQ(got.detailedLog, want.detailedLog);
    EXPECT_EQ(got.finalPrompt, want.finalPrompt);
    EXPECT_EQ(got.permanentCopies, want.permanentCopies);
    EXPECT_EQ(got.classicScheme, want.classicScheme);
    EXPECT_EQ(got.fiscalYearStartMonth, want.fiscalYearStartMonth);
    EXPECT_EQ(got.hardLinks, want.hardLinks);
    EXPECT_EQ(got.otherErrorFiles, want.otherErrorFiles);
    EXPECT_EQ(got.extraSources, want.extraSources);
    EXPECT_EQ(got.sourceListFiles, want.sourceListFiles);
    EXPECT_EQ(got.sources, want.sources);
    EXPECT_EQ(got.targetPath, want.targetPath);
    EXPECT_EQ(got.refusals, want.refusals);
    EXPECT_EQ(got.runRefused, want.runRefused);
}

// A FEHLER line for an argument the run does not take.
std::string ignoredLine(const std::string& argument, const char* why) {
    return "Parameter " + argument + " ... FEHLER (" + why + ", wird ignoriert)\n";
}

// The refusal of a word beside the paths, the piece of an unquoted path.
std::string wordLine(const std::string& word) {
    return "Parameter " + word +
           " ... FEHLER (kein Parameter, ein Pfad mit Leerzeichen gehoert in Anfuehrungszeichen, "
           "Datensicherung abgebrochen)\n";
}

TEST(CommandLine, OptionsDefaultsBoundsAndAdjustments) {
    using R = RunOptions&;
    const char* const kUnknown = "unbekannter Parameter";
    const char* const kNoNumber = "keine Zahl";
    const char* const kBelowOne = "Anzahl kleiner als 1";
    const char* const kNoMonth = "kein Monat von 1 bis 12";
    struct Doubtful {
        std::vector<std::string> options;
        std::function<void(RunOptions&)> change;
        std::vector<std::pair<std::string, const char*>> lines;  // FEHLER lines: argument, why
    };
    const Doubtful cases[] = {
        {{}, [](R) {}, {}},
        {{"/E=log.txt"}, [](R o) { o.errorFilePath = "log.txt"; }, {}},
        // Either case, as Windows users write them.
        {{"/e=log.txt", "/x", "/s", "/h", "/z=10", "/k", "/w=4"},
         [](R o) {
             o.errorFilePath = "log.txt";
             o.finalPrompt = false;
             o.hardLinks = true;
             o.archiveFolderLimit = 10;
             o.classicScheme = true;
             o.fiscalYearStartMonth = 4;
         },
         {}},
        {{"/f=a.txt", "/q=C:\\A"},
         [](R o) {
             o.errorFilePath = "a.txt";
             o.detailedLog = true;
             o.extraSources = {"C:\\A"};
             o.sources.push_back("C:\\A");
         },
         {}},
        {{"/F=a.txt"}, [](R o) { o.errorFilePath = "a.txt"; o.detailedLog = true; }, {}},
        {{"/E=a.txt", "/E="}, [](R) {}, {}},
        {{"/E=C:\\Log Dateien\\f.txt"}, [](R o) { o.errorFilePath = "C:\\Log Dateien\\f.txt"; }, {}},
        // Blanks behind "=": inside one argument, or the value as the next argument.
        {{"/E= log.txt"}, [](R o) { o.errorFilePath = "log.txt"; }, {}},
        {{"/E=", "log.txt", "/X"}, [](R o) { o.errorFilePath = "log.txt"; o.finalPrompt = false; }, {}},
        {{"/E=", "/X"}, [](R o) { o.finalPrompt = false; }, {}},
        {{"/Z=5"}, [](R o) { o.archiveFolderLimit = 5; }, {}},
        {{"/Z= 5"}, [](R o) { o.archiveFolderLimit = 5; }, {}},
        {{"/Z=", "5"}, [](R o) { o.archiveFolderLimit = 5; }, {}},
        {{"/Z=\t+7 "}, [](R o) { o.archiveFolderLimit = 7; }, {}},
        {{"/Z=99999999999"}, [](R o) { o.archiveFolderLimit = INT_MAX; }, {}},
        {{"/Z=4", "/Z=6"}, [](R o) { o.archiveFolderLimit = 6; }, {}},
        // A limit the run does not understand is ignored, and holds the rotation.
        {{"/Z=0"}, [](R) {}, {{"/Z=0", kBelowOne}}},
        {{"/Z=-4"}, [](R) {}, {{"/Z=-4", kBelowOne}}},
        {{"/Z=abc"}, [](R) {}, {{"/Z=abc", kNoNumber}}},
        {{"/Z=drei", "/Z=4"}, [](R o) { o.archiveFolderLimit = 4; }, {{"/Z=drei", kNoNumber}}},
        {{"/Z="}, [](R) {}, {{"/Z=", kNoNumber}}},
        {{"/Z=", "drei"}, [](R) {}, {{"/Z= drei", kNoNumber}}},
        {{"/Z=  +7x"}, [](R) {}, {{"/Z=  +7x", kNoNumber}}},
        {{"/K"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; }, {}},
        {{"/Z=5", "/K"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; }, {}},
        {{"/K", "/Z=12"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 12; }, {}},
        {{"/Klassisch"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; }, {}},
        {{"/S"}, [](R o) { o.permanentCopies = true; }, {}},
        {{"/Sicher"}, [](R o) { o.permanentCopies = true; }, {}},
        {{"/S", "/K"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; }, {}},
        {{"/K", "/S"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; }, {}},
        {{"/H"}, [](R o) { o.hardLinks = true; }, {}},
        {{"/P", "/H"}, [](R o) { o.checksums = true; o.hardLinks = true; }, {}},
        {{"/Hardlinks"}, [](R o) { o.hardLinks = true; }, {}},
        {{"/K", "/H", "/S"}, [](R o) { o.classicScheme = true; o.archiveFolderLimit = 10; o.hardLinks = true; }, {}},
        {{"/X"}, [](R o) { o.finalPrompt = false; }, {}},
        {{"/X1"}, [](R o) { o.finalPrompt = false; }, {}},
        {{"/W=12"}, [](R o) { o.fiscalYearStartMonth = 12; }, {}},
        {{"/W=4"}, [](R o) { o.fiscalYearStartMonth = 4; }, {}},
        {{"/W=0"}, [](R) {}, {{"/W=0", kNoMonth}}},
        {{"/W=13"}, [](R) {}, {{"/W=13", kNoMonth}}},
        {{"/W=x"}, [](R) {}, {{"/W=x", kNoMonth}}},
        {{"/W=7", "/W=13"}, [](R o) { o.fiscalYearStartMonth = 7; }, {{"/W=13", kNoMonth}}},
        {{"/Q=C:\\A"}, [](R o) { o.extraSources = {"C:\\A"}; o.sources.push_back("C:\\A"); }, {}},
        // Each "/Q=" adds its source, in the order given; none replaces another.
        {{"/Q=C:\\B", "/q=C:\\A", "/Q=", "C:\\C"},
         [](R o) {
             o.extraSources = {"C:\\B", "C:\\A", "C:\\C"};
             o.sources.insert(o.sources.end(), {"C:\\B", "C:\\A", "C:\\C"});
         },
         {}},
        // An empty value is a slip (a batch variable left empty), never a way to drop one.
        {{"/Q=C:\\A", "/Q="}, [](R o) { o.extraSources = {"C:\\A"}; o.sources.push_back("C:\\A"); },
         {{"/Q=", "kein Pfad"}}},
        {{"/L="}, [](R) {}, {{"/L=", "kein Dateiname"}}},
        // Anything else is named, never passed over. (A word that is no option at all
        // refuses the run: see WordBesideThePathsRefusesTheRun.)
        {{"/Y=1", "", "/"}, [](R) {}, {{"/Y=1", kUnknown}, {"", kUnknown}, {"/", kUnknown}}},
        // A path where an option belongs: a third path is no switch.
        {{"/home/anna"}, [](R) {}, {{"/home/anna", kUnknown}}},
        {{"/X\\Daten"}, [](R) {}, {{"/X\\Daten", kUnknown}}},
    };
    for (const Doubtful& c : cases) {
        std::string trace;
        for (const std::string& o : c.options) trace += "[" + o + "]";
        SCOPED_TRACE(trace);
        std::vector<std::string> args{"C:\\Daten", "D:\\Sicherung"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOptions want;
        want.sources = {"C:\\Daten"};
        want.targetPath = "D:\\Sicherung";
        c.change(want);
        for (const auto& [argument, why] : c.lines) want.refusals.push_back(ignoredLine(argument, why));
        RunOptions got = parse(args);
        expectSame(got, want);
        // Every doubt holds the rotation.
        EXPECT_EQ(got.holdReasons.size(), c.lines.size());
    }
}

// An option in a path's place refuses the run; a switch counts there only as it stands,
// so that POSIX paths such as "/srv" stay paths.
TEST(CommandLine, OptionInAPathsPlaceRefusesTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> refusals;
    };
    const auto refused = [](const char* what, const std::string& argument) {
        return std::string(what) + " " + argument +
               " ... FEHLER (ist ein Parameter, kein Pfad, Datensicherung abgebrochen)\n";
    };
    const Case cases[] = {
        {{"C:\\Daten", "/X", "D:\\Sicherung"},
         {refused("Zielpfad", "/X"), wordLine("D:\\Sicherung")}},
        {{"/K", "C:\\Daten", "D:\\Sicherung"},
         {refused("Quellpfad", "/K"), wordLine("D:\\Sicherung")}},
        {{"C:\\Daten", "/z=5"}, {refused("Zielpfad", "/z=5")}},
        {{"/e=x", "/h", "/y"},
         {refused("Quellpfad", "/e=x"), refused("Zielpfad", "/h"),
          "Parameter /y ... FEHLER (unbekannter Parameter, wird ignoriert)\n"}},
        {{"/srv", "/Xaver"}, {}},
        {{"/X/", "/mnt/s"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunOptions o = parse(c.args);
        EXPECT_EQ(o.refusals, c.refusals);
        EXPECT_EQ(o.runRefused, !c.refusals.empty());
    }
}

// A further argument that is no option is the piece of a path typed without its quotes
// ("E:\Meine Sicherung"): the run cannot know its target and touches nothing.
TEST(CommandLine, WordBesideThePathsRefusesTheRun) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> words;  // refused
        std::vector<std::string> held;   // arguments named as not understood
    } cases[] = {
        {{"Sicherung", "/X"}, {"Sicherung"}, {}},
        {{"/X", "Sicherung", "2024"}, {"Sicherung", "2024"}, {}},
        {{"-x"}, {"-x"}, {}},
        {{"/E=D:\\log.txt", "Dateien\\f.txt"}, {"Dateien\\f.txt"}, {}},
        // The value of an option written behind a blank after its "=" is no such word.
        {{"/Z=", "5", "/Q=", "C:\\Meine Daten"}, {}, {}},
        // An empty argument (a batch variable left empty) names no other target.
        {{""}, {}, {""}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& o : c.options) trace += "[" + o + "]";
        SCOPED_TRACE(trace);
        std::vector<std::string> args{"D:\\Daten", "E:\\Meine"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOptions o = parse(args);
        std::vector<std::string> want;
        for (const std::string& w : c.words) want.push_back(wordLine(w));
        for (const std::string& h : c.held) want.push_back(ignoredLine(h, "unbekannter Parameter"));
        EXPECT_EQ(o.refusals, want);
        EXPECT_EQ(o.runRefused, !c.words.empty());
    }
}

// Every error file named hears of the others: the last takes the run's lines, as before,
// and each other one is named in a FEHLER line that goes to it as well and holds the
// rotation. The same file named twice is no doubt.
TEST(CommandLine, EveryErrorFileNamedHearsOfTheOthers) {
    const auto line = [](const std::string& other, const std::string& taken) {
        return "Fehler-Datei " + other + " ... FEHLER (mehr als eine Fehler-Datei angegeben, die "
                                         "Meldungen stehen in " + taken + ")\n";
    };
    const struct {
        std::vector<std::string> options;
        std::string taken;
        bool detailed;
        std::vector<std::string> others;
    } cases[] = {
        {{"/F=a.txt", "/E=b.txt"}, "b.txt", true, {"a.txt"}},
        {{"/E=a.txt", "/F=b.txt"}, "b.txt", true, {"a.txt"}},
        {{"/E=a.txt", "/E=b.txt", "/E=c.txt"}, "c.txt", false, {"a.txt", "b.txt"}},
        {{"/E=a.txt", "/E=b.txt", "/E=a.txt", "/E=b.txt"}, "b.txt", false, {"a.txt"}},
        {{"/E=a.txt", "/F=", "a.txt", "/E= a.txt"}, "a.txt", true, {}},
        {{"/E=C:\\Log Dateien\\f.txt", "/E=C:\\Log Dateien\\f.txt"},
         "C:\\Log Dateien\\f.txt",
         false,
         {}},
        // Windows tells files apart without regard to case.
        {{"/E=Fehler.txt", "/E=fehler.txt"}, "fehler.txt", false,
         plat::kIsWindows ? std::vector<std::string>{} : std::vector<std::string>{"Fehler.txt"}},
        // "/E=" without a file, as before: no error file at all.
        {{"/E=a.txt", "/E="}, "", false, {}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& o : c.options) trace += "[" + o + "]";
        SCOPED_TRACE(trace);
        std::vector<std::string> args{"C:\\Daten", "D:\\Sicherung"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOptions o = parse(args);
        EXPECT_EQ(o.errorFilePath, c.taken);
        EXPECT_EQ(o.detailedLog, c.detailed);
        EXPECT_EQ(o.otherErrorFiles, c.others);
        std::vector<std::string> want;
        for (const std::string& other : c.others) want.push_back(line(other, c.taken));
        EXPECT_EQ(o.refusals, want);
        EXPECT_EQ(o.holdReasons.size(), c.others.size());
        EXPECT_FALSE(o.runRefused);
    }
}

TEST(CommandLine, UsageForNoArgumentHelpOrASingleArgument) {
    struct Case {
        std::vector<const char*> argv;
        CommandLine result;
    };
    const Case cases[] = {
        {{"vaultix"}, CommandLine::Help},
        {{"vaultix", "/?"}, CommandLine::Help},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung", "/X", "/?"}, CommandLine::Help},
        {{"vaultix", "--help"}, CommandLine::Help},
        // As Windows users ask, in either case; "/H" alone stays the hard links' switch.
        {{"vaultix", "/Hilfe"}, CommandLine::Help},
        {{"vaultix", "/HELP"}, CommandLine::Help},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung", "/hilfe"}, CommandLine::Help},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung", "/help", "/X"}, CommandLine::Help},
        {{"vaultix", "-H"}, CommandLine::Help},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung", "/H"}, CommandLine::Run},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung", "/Hilfsweise"}, CommandLine::Run},
        {{"vaultix", "C:\\Daten"}, CommandLine::TooShort},
        {{"vaultix", "/P"}, CommandLine::TooShort},
        {{"vaultix", "C:\\Daten", "D:\\Sicherung"}, CommandLine::Run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size());
        RunOptions o;
        EXPECT_EQ(parseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), o), c.result);
    }
}

// The capacities: nothing beyond them is cut; what cannot be taken is named.
TEST(CommandLine, Capacities) {
    const std::string source299(299, 's'), source300(300, 's');
    {
        RunOptions o = parse({source299, std::string(299, 't')});
        EXPECT_EQ(o.sources, std::vector<std::string>{source299});
        EXPECT_EQ(o.targetPath, std::string(299, 't'));
        EXPECT_TRUE(o.refusals.empty());
        EXPECT_FALSE(o.runRefused);
    }
    {
        RunOptions o = parse({source300, "D:\\Sicherung", "/Q=" + source300, "/Q=C:\\B"});
        EXPECT_EQ(o.sources, std::vector<std::string>{"C:\\B"});
        const std::string line =
            "Quellpfad " + source300 + " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n";
        // The first source and the first "/Q=", each named.
        EXPECT_EQ(o.refusals, (std::vector<std::string>{line, line}));
    }
    {
        RunOptions o = parse({"C:\\Daten", std::string(300, 't')});
        EXPECT_TRUE(o.runRefused);
        EXPECT_TRUE(o.targetPath.empty());
        EXPECT_EQ(o.refusals, std::vector<std::string>{
                                  "Zielpfad " + std::string(300, 't') +
                                  " ... FEHLER (Pfad zu lang, Datensicherung abgebrochen)\n"});
    }
    {
        const std::string fits = "/E=" + std::string(596, 'e');
        const std::string tooLong = "/F=" + std::string(597, 'f');
        RunOptions o = parse({"C:\\Daten", "D:\\Sicherung", fits, tooLong});
        EXPECT_EQ(o.errorFilePath, std::string(596, 'e'));
        EXPECT_FALSE(o.detailedLog) << "an argument that is too long is not examined at all";
        EXPECT_EQ(o.refusals, std::vector<std::string>{
                                  "Parameter " + tooLong +
                                  " ... FEHLER (Parameter zu lang, wird ignoriert)\n"});
    }
}

// The capacities count characters: a path in Cyrillic takes two bytes per letter and
// must fit as far as an ASCII one of the same length.
TEST(CommandLine, CapacitiesCountCharactersNotBytes) {
    std::string cyrillic299, cyrillic300;
    for (int i = 0; i < 299; ++i) cyrillic299 += "\xD0\x94";  // Д
    cyrillic300 = cyrillic299 + "\xD0\x94";
    const std::string emoji = "\xF0\x9F\x93\xB7";
    std::string emoji599 = "/E=";
    for (int i = 0; i < 596; ++i) emoji599 += emoji;
    RunOptions o = parse({cyrillic299, cyrillic299, emoji599, "/Q=" + cyrillic300});
    EXPECT_EQ(o.sources, std::vector<std::string>{cyrillic299});
    EXPECT_EQ(o.targetPath, cyrillic299);
    EXPECT_EQ(o.errorFilePath, emoji599.substr(3));
    EXPECT_EQ(o.refusals, std::vector<std::string>{"Quellpfad " + cyrillic300 +
                                                   " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n"});

    const struct {
        std::string text;
        size_t characters;
    } counts[] = {{"", 0}, {"abc", 3}, {"\xC3\xA4\xC3\xB6", 2}, {emoji + "x", 2},
                  // Not UTF-8 (a POSIX name in Latin-1, a cut sequence): its bytes.
                  {"\xE4\xF6\xFC", 3}, {"a\xD0", 2}, {"\xF8\x80\x80\x80", 4}};
    for (const auto& c : counts) EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
}

class SourceList : public ::testing::Test {
protected:
    TempDir tmp;
    std::string listPath() const { return tmp / "quellen.txt"; }
    RunOptions parseWithList(const std::string& content, std::vector<std::string> more = {}) {
        writeFile(listPath(), content);
        std::vector<std::string> args{"C:\\Daten", "D:\\Sicherung", "/L=" + listPath()};
        args.insert(args.end(), more.begin(), more.end());
        return parse(args);
    }
    std::string tooLongLine(int lineNumber) const {
        return "Quellpfad in Zeile " + std::to_string(lineNumber) + " von " + listPath() +
               " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n";
    }
};

TEST_F(SourceList, LinesAreTakenAsTheyStand) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"plain", "C:\\A\nC:\\B\n", {"C:\\A", "C:\\B"}},
        {"empty lines and blanks skipped", "\nC:\\A\n\n\n   \n \tC:\\B \n", {"C:\\A", "C:\\B"}},
        {"quoted as Explorer copies a path", "\"D:\\Meine Daten\"\r\n  \"C:\\B\" \r\n",
         {"D:\\Meine Daten", "C:\\B"}},
        {"last line without line feed", "C:\\A\nC:\\B", {"C:\\A", "C:\\B"}},
        {"carriage returns of Windows text", "C:\\A\r\n\r\nC:\\B\r\n", {"C:\\A", "C:\\B"}},
        {"carriage return inside a line stays", "C:\\A\rB\n", {"C:\\A\rB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = parseWithList(c.content);
        std::vector<std::string> want{"C:\\Daten"};
        want.insert(want.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(o.sources, want);
        EXPECT_TRUE(o.refusals.empty());
    }
}

// A list the run cannot take as meant holds the rotation, with its FEHLER line.
TEST_F(SourceList, ListThatNamesNothingOrIsNoTextIsADoubt) {
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } cases[] = {
        {"empty file", "", "enthaelt keinen Quellpfad"},
        {"only blank lines", "\r\n  \n\t\n", "enthaelt keinen Quellpfad"},
        {"UTF-16 without its mark", std::string("C\0:\0\\\0A\0\r\0\n\0", 12), "Zeichenkodierung nicht erkannt"},
        {"cut UTF-16", std::string("\xFF\xFE" "C\0:", 5), "Zeichenkodierung nicht erkannt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = parseWithList(c.content);
        EXPECT_EQ(o.sources, std::vector<std::string>{"C:\\Daten"});
        EXPECT_EQ(o.refusals, std::vector<std::string>{"Quellpfad-Datei " + listPath() + " ... FEHLER (" +
                                                       c.why + ")\n"});
        EXPECT_EQ(o.holdReasons.size(), 1u);
    }
}

TEST_F(SourceList, QuoteInsideAPathIsRefusedOnWindows) {
    RunOptions o = parseWithList("C:\\A\"B\nC:\\C\n");
    if (plat::kIsWindows) {
        EXPECT_EQ(o.sources, (std::vector<std::string>{"C:\\Daten", "C:\\C"}));
        EXPECT_EQ(o.refusals, std::vector<std::string>{"Quellpfad in Zeile 1 von " + listPath() +
                                                       " ... FEHLER (Anfuehrungszeichen im Pfad, "
                                                       "wird nicht gesichert)\n"});
    } else {
        // A POSIX name may hold one.
        EXPECT_EQ(o.sources, (std::vector<std::string>{"C:\\Daten", "C:\\A\"B", "C:\\C"}));
    }
}

// Every list adds its sources, in the order given, after every extra source, as the one
// list came after the one extra source.
TEST_F(SourceList, EveryListAddsAfterTheExtraSources) {
    const std::string second = tmp / "weitere.txt";
    writeFile(second, "C:\\L2\r\nC:\\L3\r\n");
    RunOptions o = parseWithList("C:\\L1\n", {"/Q=C:\\Q1", "/l=" + second, "/Q=C:\\Q2"});
    EXPECT_EQ(o.sources, (std::vector<std::string>{"C:\\Daten", "C:\\Q1", "C:\\Q2", "C:\\L1",
                                                   "C:\\L2", "C:\\L3"}));
    EXPECT_TRUE(o.refusals.empty());
}

TEST_F(SourceList, LongLinesAreRefusedNotCut) {
    const std::string fits(299, 'a');
    // 300: beyond a source entry; 700: cut by the line reader; 3500: read in pieces, whose
    // remainder must not turn into a source of its own.
    const std::string content = fits + "\n" + std::string(300, 'b') + "\n" +
                                std::string(700, 'c') + "\n" + std::string(3500, 'd') +
                                "\nC:\\Danach\n" + std::string(5000, 'e');
    RunOptions o = parseWithList(content);
    EXPECT_EQ(o.sources, (std::vector<std::string>{"C:\\Daten", fits, "C:\\Danach"}));
    EXPECT_EQ(o.refusals,
              (std::vector<std::string>{
                  "Quellpfad " + std::string(300, 'b') +
                      " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n",
                  tooLongLine(3), tooLongLine(4), tooLongLine(6)}));
}

// A list saved by a Windows editor: a byte-order mark, CR LF line ends, a line of 599
// characters in two bytes each read whole (and refused only as too long for a source).
TEST_F(SourceList, ByteOrderMarkAndMultiByteLines) {
    std::string long599;
    for (int i = 0; i < 599; ++i) long599 += "\xCE\xB1";  // α
    RunOptions o = parseWithList("\xEF\xBB\xBF" "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\r\n" + long599 +
                                 "\r\nC:\\Danach\r\n");
    EXPECT_EQ(o.sources, (std::vector<std::string>{"C:\\Daten", "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE",
                                                   "C:\\Danach"}));
    EXPECT_EQ(o.refusals, std::vector<std::string>{"Quellpfad " + long599 +
                                                   " ... FEHLER (Pfad zu lang, wird nicht gesichert)\n"});
}

TEST_F(SourceList, AtMostOneHundredSources) {
    std::string content;
    for (int i = 1; i <= 100; ++i) content += "C:\\Q" + std::to_string(i) + "\n";
    RunOptions o = parseWithList(content);
    ASSERT_EQ(o.sources.size(), 100u);
    EXPECT_EQ(o.sources.back(), "C:\\Q99");
    EXPECT_EQ(o.refusals,
              std::vector<std::string>{
                  "Quellpfad C:\\Q100 ... FEHLER (mehr als 100 Quellpfade, wird nicht gesichert)\n"});
}

TEST_F(SourceList, MissingFileAddsNothingAndHoldsTheRotation) {
    const std::string missing = tmp / "fehlt.txt";
    RunOptions o = parse({"C:\\Daten", "D:\\Sicherung", "/L=" + missing});
    EXPECT_EQ(o.sources, std::vector<std::string>{"C:\\Daten"});
    EXPECT_EQ(o.refusals, std::vector<std::string>{"Quellpfad-Datei " + missing +
                                                   " ... FEHLER (kann nicht gelesen werden)\n"});
    EXPECT_EQ(o.holdReasons, std::vector<std::string>{"Quellpfad-Datei " + missing + " nicht gelesen"});
}

TEST(StripPathTail, Table) {
    struct Case {
        const char* path;
        const char* posix;    // POSIX also knows "/" as separator
        const char* windows;
    };
    const Case cases[] = {
        {"D:\\Daten\\*.*", "D:\\Daten", "D:\\Daten"},
        {"D:\\Daten\\", "D:\\Daten", "D:\\Daten"},
        {"D:\\", "D:", "D:"},
        {"D:\\*.*", "D:", "D:"},
        {"D:\\Daten\\\\", "D:\\Daten\\", "D:\\Daten\\"},
        {"D:\\Daten\\*.txt", "D:\\Daten\\*.txt", "D:\\Daten\\*.txt"},
        {"\\\\Server\\Freigabe", "\\\\Server\\Freigabe", "\\\\Server\\Freigabe"},
        {"D:\\Backup\\*.*", "D:\\Backup", "D:\\Backup"},
        {"*.*", "*.*", "*.*"},
        {"", "", ""},
        {"/daten/*.*", "/daten", "/daten/*.*"},
        {"/daten/", "/daten", "/daten/"},
        {"/daten//", "/daten/", "/daten//"},
        {"/", "/", "/"},
        {"/*.*", "/", "/*.*"},
        {"//", "/", "//"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        stripPathTail(path);
        EXPECT_EQ(path, plat::kIsWindows ? c.windows : c.posix);
    }
}

}  // namespace
