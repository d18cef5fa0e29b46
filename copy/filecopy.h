// Copy of one file: content, the three times and the attributes.
#pragma once

#include <string>

namespace plat {
struct FindData;
}

enum CopyResult { Copied = 0, CopyFailed = 1, SourceMissing = 2 };

// listed: the source's find data as the listing that found it delivered (optional);
// where the system cannot describe an open file, it spares a second lookup.
CopyResult copyOneFile(const std::string& sourcePath, const std::string& targetPath,
                       const plat::FindData* listed = nullptr);
