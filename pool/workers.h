// How many jobs of the ordered work are done at the same time.
#pragma once

// The environment variable VAULTIX_WORKERS (1 to kMaxCopyWorkers), else
// kDefaultCopyWorkers. With 1, one job after the other on the giver's own thread.
// Whatever the number, the report is the same.
inline constexpr int kDefaultCopyWorkers = 4;
inline constexpr int kMaxCopyWorkers = 16;
int copyWorkers();
