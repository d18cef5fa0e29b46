// A Windows command line split into its arguments, as people quote paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Blanks and tabs outside double quotes separate the arguments; a double quote opens or
// closes a quoted part and is never part of an argument; a backslash is always itself.
// No path holds a quote, so a quoted path that ends in a backslash ("D:\Meine Daten\")
// is that path, where the usual rule would take "\"" for a quote within the argument and
// swallow the rest of the line. Element 0 is the program.
std::vector<std::string> splitCommandLine(std::string_view line);
