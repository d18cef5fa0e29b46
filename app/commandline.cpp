/*
 * Splits a command line on blanks and tabs outside double quotes and drops the quotes themselves,
 * so a"b c"d gives the single argument ab cd.
 */
#include "app/commandline.h"

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Trailing blanks end the loop here, so they add no empty argument.
        if (i == line.size()) break;
        std::string argument;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                // Each quote only toggles the mode, so "" alone still yields an empty argument.
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                argument += c;
            }
        }
        // "" stands for an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}
