// The queue kept between sessions: every row with its settings and status, in a JSON file of
// the user's state folder.
#pragma once

#include "app/JobList.h"

#include <QLockFile>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

// The queue file in the user's state folder ($XDG_STATE_HOME/Tessaly/queue.json).
std::string DefaultQueueFileName();
// Where earlier versions kept it: $XDG_CONFIG_HOME/Tessaly/queue.json.
std::string FormerQueueFileName();
// Brings a queue file from where earlier versions kept it to where it lives now: renamed, or
// across file systems copied (whole, under a temporary name) and then removed. Nothing happens
// when there is none, when one is at to already (that one wins, from is left alone) or while a
// window of an earlier version holds from. False, with the reason, when it could not be moved:
// from is kept then.
bool MoveQueueFile(const std::string& from, const std::string& to, std::string& error);

// Writes the rows whole or not at all; false with the reason.
bool SaveQueue(const std::string& fileName, const std::vector<TJob>& jobs, std::string& error);
// No file reads as an empty queue; a damaged one gives false with the reason.
bool LoadQueue(const std::string& fileName, std::vector<TJob>& jobs, std::string& error);

// The rows of the last session made ready for this one: a row converting when it ended (a
// crash or a power loss cut it short) is queued again without its figures. The first of them,
// or -1.
int RequeueCutRows(std::vector<TJob>& jobs);
// Removes the temporary files a crashed run left beside the rows' outputs; how many.
int RemoveRunLeftovers(const std::vector<TJob>& jobs);

// The window's queue file: one window writes it (a lock beside it), always whole; a failure is
// said once until a save works again. The rows are copied on the caller's thread and written
// on the store's own, one save at a time and in order: a save asked for while another is
// written replaces any not yet begun, so an older state never follows a newer one.
class TQueueStore {
public:
    // jobs gives the rows to write; tell says a problem: a line for the log and, unless empty,
    // the text of a message box, always on the thread that made the store. An empty file name
    // keeps nothing.
    TQueueStore(std::string file, std::function<const std::vector<TJob>&()> jobs,
                std::function<void(const QString& line, const QString& box)> tell);
    // Waits for the writes asked for; what they would say is not told any more.
    ~TQueueStore();

    // The rows of the last session; false (after saying why) when there are none to read.
    bool Load(std::vector<TJob>& jobs);
    // The rows as they are now, written soon after on the store's thread.
    void SaveNow();
    // During a run: now, or later when a large queue was written a moment ago.
    void SaveSoon();
    // A save SaveSoon put off, made now.
    void SavePending();
    // Returns once every save asked for is on disk or has failed and been said: the window's
    // end waits here, so that the program never leaves before its last save.
    void WaitForWrites();
    // Saves asked for while held are made once, when the last hold ends.
    struct THold {
        explicit THold(TQueueStore& store);
        ~THold();
        TQueueStore& Store;
    };
    // From now on failures are not said: the window is going.
    void StopTelling() { Telling = false; }
    const std::string& File() const { return FileName; }
    // For tests, set before the first save: runs on the store's thread before each write,
    // with the rows it writes.
    std::function<void(const std::vector<TJob>& jobs)> BeforeWrite;

private:
    struct TWriter;

    bool Owned();
    // What the writes ended with, said here.
    void TakeResults();

    std::string FileName;
    std::function<const std::vector<TJob>&()> Jobs;
    std::function<void(const QString& line, const QString& box)> Tell;
    std::unique_ptr<QLockFile> Lock; // taken at the first use of the file
    bool Failed = false;
    bool Telling = true;
    int Held = 0;
    bool Due = false;
    std::unique_ptr<QTimer> Later;
    // Made with the first save; its thread is joined when the store goes.
    std::unique_ptr<TWriter> Writer;
};

} // namespace tessaly
