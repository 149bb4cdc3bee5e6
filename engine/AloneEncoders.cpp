/*
 * Keeps one table per process of claimed encoder contexts and their owners, under a single mutex.
 * A claim waits until the table holds no other owner's entry and no free is in progress. A release
 * takes its context out of the table but counts it in Freeing until its destructor, so the gate
 * stays shut in between.
 */
#include "engine/AloneEncoders.h"

#include "media/LibAV.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace tessaly {

namespace {

struct THeld {
    std::mutex Lock;
    std::condition_variable Freed;
    std::map<const AVCodecContext*, const void*> Owners;
    int Freeing = 0; // claimed contexts being freed
};

THeld& Held() {
    static THeld held;
    return held;
}

} // namespace

bool RunsAlone(const AVCodec* encoder) {
    return encoder && std::strcmp(encoder->name, "libsvtav1") == 0;
}

bool ClaimAloneEncoder(const void* owner, const AVCodecContext* context,
                       const std::function<bool()>& stopped, const std::function<void()>& waiting) {
    THeld& held = Held();
    std::unique_lock lock(held.Lock);
    auto free = [&] {
        for (const auto& entry : held.Owners)
            if (entry.second != owner)
                return false;
        return held.Freeing == 0;
    };
    // A stop is a flag, not a notification: looked at now and then.
    for (bool told = false; !free(); told = true) {
        if (stopped())
            return false;
        // The lock is dropped for the callback, so the table is tested again before the first
        // wait.
        if (!told && waiting) {
            lock.unlock();
            waiting();
            lock.lock();
            continue;
        }
        held.Freed.wait_for(lock, std::chrono::milliseconds(50));
    }
    held.Owners[context] = owner;
    return true;
}

TAloneEncoderRelease::TAloneEncoderRelease(const AVCodecContext* context) {
    THeld& held = Held();
    std::lock_guard guard(held.Lock);
    Claimed = held.Owners.erase(context) != 0;
    // Raised under the same lock as the erase, so a waiting claim never sees the context gone and
    // Freeing still 0.
    held.Freeing += Claimed;
}

TAloneEncoderRelease::~TAloneEncoderRelease() {
    if (!Claimed)
        return;
    THeld& held = Held();
    {
        std::lock_guard guard(held.Lock);
        --held.Freeing;
    }
    held.Freed.notify_all();
}

} // namespace tessaly
