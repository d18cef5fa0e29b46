// What a POSIX copy keeps beside content and times: the Windows build copies what an
// entry leads to and keeps only the attributes, as it always has.
#include "platform/platform.h"

namespace plat {

bool copyOpenFileExtras(FILE*, FILE*, const FindData&, uint32_t&) { return true; }

bool copyEntryItself(const char*, const char*, const FindData&) { return false; }

bool linkFile(const char*, const char*) { return false; }

// Failures of the attribute setting are not reported on Windows.
bool finishFolderCopy(const char*, const char* target, uint32_t attributes) {
    setAttributes(target, attributes);
    return true;
}

}  // namespace plat
