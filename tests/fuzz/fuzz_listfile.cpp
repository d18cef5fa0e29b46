// A source list file of arbitrary bytes: its lines and the paths they name.
#include <cstdint>
#include <string>
#include <vector>

#include "app/sourcelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    if (!listFileLines(bytes, lines)) return 0;
    if (lines.size() > size + 1) __builtin_trap();
    for (const std::string& line : lines) {
        if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
            __builtin_trap();
        const std::string path = listLinePath(line);
        if (path.size() > line.size()) __builtin_trap();
    }
    return 0;
}
