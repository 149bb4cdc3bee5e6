// The job list: one TJob per row, owned by the model that shows it. A row's conversion task in
// the engine is found through its job, never by the row's number.
#pragma once

#include "engine/EngineComponent.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <list>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaly {

// One job-list row's texts, in column order.
struct TAvcRec {
    QString InputFile, TotalTime, FileSize, OutputFile, Progress, CurrentTime, OutputSize;
};

// H:MM:SS; empty for zero or less.
QString FormatDuration(int seconds);
// B, KB, MB or GB with two decimals in the default locale's separators.
QString FormatFileSize(int64_t bytes);

// DoneWithWarnings: converted, but not all of the source (it ends early, or is damaged).
enum class TJobStatus {
    Queued,
    Converting,
    Done,
    Failed,
    Stopped,
    Skipped,
    DoneWithWarnings,
    Paused // converting, held by Pause
};
// The status as the list shows it, in the desktop's language; the source is the English text.
const char* JobStatusSource(TJobStatus status);
QString JobStatusText(TJobStatus status);
// Why a row ended as it did, as shown: the window's own reasons are kept in English and shown
// in the desktop's language; the engine's stay as they are.
QString ReasonText(const QString& reason);
// Failed, stopped or skipped: what Retry queues again.
bool NeedsRetry(TJobStatus status);
// How a task's end leaves its row: started tells a stopped row from a skipped one, warned a
// whole conversion from one that is not all of its source.
TJobStatus EndStatus(bool finished, bool failed, bool started, bool warned = false);

// A row's values; the list's texts are made of them (TJobListModel::Texts).
struct TJob {
    TInputOptions In;
    TOutputOptions Out;
    int64_t DurationMs = -1; // -1: unknown
    // The source's bytes as the probe gave them; none for a row of a queue file without them.
    std::optional<int64_t> SourceSize;
    // The figures of the row's run so far, none before its first report: percent done, the
    // output's time and bytes.
    std::optional<int> Percent;
    int CurrentMs = 0;
    std::optional<int64_t> OutputSize;
    // The share of this run done, 0..1.
    double Done = 0;
    // Queued when this run started: only such rows count in the overall progress (rows
    // restored done, or left as they were, are not this run's work). Not kept in the queue.
    bool InRun = false;
    TJobStatus Status = TJobStatus::Queued;
    // Why it failed or was stopped.
    QString Reason;
    // The engine's lines about this job.
    QStringList Log;
    // The component's task index while the job has a task, else -1.
    int Task = -1;
    // The task ended without an error.
    bool EndedWithoutError = false;
    // Names the row for the work done for it off the window's thread; given by the list.
    uint64_t Key = 0;
    // Added, its source not yet read: no output, duration or picture yet, and not kept in the
    // queue file.
    bool AwaitingFacts = false;

    // The output's folder with its trailing '/'.
    std::string OutputFolder() const;
    // Before the row's run reports.
    void ClearFigures();
};

class TJobListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn {
        colInputFile,
        colTotalTime,
        colFileSize,
        colOutputFile,
        colProgress,
        colCurrentTime,
        colOutputSize,
        // Beyond the seven texts of a row: its status, the reason on hover.
        colStatus,
        colCount
    };
    static const std::array<const char*, colCount> Captions;
    // What each column holds: the header's hint, and what a screen reader says of it.
    static const std::array<const char*, colCount> Descriptions;
    // The widest text a column of values usually shows (empty for the names): what its width
    // is made for.
    static QString WidestText(int column);
    // The progress column's percent as a number, none before the row's first report.
    static constexpr int ProgressRole = Qt::UserRole + 1;
    static const std::array<Qt::Alignment, colCount> Alignments;

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int Count() const { return int(Jobs.size()); }
    const TJob& Job(int row) const { return Jobs.at(size_t(row)); }
    const std::vector<TJob>& AllJobs() const { return Jobs; }
    TAvcRec Row(int row) const { return Texts(Job(row)); }
    // What the text columns show of a job; the text of another column is empty.
    static QString Text(const TJob& job, int column);
    static TAvcRec Texts(const TJob& job);
    // What a screen reader says of a cell: its text, or what an empty one means.
    static QString AccessibleText(const TJob& job, int column);
    // The field of a text column 0..6; other columns leave text as it was.
    static void GetText(const TAvcRec& rec, int column, QString& text);

    void Append(TJob job);
    // Many rows at once: the view hears of them once.
    void AppendRows(std::vector<TJob> jobs);
    // The row of a key, or -1.
    int RowOfKey(uint64_t key) const;
    bool HasFile(const std::string& file) const;
    // Changes a row's job and repaints the row.
    template <typename F> void Change(int row, F&& change) {
        TJob& job = Jobs.at(size_t(row));
        const int task = job.Task;
        const std::string file = job.In.FileName;
        change(job);
        Reindex(row, task, file);
        RowChanged(row);
    }
    void Remove(int row);
    // Rows in descending order, none twice.
    void RemoveRows(const std::vector<int>& descending);
    void Move(int from, int to);
    void Clear();

    int CountWithStatus(TJobStatus status) const;
    // Rows of one status given another (Converting and Paused, as the run is held or goes on).
    void ChangeStatuses(TJobStatus from, TJobStatus to);
    // Queues again the rows that did not convert, or all.
    void Requeue(bool all);
    // The row whose job has this task, or -1.
    int RowOfTask(int task) const;
    // The component deleted a task and renumbered the later ones.
    void TaskDeleted(int task);
    // As TaskDeleted for each of these indexes at once (the indexes before any went).
    void TasksDeleted(std::vector<int> tasks);
    // The component deleted every task.
    void TasksDeleted();

    // Each source's small picture beside its name, by file, kept in memory only for the rows
    // shown and a few more (the disk cache keeps the rest). Every row shows a PictureBox-sized
    // image, blank without a picture, so that rows and names line up.
    static constexpr QSize PictureBox{56, 32};
    static constexpr size_t PicturesKept = 256;
    // Told of a shown row whose picture is not in memory: its file.
    std::function<void(const std::string& file)> PictureWanted;
    // Asked for already, made or still on its way.
    bool PictureAsked(const std::string& file) const { return Pictures.count(file) != 0; }
    void PictureOnItsWay(const std::string& file);
    // A null picture: the file has none. Repaints the file's rows.
    void SetPicture(const std::string& file, const QImage& picture);
    // Forgets a picture on its way that will not come, or all of them.
    void PictureDropped(const std::string& file);
    void PicturesDropped();
    // Of the row's file; null when it has none, or not yet.
    QImage Picture(int row) const;
    bool PictureMade(int row) const;
    // The shown rows ask again for the pictures they lack.
    void AskPicturesAgain();
    size_t PicturesInMemory() const { return Pictures.size(); }

private:
    void RowChanged(int row);
    // Keeps the indexes below up to date after the row's task or file changed from these.
    void Reindex(int row, int task, const std::string& file);
    // Makes the indexes afresh when rows moved or went since.
    void RefreshIndexes() const;
    std::vector<TJob> Jobs;
    // The rows of each source file and the row of each task, so that a picture or an engine
    // event finds its rows without a scan of the list. Rows that move or go make them stale,
    // made afresh at their next use.
    mutable std::unordered_map<std::string, std::vector<int>> RowsOfFile;
    mutable std::unordered_map<int, int> RowsOfTask;
    mutable std::unordered_map<uint64_t, int> RowsOfKey;
    mutable bool Stale = false;
    uint64_t LastKey = 0;
    struct TPicture {
        QImage Image;
        bool Made = false;
        std::list<std::string>::iterator Use;
    };
    // A picture keeps its place in Uses, the most recently shown first; the last goes first.
    std::unordered_map<std::string, TPicture> Pictures;
    mutable std::list<std::string> Uses;
    void Touch(const TPicture& picture) const;
    void KeepPicturesBounded();
};

} // namespace tessaly
