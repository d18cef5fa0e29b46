// A checksum file's line of arbitrary bytes (the file lies in a target others may write
// to): what is read back must be written again as the same line.
#include <cstdint>
#include <string>
#include <string_view>

#include "proof/checksumfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string hex, path;
    if (!parseChecksumLine(line, hex, path)) return 0;
    if (hex.size() != 64) __builtin_trap();
    // A path read back must survive its own line: written and read again, unchanged.
    const std::string again = checksumLine(hex, path);
    if (again.empty() || again.back() != '\n') __builtin_trap();
    std::string hex2, path2;
    if (!parseChecksumLine(std::string_view(again).substr(0, again.size() - 1), hex2, path2))
        __builtin_trap();
    if (path2 != path) __builtin_trap();
    return 0;
}
