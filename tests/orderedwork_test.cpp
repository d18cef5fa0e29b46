// The ordered work: reports and steps in the order given whatever the number of workers,
// a bounded queue, a failure retried with nothing beside it, and an end that waits for
// everything.
#include "pool/orderedwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Job {
    int number = 0;
    // Runs that fail before one succeeds; -1: every run fails.
    int failures = 0;
    bool slow = false;  // takes a moment, so that other jobs run beside it
    int runs = 0;
    bool ok = false;
    int lastSlot = -1;
};

// Records what the ordered work does, and checks on the spot what must hold while it
// runs: no two jobs at the same time in one slot, nothing beside a job run in slot 0
// while workers exist.
struct Recorder {
    explicit Recorder(int workers) : workers(workers), slotBusy(workers + 1) {
        for (auto& busy : slotBusy) busy = false;
    }
    int workers;
    std::vector<std::atomic<bool>> slotBusy;
    std::atomic<int> running{0};
    std::atomic<int> sharedSlots{0};
    std::atomic<int> slotZeroBesideOthers{0};
    std::atomic<int> runsOnWorkers{0};
    // The giver's thread only:
    std::vector<std::string> events;  // "job N ok|failed" and "step N", in the order seen
    int reported = 0;
    int batches = 0;
    int waits = 0;

    // A job that waits at the gate until it opens.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gateOpen = true;

    void closeGate() {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = false;
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            gateOpen = true;
        }
        gateOpened.notify_all();
    }

    void run(Job& job, int slot) {
        if (slot < 0 || slot > workers || slotBusy[slot].exchange(true)) ++sharedSlots;
        const int beside = running.fetch_add(1);
        if (slot == 0 && workers > 1 && beside != 0) ++slotZeroBesideOthers;
        if (slot != 0) ++runsOnWorkers;
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateOpened.wait(lock, [this] { return gateOpen; });
        }
        if (job.slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (slot == 0 && workers > 1 && running.load() != 1) ++slotZeroBesideOthers;
        ++job.runs;
        job.lastSlot = slot;
        job.ok = job.failures >= 0 && job.runs > job.failures;
        running.fetch_sub(1);
        if (slot >= 0 && slot <= workers) slotBusy[slot] = false;
    }
    bool failed(const Job& job) const { return !job.ok; }
    void report(Job& job) {
        ++reported;
        events.push_back("job " + std::to_string(job.number) + (job.ok ? " ok" : " failed"));
        reports.push_back(job);
    }
    struct Batch {
        explicit Batch(Recorder& r) : recorder(r) { ++recorder.batches; }
        ~Batch() {}
        Recorder& recorder;
    };
    Batch reporting() { return Batch(*this); }
    bool openGateOnWait = false;
    void waiting() {
        ++waits;
        if (openGateOnWait) openGate();
    }

    std::vector<Job> reports;
};

using Work = OrderedWork<Job, Recorder>;

std::vector<std::string> expectedEvents(int jobs, int stepEvery) {
    std::vector<std::string> events;
    for (int n = 0; n < jobs; ++n) {
        events.push_back("job " + std::to_string(n) + " ok");
        if (stepEvery > 0 && n % stepEvery == stepEvery - 1)
            events.push_back("step " + std::to_string(n));
    }
    return events;
}

class OrderedWorkByWorkers : public testing::TestWithParam<int> {};

// Whatever the number of workers, every job runs once, and its report and the steps
// between the jobs come in the order given. A step sees every job given before it
// reported; jobs of varying length finish out of order on the workers.
TEST_P(OrderedWorkByWorkers, ReportsAndStepsKeepTheOrderGiven) {
    const int workers = GetParam();
    const int kJobs = 700;  // more than the queue holds, so that it is worked down too
    const int kStepEvery = 7;
    Recorder recorder(workers);
    {
        Work work(workers, recorder);
        for (int n = 0; n < kJobs; ++n) {
            Job job;
            job.number = n;
            job.slow = n % 50 == 3;
            work.give(job, n % 3 == 0 ? (1u << 19) : 100);
            if (n % kStepEvery == kStepEvery - 1) {
                work.inOrder([&recorder, n] {
                    EXPECT_EQ(recorder.reported, n + 1) << "step after job " << n;
                    recorder.events.push_back("step " + std::to_string(n));
                });
            }
        }
        work.finish();
        EXPECT_EQ(recorder.reported, kJobs) << "finish returned before every report";
    }
    EXPECT_EQ(recorder.events, expectedEvents(kJobs, kStepEvery));
    for (const Job& job : recorder.reports) EXPECT_EQ(job.runs, 1) << "job " << job.number;
    EXPECT_EQ(recorder.sharedSlots.load(), 0) << "two jobs ran at once in one slot";
    if (workers == 1)
        EXPECT_EQ(recorder.runsOnWorkers.load(), 0);
    else
        EXPECT_GT(recorder.runsOnWorkers.load(), 0) << "nothing ran on a worker";
}

// A job that failed on a worker is run once more in slot 0 with no other job running,
// before its report and in its place; one that fails again is reported failed. With one
// worker every job already ran alone and is never run twice.
TEST_P(OrderedWorkByWorkers, AFailureIsRetriedAloneInItsPlace) {
    const int workers = GetParam();
    Recorder recorder(workers);
    const int kJobs = 200;
    {
        Work work(workers, recorder);
        for (int n = 0; n < kJobs; ++n) {
            Job job;
            job.number = n;
            job.slow = true;
            if (n == 40)
                job.failures = 1;  // succeeds when tried again
            if (n == 90)
                job.failures = -1;  // fails every time
            work.give(job, 100);
        }
    }
    ASSERT_EQ(recorder.reports.size(), static_cast<size_t>(kJobs));
    for (int n = 0; n < kJobs; ++n) {
        const Job& job = recorder.reports[n];
        EXPECT_EQ(job.number, n);
        const bool retried = workers > 1 && (n == 40 || n == 90);
        EXPECT_EQ(job.runs, retried ? 2 : 1) << "job " << n;
        if (retried) {
            EXPECT_EQ(job.lastSlot, 0) << "job " << n;
        }
        EXPECT_EQ(job.ok, n == 40 ? retried : n != 90) << "job " << n;
    }
    EXPECT_EQ(recorder.slotZeroBesideOthers.load(), 0) << "a retry ran beside other jobs";
    EXPECT_EQ(recorder.sharedSlots.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, OrderedWorkByWorkers, testing::Values(1, 2, 4));

// While the workers cannot finish anything, the giver stops giving once the queue is
// full, whether it holds jobs or steps behind a job. The gate the jobs wait at opens at
// the giver's first wait; without the bound that would be at the end, with everything
// queued.
TEST(OrderedWork, TheGiverWaitsWhileTheQueueIsFull) {
    struct Case {
        const char* name;
        bool steps;  // one job, then only steps behind it
    };
    const Case cases[] = {{"jobs", false}, {"steps behind a job", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder(2);
        recorder.closeGate();
        recorder.openGateOnWait = true;
        int given = 0;
        int stepsDone = 0;
        int mostOutstanding = 0;
        const int kItems = 2000;
        {
            Work work(2, recorder);
            for (int n = 0; n < kItems; ++n) {
                if (!c.steps || n == 0) {
                    Job job;
                    job.number = n;
                    work.give(job, 1);
                } else {
                    work.inOrder([&stepsDone] { ++stepsDone; });
                }
                ++given;
                mostOutstanding = std::max(mostOutstanding, given - recorder.reported - stepsDone);
            }
        }
        EXPECT_LE(mostOutstanding, static_cast<int>(Work::kMaxQueued + Work::kBatchJobs));
        EXPECT_EQ(recorder.reported + stepsDone, kItems);
        EXPECT_GE(recorder.waits, 1);
    }
}

// The end waits for every job still queued or running, in order, also when the work is
// only destroyed; a second finish (the destructor after an explicit one) does nothing.
TEST(OrderedWork, TheEndWaitsForEverything) {
    for (bool explicitFinish : {false, true}) {
        SCOPED_TRACE(explicitFinish ? "finish, then destroyed" : "only destroyed");
        Recorder recorder(4);
        const int kJobs = 100;
        bool lastStep = false;
        {
            Work work(4, recorder);
            for (int n = 0; n < kJobs; ++n) {
                Job job;
                job.number = n;
                job.slow = n % 10 == 0;
                work.give(job, 1);
            }
            work.inOrder([&] {
                EXPECT_EQ(recorder.reported, kJobs);
                lastStep = true;
            });
            if (explicitFinish) {
                work.finish();
                EXPECT_TRUE(lastStep);
                EXPECT_EQ(recorder.running.load(), 0);
            }
        }
        EXPECT_TRUE(lastStep);
        EXPECT_EQ(recorder.events, expectedEvents(kJobs, 0));
    }
}

}  // namespace
