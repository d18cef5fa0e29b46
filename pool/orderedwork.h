// Work done on worker threads while everything the user sees happens in the order the
// work was given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Jobs are done on worker threads while their giver goes on, and everything that follows
// from them happens in the order they were given: each job's report and each ordered step
// waits in a queue until everything before it is done, and is then carried out on the
// giver's thread. So what the user sees is the same whether one job is done at a time or
// several. Jobs go to a worker a few at a time: a job that is done in about the time
// that handing it over takes would otherwise cost more in the hand-over than in itself.
// Memory stays bounded: the giver waits while too many jobs and steps are queued.
//
// Handler, called on the giver's thread unless said otherwise:
//   void run(Job& job, int slot)  the job itself; on a worker (slot 1 to workers) or on
//                                 the giver's thread (slot 0). Two jobs never run at the
//                                 same time with the same slot. Reports nothing.
//   bool failed(const Job& job)   the job failed; one that ran beside others runs once
//                                 more with no other job running before it is reported.
//   void report(Job& job)         the job's outcome, in order.
//   reporting()                   an object held while reports and steps are carried
//                                 out in a row (the console gathers their lines).
//   void waiting()                the giver is about to wait for a worker.
template <class Job, class Handler>
class OrderedWork {
  public:
    // workers: jobs done at the same time; with 1, each job is done on the giver's thread
    // as it is given, and nothing is ever queued.
    OrderedWork(int workers, Handler& handler) : handler_(handler) {
        try {
            for (int slot = 1; workers > 1 && slot <= workers; ++slot)
                threads_.emplace_back([this, slot] {
                    plat::prepareThread();
                    serve(slot);
                });
        } catch (...) {
            // Fewer workers (none) still do every job.
        }
    }
    ~OrderedWork() { finish(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // A step that must see everything given before it complete; carried out on the
    // giver's thread, now if nothing waits before it.
    void inOrder(std::function<void()> step) {
        handOver();
        if (canActNow()) {
            step();
            return;
        }
        auto item = std::make_unique<Item>();
        item->step = std::move(step);
        push(std::move(item));
    }

    // bytes: what the job moves; a batch goes to a worker once it holds enough of them.
    void give(Job job, uint64_t bytes) {
        if (threads_.empty()) {
            handler_.run(job, 0);
            handler_.report(job);
            return;
        }
        if (!open_) open_ = std::make_unique<Item>();
        openBytes_ += bytes;
        open_->jobs.push_back(std::move(job));
        if (open_->jobs.size() >= kBatchJobs || openBytes_ >= kBatchBytes) handOver();
    }

    // Waits for every job and step; the workers end.
    void finish() {
        handOver();
        drain(0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    // Jobs and steps the queue holds before the giver waits; it then works them down to
    // half.
    static constexpr size_t kMaxQueued = 256;
    // Jobs gathered before they go to a worker, and the bytes that send them earlier.
    static constexpr size_t kBatchJobs = 16;
    static constexpr uint64_t kBatchBytes = 1 << 20;

  private:
    struct Item {
        std::function<void()> step;
        std::vector<Job> jobs;  // done by one worker one after the other
        bool done = false;      // jobs: all of them are done (guarded by mutex_)
    };
    static constexpr size_t kWakeBatch = 8;  // jobs

    bool canActNow() const { return acting_ || queue_.empty(); }
    static size_t weightOf(const Item& item) { return item.jobs.empty() ? 1 : item.jobs.size(); }

    // The jobs gathered so far go to the workers, before anything else is queued.
    void handOver() {
        if (!open_) return;
        std::unique_ptr<Item> item = std::move(open_);
        openBytes_ = 0;
        Item* raw = item.get();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(raw);
            pendingJobs_ += raw->jobs.size();
            // Sleeping workers are woken for a handful of jobs at a time, not each.
            wake = idle_ > 0 && pendingJobs_ >= kWakeBatch;
        }
        if (wake) workReady_.notify_one();
        push(std::move(item));
    }

    // Too many queued jobs and steps are worked down to half before the giver goes on.
    void push(std::unique_ptr<Item> item) {
        queued_ += weightOf(*item);
        queue_.push_back(std::move(item));
        drain(queued_ >= kMaxQueued ? kMaxQueued / 2 : kMaxQueued);
    }

    // Carries out the front of the queue while it is done; waits while more than
    // `keep` jobs and steps are queued.
    void drain(size_t keep) {
        auto batch = handler_.reporting();
        while (!queue_.empty()) {
            Item& front = *queue_.front();
            if (!front.jobs.empty()) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!front.done) {
                    if (queued_ <= keep) return;
                    // Whatever waits for a worker is handed out before the giver sleeps.
                    if (!pending_.empty() && idle_ > 0) workReady_.notify_all();
                    lock.unlock();
                    handler_.waiting();
                    lock.lock();
                    awaited_ = &front;
                    itemDone_.wait(lock, [&front] { return front.done; });
                    awaited_ = nullptr;
                }
            }
            std::unique_ptr<Item> item = std::move(queue_.front());
            queue_.pop_front();
            queued_ -= weightOf(*item);
            acting_ = true;
            for (Job& job : item->jobs) {
                if (handler_.failed(job)) retryAlone(job);
                handler_.report(job);
            }
            if (item->step) item->step();
            acting_ = false;
        }
    }

    // A job that failed beside others (a disk that filled up while another file was being
    // written) is tried once more with no other job running, as a run that does one job
    // at a time would have done it: after everything before it.
    void retryAlone(Job& job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            paused_ = true;
            itemDone_.wait(lock, [this] { return busy_ == 0; });
        }
        handler_.run(job, 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = false;
        }
        workReady_.notify_all();
    }

    void serve(int slot) {
        for (;;) {
            Item* item = nullptr;
            bool wakeAnother = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!stopping_ && (pending_.empty() || paused_)) {
                    ++idle_;
                    workReady_.wait(lock);
                    --idle_;
                }
                if (pending_.empty()) return;
                item = pending_.front();
                pending_.pop_front();
                pendingJobs_ -= item->jobs.size();
                ++busy_;
                wakeAnother = idle_ > 0 && pendingJobs_ >= kWakeBatch;
            }
            if (wakeAnother) workReady_.notify_one();
            for (Job& job : item->jobs) handler_.run(job, slot);
            bool wakeGiver = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                item->done = true;
                --busy_;
                wakeGiver = awaited_ == item || (paused_ && busy_ == 0);
            }
            if (wakeGiver) itemDone_.notify_one();
        }
    }

    Handler& handler_;
    // The giver's thread only:
    std::deque<std::unique_ptr<Item>> queue_;
    size_t queued_ = 0;           // jobs and steps in queue_
    std::unique_ptr<Item> open_;  // jobs gathered for the next hand-over
    uint64_t openBytes_ = 0;
    bool acting_ = false;
    // Shared with the workers:
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable itemDone_;
    std::deque<Item*> pending_;  // jobs no worker has taken yet
    size_t pendingJobs_ = 0;
    int idle_ = 0;             // workers waiting for jobs
    int busy_ = 0;             // workers doing jobs
    bool paused_ = false;      // no worker starts a job
    Item* awaited_ = nullptr;  // the jobs the giver waits for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
