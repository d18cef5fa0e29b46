#include <string>
#include <vector>

#include "app/checkrun.h"
#include "app/commandline.h"
#include "app/options.h"
#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Before anything else: a thread that dies must end the run, never leave it waiting.
    plat::endProcessOnCrash();
    // The arguments in UTF-8: on Windows split from the wide command line, as people
    // quote paths there; on POSIX as the system hands them over.
    std::string line;
    std::vector<std::string> arguments =
        plat::commandLineText(line) ? splitCommandLine(line)
                                    : std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int count = static_cast<int>(arguments.size());
    // "/P" alone, or with a request for help, gets the usage text with the backup's
    // command line, which says what is missing.
    bool help = false;
    for (int i = 1; i < count; ++i) help = help || isHelpRequest(arguments[i]);
    if (count >= 3 && !help && isCheckCall(count, pointers.data()))
        return runCheck(count, pointers.data());
    return runBackup(count, pointers.data());
}
