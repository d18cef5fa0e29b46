// What a backup run keeps of a file it cannot copy as it now is: the earlier copy where
// there is one (a further name of it with hard links), the last attempt only for a file
// that kept changing, and nothing at all where the copy failed on the target's side.
#include "copy/earlier.h"

#include <gtest/gtest.h>

namespace {

TEST(Earlier, ChoiceBetweenCarryingCopyingAndRefusing) {
    struct Case {
        const char* what;
        CopyResult result;
        bool carry, earlierFile, hardLinks;
        Earlier expected;
    } cases[] = {
        {"unreadable, earlier copy, hard links", SourceUnreadable, true, true, true, Earlier::Link},
        {"unreadable, earlier copy", SourceUnreadable, true, true, false, Earlier::Copy},
        {"unreadable, none earlier", SourceUnreadable, true, false, true, Earlier::None},
        {"changed every time, earlier copy", SourceChanged, true, true, false, Earlier::Copy},
        {"changed every time, none earlier", SourceChanged, true, false, false,
         Earlier::KeepAttempt},
        {"a kept copy carries nothing", SourceUnreadable, false, true, true, Earlier::NotWanted},
        {"the target failed: nothing to carry", CopyFailed, true, true, true, Earlier::NotWanted},
        {"copied", Copied, true, true, true, Earlier::NotWanted},
        {"metadata failed on the target", MetadataFailed, true, true, false, Earlier::NotWanted},
        {"gone from the source", SourceMissing, true, true, false, Earlier::NotWanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseEarlier(c.result, c.carry, c.earlierFile, c.hardLinks), c.expected);
    }
}

}  // namespace
