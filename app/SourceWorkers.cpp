/*
 * Reads source files on detached threads and hands the results back to the thread that made the
 * pool. Submit queues work; a thread in Work takes it under the lock, runs Do without the lock and
 * stores the result, and PostReady asks the owner through the mailbox to call Take. GiveUp
 * replaces threads whose read has hung and holds back the other files of that folder. Queues,
 * slots and counters live in one TState behind one mutex, shared so that a stuck thread can still
 * finish after the pool has gone.
 */
#include "app/SourceWorkers.h"

#include "app/OffThread.h"
#include "app/QtBackends.h"
#include "app/formats/frm_ConvertOptions.h"
#include "media/Thumbnail.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace tessaly {

namespace {

using TClock = std::chrono::steady_clock;

// Loaded probes hold their files open until the window's thread takes them: a queue of
// thousands must not hold thousands of files.
constexpr int MostOpenProbes = 64;

// One thread's record, guarded by the state's Lock. Since and Work describe the current read while
// Busy is set; GivenUp is never cleared, and makes the thread end once its read returns.
struct TSlot {
    bool Busy = false;
    bool GivenUp = false;
    TClock::time_point Since;
    TSourceWork Work;
};

// Called without the lock, as a read may block for long; it works on its own copy and touches
// nothing of the pool.
TSourceResult Do(const TSourceWork& work) {
    TSourceResult result;
    result.Work = work;
    if (work.Kind == TSourceWork::Picture) {
        result.Picture =
            ToImage(MakeThumbnail(work.File, work.Pixels.width(), work.Pixels.height()));
        // The box was asked for in screen pixels: an image of 320 by 180 at Scale 2 is laid out as
        // 160 by 90.
        result.Picture.setDevicePixelRatio(work.Scale);
        return result;
    }
    if (work.BeforeOpen)
        work.BeforeOpen(work.File);
    auto probe = std::make_shared<TAVProbe>();
    if (probe->LoadFile(work.File, ""))
        result.Probe = std::move(probe);
    else
        result.Failure = probe->LastErrorText();
    return result;
}

} // namespace

struct TSourceWorkers::TState {
    mutable std::mutex Lock;
    std::condition_variable Wake;
    bool Stop = false;
    std::deque<TSourceWork> Facts, Pictures;
    std::vector<TSourceResult> Results;
    std::list<std::shared_ptr<TSlot>> Slots;
    // Facts being read plus loaded probes waiting in Results. Each is given back once: by a failed
    // load, by Take or DropAll, or by GiveUp.
    int OpenProbes = 0;
    // Folders with reads given up and not returned (a share that went): how many, and since
    // when the oldest has run. Their other files wait meanwhile, so that a dead share holds
    // one stuck thread per reader, not one per file.
    struct TStuck {
        int Reads = 0;
        TClock::time_point Since;
    };
    std::map<std::filesystem::path, TStuck> Stuck;
    // Where ready is posted, until the pool goes; whether it is posted and not yet run.
    TThreadMailbox* Mailbox = nullptr;
    bool Posted = false;
    std::function<void()> Ready;

    static std::filesystem::path Folder(const TSourceWork& work) {
        return std::filesystem::path(work.File).parent_path();
    }
    bool HeldBack(const TSourceWork& work) const {
        return !Stuck.empty() && Stuck.count(Folder(work)) != 0;
    }
    // The queue and place of the next work a reader may take (pictures first), or null.
    std::deque<TSourceWork>* Next(std::deque<TSourceWork>::iterator& at) {
        for (std::deque<TSourceWork>* queue : {&Pictures, &Facts}) {
            // A picture's result carries an image and no probe, so only facts meet this limit.
            if (queue == &Facts && OpenProbes >= MostOpenProbes)
                break;
            at = std::find_if(queue->begin(), queue->end(),
                              [this](const TSourceWork& work) { return !HeldBack(work); });
            if (at != queue->end())
                return queue;
        }
        return nullptr;
    }
    bool CanTake() {
        std::deque<TSourceWork>::iterator at;
        return Next(at) != nullptr;
    }
    void PostReady() {
        // One post at a time is enough, since one Take fetches a batch; without Posted a burst of
        // results would queue a call for each.
        if (Posted || !Mailbox || Results.empty())
            return;
        Posted = true;
        Mailbox->Post(Ready);
    }
};

namespace {

void Work(const std::shared_ptr<TSourceWorkers::TState>& state,
          const std::shared_ptr<TSlot>& slot) {
    std::unique_lock lock(state->Lock);
    for (;;) {
        state->Wake.wait(lock, [&] { return state->Stop || slot->GivenUp || state->CanTake(); });
        if (state->Stop || slot->GivenUp)
            break;
        std::deque<TSourceWork>::iterator at;
        std::deque<TSourceWork>& from = *state->Next(at);
        TSourceWork work = std::move(*at);
        from.erase(at);
        // Counted before the read, so that several threads reading at once cannot pass the limit
        // together.
        if (work.Kind == TSourceWork::Facts)
            ++state->OpenProbes;
        slot->Busy = true;
        slot->Since = TClock::now();
        slot->Work = work;
        lock.unlock();
        TSourceResult result;
        {
            TRunningWork counted;
            result = Do(work);
        }
        lock.lock();
        slot->Busy = false;
        // The share answered after all: its other files go on.
        if (slot->GivenUp) {
            // GiveUp has already lowered OpenProbes and started a replacement, so only the
            // folder's count is settled here.
            const auto stuck = state->Stuck.find(TSourceWorkers::TState::Folder(work));
            if (stuck != state->Stuck.end() && --stuck->second.Reads == 0) {
                state->Stuck.erase(stuck);
                state->Wake.notify_all();
            }
        }
        if (state->Stop || slot->GivenUp) {
            // Its probe closes outside the lock.
            lock.unlock();
            result = {};
            lock.lock();
            break;
        }
        if (work.Kind == TSourceWork::Facts && !result.Probe)
            --state->OpenProbes;
        state->Results.push_back(std::move(result));
        state->PostReady();
    }
    state->Slots.remove(slot);
}

// Each thread holds the state: the pool may go before its threads end.
void StartThread(const std::shared_ptr<TSourceWorkers::TState>& state) {
    auto slot = std::make_shared<TSlot>();
    // Both callers hold Lock, so the new thread waits in Work until they have finished changing
    // the state.
    state->Slots.push_back(slot);
    std::thread([state, slot] { Work(state, slot); }).detach();
}

} // namespace

TSourceWorkers::TSourceWorkers(int threads, std::function<void()> ready)
    : State(std::make_shared<TState>()) {
    std::lock_guard lock(State->Lock);
    State->Mailbox = new TThreadMailbox;
    // The state owns Ready: a shared pointer captured here would keep the state alive for good.
    State->Ready = [state = std::weak_ptr<TState>(State), ready = std::move(ready)] {
        if (const auto held = state.lock()) {
            {
                std::lock_guard guard(held->Lock);
                // Cleared before ready runs, so that a Take inside it can post the next call for
                // what it leaves.
                held->Posted = false;
            }
            // Called with the lock free: Take locks the same mutex, which is not recursive.
            ready();
        }
    };
    for (int i = 0; i < std::max(threads, 1); ++i)
        StartThread(State);
}

TSourceWorkers::~TSourceWorkers() {
    TThreadMailbox* mailbox = nullptr;
    // Declared outside the locked block, so that probes nobody took close after the lock is free.
    std::vector<TSourceResult> results;
    {
        std::lock_guard lock(State->Lock);
        State->Stop = true;
        State->Facts.clear();
        State->Pictures.clear();
        results.swap(State->Results);
        mailbox = std::exchange(State->Mailbox, nullptr);
        State->Wake.notify_all();
    }
    // What it had posted is dropped with it.
    delete mailbox;
}

void TSourceWorkers::Submit(TSourceWork work) {
    std::lock_guard lock(State->Lock);
    if (work.Kind == TSourceWork::Picture)
        State->Pictures.push_front(std::move(work));
    else
        State->Facts.push_back(std::move(work));
    State->Wake.notify_one();
}

// The test runs under the lock, so it must not call back into the pool.
void TSourceWorkers::Drop(const std::function<bool(const TSourceWork&)>& which) {
    std::lock_guard lock(State->Lock);
    std::erase_if(State->Facts, which);
    std::erase_if(State->Pictures, which);
}

void TSourceWorkers::DropAll() {
    // Declared before the lock and so destroyed after it: the dropped probes close with the lock
    // free.
    std::vector<TSourceResult> results;
    std::lock_guard lock(State->Lock);
    State->Facts.clear();
    State->Pictures.clear();
    for (const TSourceResult& result : State->Results)
        State->OpenProbes -= result.Probe ? 1 : 0;
    results.swap(State->Results);
}

std::vector<TSourceResult> TSourceWorkers::Take(size_t most) {
    std::vector<TSourceResult> taken;
    std::lock_guard lock(State->Lock);
    const size_t count = std::min(most, State->Results.size());
    taken.assign(std::make_move_iterator(State->Results.begin()),
                 std::make_move_iterator(State->Results.begin() + ptrdiff_t(count)));
    State->Results.erase(State->Results.begin(), State->Results.begin() + ptrdiff_t(count));
    for (const TSourceResult& result : taken)
        State->OpenProbes -= result.Probe ? 1 : 0;
    if (count > 0)
        State->Wake.notify_all();
    // With 150 results and most at 64, 86 stay behind and ready is posted again for them.
    State->PostReady();
    return taken;
}

TSourceWorkers::TGivenUp TSourceWorkers::GiveUp(int64_t ms) {
    TGivenUp given;
    std::lock_guard lock(State->Lock);
    const TClock::time_point now = TClock::now();
    const auto limit = std::chrono::milliseconds(ms);
    std::vector<std::shared_ptr<TSlot>> late;
    for (const std::shared_ptr<TSlot>& slot : State->Slots)
        if (slot->Busy && !slot->GivenUp && now - slot->Since > limit)
            late.push_back(slot);
    for (const std::shared_ptr<TSlot>& slot : late) {
        slot->GivenUp = true;
        // The thread will end without touching this count, so its place is given back now.
        if (slot->Work.Kind == TSourceWork::Facts)
            --State->OpenProbes;
        given.Late.push_back(slot->Work);
        auto [stuck, first] = State->Stuck.try_emplace(TState::Folder(slot->Work));
        ++stuck->second.Reads;
        stuck->second.Since = first ? slot->Since : std::min(stuck->second.Since, slot->Since);
        StartThread(State);
    }
    // A folder still without an answer after twice the time: its waiting files fail untried.
    for (std::deque<TSourceWork>* waiting : {&State->Facts, &State->Pictures})
        std::erase_if(*waiting, [&](TSourceWork& work) {
            // With ms at 10000, a read that hangs is given up by the first call after 10 seconds,
            // and the folder's waiting files by the first call after 20, both counted from the
            // start of the oldest stuck read.
            const auto stuck = State->Stuck.find(TState::Folder(work));
            if (stuck == State->Stuck.end() || now - stuck->second.Since <= 2 * limit)
                return false;
            given.Untried.push_back(std::move(work));
            return true;
        });
    // Late facts have freed places under MostOpenProbes, which waiting threads may now use.
    if (!late.empty())
        State->Wake.notify_all();
    return given;
}

bool TSourceWorkers::Idle() const {
    std::lock_guard lock(State->Lock);
    return State->Facts.empty() && State->Pictures.empty() && State->Results.empty() &&
           std::none_of(State->Slots.begin(), State->Slots.end(),
                        [](const auto& slot) { return slot->Busy && !slot->GivenUp; });
}

int TSourceWorkers::Threads() const {
    std::lock_guard lock(State->Lock);
    // A replaced thread keeps its slot until its read returns; leaving it out keeps the number
    // steady.
    return int(std::count_if(State->Slots.begin(), State->Slots.end(),
                             [](const auto& slot) { return !slot->GivenUp; }));
}

} // namespace tessaly
