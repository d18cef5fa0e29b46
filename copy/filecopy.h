// Copy of one file: content, the three times and the attributes.
#pragma once

#include <string>

namespace plat {
struct FindData;
}

// The name under which a file is written in its destination folder until its content,
// times and attributes are complete; it then takes its real name in one step. A file of
// this name is a leftover of a run that was stopped: never a backed-up file.
inline constexpr const char* kTemporaryName = "~vaultix~kopie~.tmp";

// The same folder's temporary for a target path.
std::string temporaryPathFor(const std::string& targetPath);

enum CopyResult { Copied = 0, CopyFailed = 1, SourceMissing = 2 };

// listed: the source's find data as the listing that found it delivered (optional);
// where the system cannot describe an open file, it spares a second lookup.
CopyResult copyOneFile(const std::string& sourcePath, const std::string& targetPath,
                       const plat::FindData* listed = nullptr);
