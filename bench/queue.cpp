// Times the window's job list with a large queue, for the benchmarks:
//   tessaly-queue-bench [ROWS [CLIP SETTINGS [ADDED]]]   (default 10000 rows, 1000 added;
//   QT_QPA_PLATFORM=offscreen without a display)
// Times writing a queue file of ROWS rows, each its own source, reading it, a save of the
// window's queue store (the window's thread's part and the whole), putting its rows in the list
// (shown in a tree view, as the window does), giving each source its picture and removing every
// other row at once. With a short CLIP and a settings file of presets, also the window itself:
// a restored queue of ROWS rows, each a link to CLIP (how long the window takes to open, the
// pictures of the rows shown, peak memory before and after paging through the list, how long
// removing a row holds the window's thread), and ADDED links to CLIP handed to the window at
// once (when all rows show, when all are read, and the longest the event loop went unanswered,
// in wall time).
#include "app/JobList.h"
#include "app/QueueFile.h"
#include "app/frm_Main.h"
#include "media/Thumbnail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

long PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Runs the event loop until done, at most limit seconds; false when the time ran out.
bool WaitFor(const std::function<bool()>& done, double limit = 600) {
    const TClock::time_point start = TClock::now();
    while (!done()) {
        if (Seconds(start) > limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The longest the event loop went without answering a timer of 5 ms, in ms.
class TLoopWatch {
public:
    TLoopWatch() {
        Tick.setInterval(5);
        QObject::connect(&Tick, &QTimer::timeout,
                         [this] { Longest = std::max(Longest, Since.restart() - 5); });
        Since.start();
        Tick.start();
    }
    qint64 Longest = 0;

private:
    QTimer Tick;
    QElapsedTimer Since;
};

tessaly::TMainPlatform BenchPlatform(const std::string& outFolder) {
    tessaly::TMainPlatform platform;
    platform.ShowMessage = [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    platform.OpenFile = [](const QString&, const QString&, QStringList&) { return false; };
    // Applied to every file of an Add.
    platform.ChooseOutputFormat = [outFolder](tessaly::TAVProbe& probe, tessaly::TInputOptions& in,
                                              tessaly::TOutputOptions& out,
                                              tessaly::TFormatChoice& choice) {
        choice.Repeat = [outFolder](const tessaly::TAVProbe& source, tessaly::TInputOptions& i,
                                    tessaly::TOutputOptions& o) {
            i.FileName = source.FileName();
            o.FileName =
                outFolder + "/" + std::filesystem::path(i.FileName).stem().string() + ".mkv";
            o.VideoCodec = o.AudioCodec = "copy";
        };
        choice.Repeat(probe, in, out);
        return true;
    };
    platform.Confirm = [](const QString&) { return true; };
    return platform;
}

// count links to clip in folder, named clipN.mp4.
std::vector<std::string> Links(const std::string& clip, const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder + "/clip" + std::to_string(i) + ".mp4");
        std::filesystem::create_hard_link(clip, files.back());
    }
    return files;
}

int WindowFigures(int rows, const std::string& clip, const std::string& settings, int added) {
    QTemporaryDir folder;
    const std::string work = folder.path().toStdString();
    tessaly::UseThumbnailCache({work + "/cache"});
    const std::string queue = work + "/queue.json";
    {
        std::vector<tessaly::TJob> jobs;
        for (const std::string& file : Links(clip, work + "/restored", rows)) {
            tessaly::TJob job;
            job.In.FileName = file;
            job.Out.FileName = file + ".mkv";
            job.DurationMs = 1000;
            jobs.push_back(std::move(job));
        }
        std::string error;
        if (!tessaly::SaveQueue(queue, jobs, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const long before = PeakMiB();
    {
        TClock::time_point start = TClock::now();
        tessaly::TfrmMain window(BenchPlatform(work + "/out"), settings, "", queue);
        window.show();
        QApplication::processEvents();
        const double opened = Seconds(start);
        auto* list = window.findChild<QTreeView*>("vt");
        tessaly::TJobListModel& model = window.Logic().Model();
        if (model.Count() != rows) {
            std::fprintf(stderr, "the queue was not restored\n");
            return 1;
        }
        // The rows on screen, top to bottom.
        auto shownPictured = [&] {
            for (int y = 1; y < list->viewport()->height(); y += 8) {
                const int row = list->indexAt(QPoint(1, y)).row();
                if (row >= 0 && !model.PictureMade(row))
                    return false;
            }
            return true;
        };
        if (!WaitFor(shownPictured))
            return 1;
        const double pictured = Seconds(start);
        const long restored = PeakMiB();
        // Page by page through the first rows, each page's pictures made before the next.
        const int paged = std::min(rows, 2000);
        start = TClock::now();
        // A queue that fits on one screen, or the list's end, stops the paging.
        while (list->indexAt(QPoint(1, 1)).row() + 1 < paged &&
               list->verticalScrollBar()->value() < list->verticalScrollBar()->maximum()) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() +
                                                list->verticalScrollBar()->pageStep());
            if (!WaitFor(shownPictured))
                return 1;
        }
        const double paging = Seconds(start);
        // A Remove ends with a save of the rows left.
        start = TClock::now();
        window.Logic().Remove(0);
        const double removing = Seconds(start);
        std::printf("window, restored queue of %d rows: open %.3f s, shown rows pictured %.3f s, "
                    "peak %ld MiB (%ld before); %d rows paged through in %.1f s: peak %ld MiB, "
                    "%zu pictures in memory; a row removed in %.1f ms\n",
                    rows, opened, pictured, restored, before, paged, paging, PeakMiB(),
                    model.PicturesInMemory(), removing * 1000);
    }
    {
        std::filesystem::remove(queue);
        tessaly::TfrmMain window(BenchPlatform(work + "/out"), settings, "", queue);
        window.show();
        QApplication::processEvents();
        QStringList files;
        for (const std::string& file : Links(clip, work + "/added", added))
            files << QString::fromStdString(file);
        tessaly::TJobListModel& model = window.Logic().Model();
        TLoopWatch watch;
        const TClock::time_point start = TClock::now();
        window.AddFilesLater(files);
        if (!WaitFor([&] { return model.Count() == added; }))
            return 1;
        const double shown = Seconds(start);
        auto read = [&] {
            const auto& jobs = model.AllJobs();
            return std::none_of(jobs.begin(), jobs.end(),
                                [](const tessaly::TJob& job) { return job.AwaitingFacts; });
        };
        if (!WaitFor(read))
            return 1;
        std::printf("window, %d files added at once: all rows shown %.0f ms, all read %.0f ms, "
                    "longest the event loop waited %lld ms (%d reading threads)\n",
                    added, shown * 1000, Seconds(start) * 1000, watch.Longest,
                    window.Logic().ReaderThreads());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (rows <= 0) {
        std::fprintf(stderr, "Usage: tessaly-queue-bench [ROWS [CLIP SETTINGS [ADDED]]]\n");
        return 2;
    }
    QTemporaryDir folder;
    const std::string queue = QDir(folder.path()).filePath("queue.json").toStdString();
    double written = 0;
    {
        std::vector<tessaly::TJob> jobs(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            tessaly::TJob& job = jobs[static_cast<size_t>(i)];
            job.In.FileName = "/media/videos/clip" + std::to_string(i) + ".mp4";
            job.Out.FileName = "/media/videos/clip" + std::to_string(i) + "_(new).avi";
        }
        std::string error;
        const TClock::time_point start = TClock::now();
        if (!tessaly::SaveQueue(queue, jobs, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        written = Seconds(start);
    }

    TClock::time_point start = TClock::now();
    std::vector<tessaly::TJob> jobs;
    std::string error;
    if (!tessaly::LoadQueue(queue, jobs, error) || int(jobs.size()) != rows) {
        std::fprintf(stderr, "the queue was not read back: %s\n", error.c_str());
        return 1;
    }
    const double read = Seconds(start);

    // A save of the window's queue store: how long it holds the window's thread (the rows'
    // copy), and until its own thread has written them. The first save takes the lock.
    double held = 0, stored = 0;
    {
        tessaly::TQueueStore store(
            QDir(folder.path()).filePath("store/queue.json").toStdString(),
            [&jobs]() -> const std::vector<tessaly::TJob>& { return jobs; },
            [](const QString& line, const QString&) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
            });
        store.SaveNow();
        store.WaitForWrites();
        start = TClock::now();
        store.SaveNow();
        held = Seconds(start);
        store.WaitForWrites();
        stored = Seconds(start);
    }

    tessaly::TJobListModel model;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(900, 540);
    view.show();
    start = TClock::now();
    std::vector<std::string> files;
    for (const tessaly::TJob& job : jobs)
        files.push_back(job.In.FileName);
    // At once, as the window restores them.
    model.AppendRows(std::move(jobs));
    QApplication::processEvents();
    const double listed = Seconds(start);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    start = TClock::now();
    for (const std::string& file : files) {
        model.PictureOnItsWay(file);
        model.SetPicture(file, picture);
    }
    QApplication::processEvents();
    const double pictured = Seconds(start);

    // Every other row selected and removed at once, from the bottom up as the window does.
    std::vector<int> every;
    for (int row = rows - 1 - (rows - 1) % 2; row >= 0; row -= 2)
        every.push_back(row);
    start = TClock::now();
    model.RemoveRows(every);
    QApplication::processEvents();
    const double removed = Seconds(start);

    std::printf("queue of %d rows: written %.3f s, read %.3f s, listed %.3f s, pictured %.3f s, "
                "half removed %.3f s; a save of the window's store holds its thread %.1f ms and "
                "is written after %.3f s\n",
                rows, written, read, listed, pictured, removed, held * 1000, stored);
    if (argc > 3)
        return WindowFigures(rows, argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 1000);
    return 0;
}
