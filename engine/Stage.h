// A stage of a run: a thread of its own, fed in order through a bounded queue by the thread
// before it; what the stage's work touches is the stage's own while the run goes on, and the
// feeding thread reads it only after Drain. Failures cross back as exceptions.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace tessaly {

template <class TItem> class TStage {
public:
    using TWork = std::function<void(TItem&)>;

    // name shows in top and profilers (15 characters at most); pausePoint is called before each
    // item: the thread holds there while the run is paused.
    TStage(std::string name, size_t capacity, TWork work, std::function<void()> pausePoint)
        : Capacity(std::max<size_t>(capacity, 1)), Work(std::move(work)),
          PausePoint(std::move(pausePoint)) {
        Thread = std::thread([this, name = std::move(name)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            Body();
        });
    }
    // Drops what is still queued and joins the thread.
    ~TStage() {
        {
            std::lock_guard guard(Lock);
            Abandoned = true;
            Wake.notify_all();
        }
        if (Thread.joinable())
            Thread.join();
    }
    TStage(const TStage&) = delete;
    TStage& operator=(const TStage&) = delete;

    // Waits for room; raises what the thread failed with.
    void Push(TItem item) {
        std::unique_lock lock(Lock);
        Done.wait(lock, [this] { return Failure || Items.size() < Capacity; });
        RaiseFailure();
        Items.push_back(std::move(item));
        Wake.notify_all();
    }
    // Waits until every item handed over is done; raises what the thread failed with.
    void Drain() {
        std::unique_lock lock(Lock);
        Done.wait(lock, [this] { return Failure || (Items.empty() && !Busy); });
        RaiseFailure();
    }
    // Drain, then the thread ends.
    void Finish() {
        Drain();
        {
            std::lock_guard guard(Lock);
            Closing = true;
            Wake.notify_all();
        }
        Thread.join();
        RaiseFailure();
    }
    std::thread::id Id() const { return Thread.get_id(); }

private:
    void Body() {
        std::unique_lock lock(Lock);
        while (true) {
            Wake.wait(lock, [this] { return Abandoned || !Items.empty() || Closing; });
            if (Abandoned || Items.empty())
                break;
            TItem item = std::move(Items.front());
            Items.pop_front();
            Busy = true;
            Done.notify_all();
            lock.unlock();
            try {
                PausePoint();
                Work(item);
            } catch (...) {
                lock.lock();
                Failure = std::current_exception();
                // Nothing after a failure is done: the run is over.
                Items.clear();
                Abandoned = true;
                break;
            }
            item = {};
            lock.lock();
            Busy = false;
            Done.notify_all();
        }
        Busy = false;
        Done.notify_all();
    }
    void RaiseFailure() {
        if (Failure)
            std::rethrow_exception(Failure);
    }

    const size_t Capacity;
    TWork Work;
    std::function<void()> PausePoint;
    std::mutex Lock;
    std::condition_variable Wake; // the thread: items, the end
    std::condition_variable Done; // the feeding thread: room, idle
    std::deque<TItem> Items;
    bool Busy = false, Closing = false, Abandoned = false;
    std::exception_ptr Failure;
    std::thread Thread;
};

} // namespace tessaly
