// The earlier copy of what a backup run cannot copy as it now is: a file it cannot read,
// or one that changed during every attempt, keeps its copy from the newest whole archive
// folder that holds it; only where there is none is it named as lost to this backup.
#pragma once

#include <cstdint>
#include <string>

#include "copy/filecopy.h"
#include "platform/platform.h"

enum class Earlier {
    NotWanted,    // the copy does not carry earlier copies (a kept copy); as it failed
    Link,         // a further name of the earlier copy (hard links)
    Copy,         // a copy of the earlier copy
    None,         // nothing to keep: no earlier whole archive folder holds the file
    KeepAttempt,  // changed during every attempt, with no earlier copy: the last attempt stays
};
// result: what the copy of the source gave (Copied and target failures need nothing);
// carry: the copy carries earlier copies; earlierFile: the counterpart is a plain file;
// hardLinks: the run makes further names of unchanged files.
Earlier chooseEarlier(CopyResult result, bool carry, bool earlierFile, bool hardLinks);

// What kept a file or folder from being read, in the words of its line.
const char* failureWords(plat::Failure why);
// "DD.MM.YYYY hh:mm:ss", local time, of a last-write time in nanoseconds since 1970 UTC.
std::string earlierTimeText(int64_t lastWriteNs);

// Places the earlier copy (the entry `name` in the held counterpart folder, described by
// earlier) under the same name in into: a further name (Link) or a copy (Copy, or where
// the link cannot be made), replacing what the failed attempt left there. counterpartPath
// and destinationPath name the two for the copy. hash: as copyOneFile takes it.
bool placeEarlier(Earlier how, plat::HeldFolder counterpart, const std::string& name,
                  const plat::FindData& earlier, const std::string& counterpartPath,
                  const std::string& destinationPath, plat::HeldFolder into, int slot,
                  CopyDigest* hash);
