#include "engine/LogRouting.h"

#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tessaly {

namespace {

// One thread's unfinished line.
struct TLogItem {
    std::thread::id ThreadID; // default id: a free head
    std::string Pending;
    std::unique_ptr<TLogItem> Next;
};

// An embedded head and a chain; the head serves the first thread that logs.
class TLogList {
public:
    TLogItem& ItemFor(std::thread::id thread) {
        if (Head.ThreadID == std::thread::id() || Head.ThreadID == thread) {
            Head.ThreadID = thread;
            return Head;
        }
        for (TLogItem* item = Head.Next.get(); item; item = item->Next.get())
            if (item->ThreadID == thread)
                return *item;
        auto item = std::make_unique<TLogItem>();
        item->ThreadID = thread;
        item->Next = std::move(Head.Next);
        Head.Next = std::move(item);
        return *Head.Next;
    }

    void Clear() {
        Head.ThreadID = std::thread::id();
        Head.Pending.clear();
        // Unlinked one by one, so a long chain cannot recurse deeply on destruction.
        while (Head.Next)
            Head.Next = std::move(Head.Next->Next);
    }

    ~TLogList() { Clear(); }

private:
    TLogItem Head;
};

struct TRouting {
    // Re-entrant: a log handler that logs again on its own thread must not deadlock.
    std::recursive_mutex Lock;
    std::vector<TLogTarget*> Targets;
    TLogList Items;
};

// Never destroyed: library threads may still log while the process exits.
TRouting& Routing() {
    static TRouting* routing = new TRouting;
    return *routing;
}

std::atomic<int> Threshold{1};

std::string Prefix(void* context) {
    if (!context)
        return {};
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    if (!avClass)
        return {};
    const char* name = avClass->item_name ? avClass->item_name(context) : avClass->class_name;
    return FormatText("[%s @ %08" PRIXPTR "]", name ? name : "",
                      reinterpret_cast<uintptr_t>(avClass));
}

// Delivery happens on the thread that logged: each thread keeps its own last error.
thread_local std::string LastError;

void Deliver(TRouting& routing, std::thread::id thread, int level, const std::string& line) {
    if (level == 0)
        LastError = line;
    for (TLogTarget* target : routing.Targets)
        target->RouteLibraryLine(thread, level, line);
}

} // namespace

TLogLevel ToLogLevel(int engineLevel) {
    if (engineLevel < 0)
        return llQuiet;
    if (engineLevel >= 3)
        return llAll;
    return static_cast<TLogLevel>(engineLevel + 1);
}

int LibraryToEngineLevel(int libraryLevel) {
    if (libraryLevel <= AV_LOG_QUIET)
        return -1;
    if (libraryLevel <= AV_LOG_WARNING)
        return 0;
    if (libraryLevel <= AV_LOG_INFO)
        return 1;
    if (libraryLevel <= AV_LOG_DEBUG)
        return 2;
    return 3;
}

int EngineToLibraryLevel(int engineLevel) {
    static const int Levels[] = {AV_LOG_QUIET, AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_DEBUG,
                                 AV_LOG_TRACE};
    return Levels[std::clamp(engineLevel, -1, 3) + 1];
}

void AddLogTarget(TLogTarget* target) {
    TRouting& routing = Routing();
    std::lock_guard guard(routing.Lock);
    routing.Targets.push_back(target);
}

void RemoveLogTarget(TLogTarget* target) {
    TRouting& routing = Routing();
    std::lock_guard guard(routing.Lock);
    std::erase(routing.Targets, target);
}

std::string TakeLastLibraryError() {
    return std::exchange(LastError, std::string());
}

void InstallLogCallback() {
    av::av_log_set_callback(LibraryLogCallback);
}

int RoutingThreshold() {
    return Threshold.load();
}

void SetRoutingThreshold(int engineLevel) {
    Threshold.store(engineLevel);
}

void SetLibraryLogLevel(int engineLevel) {
    av::av_log_set_level(EngineToLibraryLevel(engineLevel));
    SetRoutingThreshold(LibraryToEngineLevel(av::av_log_get_level()));
}

void ClearLogList() {
    TRouting& routing = Routing();
    std::lock_guard guard(routing.Lock);
    routing.Items.Clear();
}

void LibraryLogCallback(void* context, int level, const char* format, va_list args) {
    int engineLevel = LibraryToEngineLevel(level);
    if (engineLevel > Threshold.load() || !format)
        return;
    const std::thread::id thread = std::this_thread::get_id();
    TRouting& routing = Routing();
    std::lock_guard guard(routing.Lock);
    TLogItem& item = routing.Items.ItemFor(thread);

    std::string text = item.Pending.empty() ? Prefix(context) : std::move(item.Pending);
    item.Pending.clear();
    text += FormatTextV(format, args);

    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        Deliver(routing, thread, engineLevel, text.substr(start, end - start));
    text.erase(0, start);
    // A thread that never ends its line must not grow without bound.
    if (text.size() >= LogLineLimit)
        Deliver(routing, thread, engineLevel, std::exchange(text, std::string()));
    // The item may have been replaced by a re-entrant message; look it up again.
    routing.Items.ItemFor(thread).Pending = std::move(text);
}

} // namespace tessaly
