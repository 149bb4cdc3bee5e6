// Times the window's job list with a large queue, for the benchmarks:
//   tessaly-queue-bench [ROWS]   (default 10000; QT_QPA_PLATFORM=offscreen without a display)
// Times writing a queue file of ROWS rows, each its own source, reading it, putting its rows in
// the list (shown in a tree view, as the window does), giving each source its picture and
// removing every other row at once.
#include "app/JobList.h"
#include "app/QueueFile.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (rows <= 0) {
        std::fprintf(stderr, "Usage: tessaly-queue-bench [ROWS]\n");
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

    tessaly::TJobListModel model;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(900, 540);
    view.show();
    start = TClock::now();
    std::vector<std::string> files;
    for (tessaly::TJob& job : jobs) {
        files.push_back(job.In.FileName);
        model.Append(std::move(job));
    }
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
                "half removed %.3f s\n",
                rows, written, read, listed, pictured, removed);
    return 0;
}
