#include "copy/earlier.h"

#include <string>

#include "time/timestamp.h"

Earlier chooseEarlier(CopyResult result, bool carry, bool earlierFile, bool hardLinks) {
    if (result != SourceUnreadable && result != SourceChanged) return Earlier::NotWanted;
    if (!carry) return Earlier::NotWanted;
    if (earlierFile) return hardLinks ? Earlier::Link : Earlier::Copy;
    return result == SourceChanged ? Earlier::KeepAttempt : Earlier::None;
}

const char* failureWords(plat::Failure why) {
    switch (why) {
        case plat::Failure::InUse: return "von einem anderen Prozess verwendet";
        case plat::Failure::AccessDenied: return "Zugriff verweigert";
        case plat::Failure::DeviceError: return "Lesefehler";
        case plat::Failure::Replaced: return "durch einen anderen Eintrag ersetzt";
        default: return "nicht lesbar";
    }
}

std::string earlierTimeText(int64_t lastWriteNs) {
    int64_t seconds = lastWriteNs / 1000000000;
    if (lastWriteNs < 0 && lastWriteNs % 1000000000 != 0) --seconds;
    const Timestamp t = timestampFromCalendarTime(static_cast<int32_t>(seconds));
    return std::string(dateText(t)) + " " + timeText(t.hour, t.minute, t.second);
}

bool placeEarlier(Earlier how, plat::HeldFolder counterpart, const std::string& name,
                  const plat::FindData& earlier, const std::string& counterpartPath,
                  const std::string& destinationPath, plat::HeldFolder into, int slot,
                  CopyDigest* hash) {
    if (how == Earlier::Link) {
        // What the attempt left under the name (a torn copy) gives way to the earlier one.
        plat::removeFileEntryIn(into, name.c_str());
        if (plat::makeHardLinkIn(counterpart, name.c_str(), into, name.c_str()) ==
            plat::LinkResult::Linked) {
            if (hash != nullptr) hash->done = false;  // read from the copy for its line
            return true;
        }
    }
    // Read as the plain file its folder listed, never through a link laid in its place.
    return copyOneFile(counterpartPath, destinationPath, &earlier, slot, into, hash) == Copied;
}
