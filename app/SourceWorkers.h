// The window's one pool of threads that read sources in the background: a row's facts (the
// probe) and the pictures of the rows on screen. Results reach the window's thread in batches,
// through our own lock and the pool's mailbox.
#pragma once

#include "media/AVProbe.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

struct TSourceWork {
    enum TKind { Facts, Picture };
    TKind Kind = Facts;
    // The row's, for its facts.
    uint64_t Key = 0;
    std::string File;
    // A picture's box in pixels, and the screen's scale it is drawn at.
    QSize Pixels;
    double Scale = 1;
    // Runs on the worker before a source is opened for its facts.
    std::function<void(const std::string& file)> BeforeOpen;
};

struct TSourceResult {
    TSourceWork Work;
    // Facts: the loaded probe, or why the file did not load.
    std::shared_ptr<TAVProbe> Probe;
    std::string Failure;
    // A picture: null when the source has none.
    QImage Picture;
};

class TSourceWorkers {
public:
    // A fixed number of threads; ready runs on the constructing thread whenever results wait
    // to be taken.
    TSourceWorkers(int threads, std::function<void()> ready);
    // Drops what waits; work already running ends on its thread and is not heard of.
    ~TSourceWorkers();
    TSourceWorkers(const TSourceWorkers&) = delete;
    TSourceWorkers& operator=(const TSourceWorkers&) = delete;

    // Facts go in the order asked, pictures newest first (the rows just shown) and before facts.
    void Submit(TSourceWork work);
    // Drops the waiting work the test picks; work already running goes on.
    void Drop(const std::function<bool(const TSourceWork&)>& which);
    void DropAll();
    // At most most results, oldest first; ready runs again while some are left.
    std::vector<TSourceResult> Take(size_t most);
    // The work running for longer than ms: given up, its thread left to end it unheard and
    // another started in its place. The other files of its folder wait until it returns, and
    // are given up untried once it has run twice as long: a dead share would otherwise leave
    // a stuck thread behind for every file.
    struct TGivenUp {
        std::vector<TSourceWork> Late, Untried;
    };
    TGivenUp GiveUp(int64_t ms);
    // Nothing waits, runs or is left to take.
    bool Idle() const;
    int Threads() const;

    // Shared with the threads, which may outlive the pool.
    struct TState;

private:
    std::shared_ptr<TState> State;
};

} // namespace tessaly
