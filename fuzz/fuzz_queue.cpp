// The window's queue.json over any bytes: a file that loads saves a queue that loads again into
// the same rows, written the same.
#include "fuzz/FuzzSupport.h"

#include "app/QueueFile.h"

#include <QByteArray>
#include <QFile>

namespace {

// Reads the raw bytes: without QIODevice::Text no line ending is translated, so the final
// comparison is exact.
QByteArray Contents(const std::string& file) {
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly))
        tessaly::fuzz::Fail("cannot read back " + file);
    return in.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaly;
    const std::string folder = fuzz::FreshFolder("-queue");
    const std::string file = folder + "/queue.json", first = folder + "/first.json",
                      second = folder + "/second.json";
    fuzz::WriteFile(file, data, size);

    std::vector<TJob> jobs;
    std::string error;
    if (!LoadQueue(file, jobs, error)) {
        // Refusing arbitrary bytes is a good outcome, but it has to come with a reason in error.
        fuzz::Check(!error.empty(), "a queue that does not load says nothing");
        return 0;
    }
    fuzz::Check(SaveQueue(first, jobs, error), "saving a loaded queue failed: " + error);
    std::vector<TJob> again;
    fuzz::Check(LoadQueue(first, again, error), "a saved queue does not load: " + error);
    // Compares the number of rows alone; differences within a row are left to the byte comparison
    // of the two saved files.
    fuzz::Check(again.size() == jobs.size(), "a saved queue loads other rows");
    fuzz::Check(SaveQueue(second, again, error), "saving a queue again failed: " + error);
    // The first file was written from the parsed input and the second from the reloaded rows, so a
    // field lost or altered by a save and load shows up here.
    fuzz::Check(Contents(first) == Contents(second), "a saved queue changes when loaded");
    return 0;
}
