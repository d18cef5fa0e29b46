// The set of file identities against a plain set: the same answers for file numbers
// close together (a run that turns from a list into a bitmap), far apart, with the high
// bits set, and for the same number on two devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "copy/identityset.h"

namespace {

using Identity = std::pair<uint64_t, uint64_t>;

struct Case {
    const char* name;
    std::vector<Identity> (*make)();
};

std::vector<Identity> denseRun() {
    // More than a list holds, in no order, each twice.
    std::vector<Identity> ids;
    std::mt19937_64 rnd(7);
    for (uint64_t n = 0; n < 9000; ++n) ids.push_back({1, 0x50000 + rnd() % 12000});
    return ids;
}
std::vector<Identity> farApart() {
    std::vector<Identity> ids;
    std::mt19937_64 rnd(8);
    for (int n = 0; n < 3000; ++n) ids.push_back({1, rnd()});
    return ids;
}
std::vector<Identity> highBitsAndDevices() {
    std::vector<Identity> ids;
    for (uint64_t low : {0ull, 1ull, 65535ull, 65536ull})
        for (uint64_t high : {0ull, 1ull << 48, 0xFFFFull << 48})
            for (uint64_t device : {1ull, 2ull, ~0ull}) ids.push_back({device, high | low});
    return ids;
}

TEST(IdentitySet, AnswersAsAPlainSet) {
    const Case cases[] = {{"dense run", denseRun},
                          {"far apart", farApart},
                          {"high bits and devices", highBitsAndDevices}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Identity> ids = c.make();
        IdentitySet set;
        std::set<Identity> plain;
        for (const Identity& id : ids) {
            const bool isNew = plain.insert(id).second;
            ASSERT_EQ(set.insert(id.first, id.second), isNew) << id.first << " " << id.second;
        }
        EXPECT_EQ(set.size(), plain.size());
        // Every second one goes; the rest stays, and what went can come back.
        size_t k = 0;
        for (const Identity& id : plain)
            if (k++ % 2 == 0) set.erase(id.first, id.second);
        k = 0;
        for (const Identity& id : plain) {
            const bool kept = k++ % 2 == 1;
            EXPECT_EQ(set.contains(id.first, id.second), kept) << id.first << " " << id.second;
            // Neighbours that were never inserted.
            if (!plain.count({id.first, id.second + 1})) {
                EXPECT_FALSE(set.contains(id.first, id.second + 1));
            }
            if (!plain.count({id.first + 1, id.second})) {
                EXPECT_FALSE(set.contains(id.first + 1, id.second));
            }
        }
        EXPECT_EQ(set.size(), plain.size() / 2);
        for (const Identity& id : plain) set.insert(id.first, id.second);
        EXPECT_EQ(set.size(), plain.size());
    }
}

}  // namespace
