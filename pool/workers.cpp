/*
 * Returns how many jobs run at the same time, read once from the environment; empty, non-numeric
 * or out-of-range text gives the default.
 */
#include "pool/workers.h"

#include <cstdlib>

int copyWorkers() {
    // Read once, before any worker runs.
    static const int workers = [] {
        const char* text = std::getenv("VAULTIX_WORKERS");
        if (text == nullptr || *text == '\0') return kDefaultCopyWorkers;
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        // Trailing text after the number, as in "4x", is refused too.
        if (*end != '\0' || n < 1 || n > kMaxCopyWorkers) return kDefaultCopyWorkers;
        return static_cast<int>(n);
    }();
    return workers;
}
