/*
 * Holds the list of conversion jobs as a flat Qt table and turns each job into cell texts,
 * tooltips and screen reader texts. Jobs is the truth; the indexes by file, task and key are
 * derived from it, kept in step on appending and otherwise marked Stale and rebuilt at the next
 * lookup. Pictures live apart, keyed by file name and limited in number: data asks for a missing
 * one through PictureWanted, and SetPicture stores it and repaints the file's rows. Changes to the
 * number or order of rows stand between Qt's begin and end calls, which views rely on.
 */
#include "app/JobList.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <filesystem>

namespace tessaly {

// Zero and negative values give an empty text, which cells show as unknown or not started. 3725
// gives "1:02:05"; hours are not wrapped into days.
QString FormatDuration(int seconds) {
    if (seconds <= 0)
        return {};
    return QString::asprintf("%d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// The units go from largest to smallest and the first that fits is taken: 1536 gives 1.50 KB with
// the locale's decimal sign, while 1023 fits none and gives "1023B".
QString FormatFileSize(int64_t bytes) {
    struct TUnit {
        int64_t Size;
        const char* Name;
    };
    static const TUnit units[] = {{1073741824, " GB"}, {1048576, " MB"}, {1024, " KB"}};
    for (const TUnit& unit : units)
        if (bytes >= unit.Size)
            return QLocale().toString(double(bytes) / double(unit.Size), 'f', 2) + unit.Name;
    return QString::number(bytes) + "B";
}

// Gives the untranslated text, marked for the translation tools; JobStatusText translates it when
// shown, so a change of language needs no change to the jobs.
const char* JobStatusSource(TJobStatus status) {
    switch (status) {
    case TJobStatus::Queued:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Queued");
    case TJobStatus::Converting:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Converting");
    case TJobStatus::Done:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Done");
    case TJobStatus::Failed:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Failed");
    case TJobStatus::Stopped:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Stopped");
    case TJobStatus::Skipped:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Skipped");
    case TJobStatus::DoneWithWarnings:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Done with warnings");
    case TJobStatus::Paused:
        return QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Paused");
    }
    return "";
}

// The reason is kept in the source language and looked up when shown; one without a translation
// comes back unchanged.
QString ReasonText(const QString& reason) {
    return QCoreApplication::translate("tessaly::TJobListModel", reason.toUtf8().constData());
}

QString JobStatusText(TJobStatus status) {
    return QCoreApplication::translate("tessaly::TJobListModel", JobStatusSource(status));
}

bool NeedsRetry(TJobStatus status) {
    return status == TJobStatus::Failed || status == TJobStatus::Stopped ||
           status == TJobStatus::Skipped;
}

// The order of the tests decides: a failure wins even when finished is also true, and warned
// matters only for a finished job. A job that neither failed nor finished is Stopped if it had
// started, otherwise Skipped.
TJobStatus EndStatus(bool finished, bool failed, bool started, bool warned) {
    if (failed)
        return TJobStatus::Failed;
    if (finished)
        return warned ? TJobStatus::DoneWithWarnings : TJobStatus::Done;
    return started ? TJobStatus::Stopped : TJobStatus::Skipped;
}

// Percent and OutputSize become empty, not zero, so their cells go blank where a zero would show
// "0%" or "0B".
void TJob::ClearFigures() {
    Percent.reset();
    CurrentMs = 0;
    OutputSize.reset();
}

// The result ends in exactly one slash: "/a/b.mkv" gives "/a/", and for "/b.mkv" the parent "/" is
// kept without doubling it.
std::string TJob::OutputFolder() const {
    std::string folder = std::filesystem::path(Out.FileName).parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The two sizes say whose they are: one header name per column.
const std::array<const char*, TJobListModel::colCount> TJobListModel::Captions = {
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Input File"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Total Time"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Source Size"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Output File"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Progress"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Current Time"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Output Size"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "Status")};
// Entry n belongs to column n, as in Captions and Alignments, so a new column needs its place in
// all three. The size is fixed by colCount: an entry forgotten at the end would compile and be a
// null pointer.
const std::array<const char*, TJobListModel::colCount> TJobListModel::Descriptions = {
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "The file to convert"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "How long the source plays"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "The size of the source file"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "The name the converted file gets"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "How much of the file is converted"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "How much of the source's time is converted"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel", "The size of the converted file so far"),
    QT_TRANSLATE_NOOP("tessaly::TJobListModel",
                      "Queued, converting, done, failed, stopped or skipped")};
// Only the horizontal part; data and headerData add the vertical centring.
const std::array<Qt::Alignment, TJobListModel::colCount> TJobListModel::Alignments = {
    Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft,
    Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft};

QString TJobListModel::WidestText(int column) {
    // The longest a cell's text usually gets; longer texts are cut short, whole on hover.
    switch (column) {
    case colTotalTime:
    case colCurrentTime:
        // 35999 seconds, which gives "9:59:59".
        return FormatDuration(10 * 3600 - 1);
    case colFileSize:
    case colOutputSize:
        // Just below 1000 MB, which gives six characters of digits and sign before the unit.
        return FormatFileSize(int64_t(999.99 * 1048576));
    case colProgress:
        return "100%";
    case colStatus:
        return JobStatusText(TJobStatus::Converting);
    default:
        return {};
    }
}

int TJobListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gets 0; otherwise a view could take the
    // list for a tree.
    return parent.isValid() ? 0 : Count();
}

int TJobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QString TJobListModel::Text(const TJob& job, int column) {
    const auto name = [](const std::string& file) {
        return QString::fromStdString(std::filesystem::path(file).filename().string());
    };
    const auto size = [](const std::optional<int64_t>& bytes) {
        return bytes ? FormatFileSize(*bytes) : QString();
    };
    switch (column) {
    case colInputFile:
        return name(job.In.FileName);
    case colTotalTime:
        // Unknown or negative durations become 0 and so an empty cell. The limit is applied to the
        // 64-bit value before it is narrowed to int. Parts of a second are dropped: 1999 ms gives
        // "0:00:01".
        return FormatDuration(
            int(std::min<int64_t>(job.DurationMs > 0 ? job.DurationMs / 1000 : 0, INT_MAX)));
    case colFileSize:
        return size(job.SourceSize);
    case colOutputFile:
        return name(job.Out.FileName);
    case colProgress:
        // No figure gives an empty cell, while a job at zero shows "0%".
        return job.Percent ? QString::number(*job.Percent) + "%" : QString();
    case colCurrentTime:
        // Stays empty through the first 999 ms, since the division gives 0.
        return FormatDuration(job.CurrentMs / 1000);
    case colOutputSize:
        return size(job.OutputSize);
    default:
        return {};
    }
}

// The values are matched to TAvcRec's members by position, so both orders must change together.
TAvcRec TJobListModel::Texts(const TJob& job) {
    return {Text(job, colInputFile),  Text(job, colTotalTime), Text(job, colFileSize),
            Text(job, colOutputFile), Text(job, colProgress),  Text(job, colCurrentTime),
            Text(job, colOutputSize)};
}

void TJobListModel::GetText(const TAvcRec& rec, int column, QString& text) {
    // The array has colStatus entries, one for each column before the status, so the status column
    // has to stay behind these seven.
    const QString* fields[colStatus] = {&rec.InputFile,  &rec.TotalTime, &rec.FileSize,
                                        &rec.OutputFile, &rec.Progress,  &rec.CurrentTime,
                                        &rec.OutputSize};
    // For the status or a column out of range, text keeps what the caller had in it.
    if (column >= 0 && column < colStatus)
        text = *fields[column];
}

// The roles are tested in an order that matters: the path and reason tooltips come first, and a
// tooltip not answered by them falls through to the cell's whole text at the end.
QVariant TJobListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count() || index.column() >= colCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Alignments[size_t(index.column())] | Qt::AlignVCenter);
    const TJob& job = Job(index.row());
    if (role == Qt::DecorationRole && index.column() == colInputFile) {
        // Reading the picture also marks it as recently used, so pictures on show are the last to
        // be dropped.
        const QImage picture = Picture(index.row());
        if (!picture.isNull())
            return picture;
        // Asked for only when its row is shown.
        if (PictureWanted && !PictureAsked(job.In.FileName))
            PictureWanted(job.In.FileName);
        // Made once and shared by the rows without a picture; it has the box's size, so the cell
        // does not change size when the real one arrives.
        static const QImage blank = [] {
            QImage image(PictureBox, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    const int column = index.column();
    const QString reason = job.Reason.isEmpty()
                               ? QString()
                               : JobStatusText(job.Status) + ": " + ReasonText(job.Reason);
    if (role == Qt::ToolTipRole && (column == colInputFile || column == colOutputFile)) {
        // The name is cut short in the middle: its whole path on hover.
        const QString path =
            QString::fromStdString(column == colInputFile ? job.In.FileName : job.Out.FileName);
        return reason.isEmpty() ? path : path + "\n" + reason;
    }
    if (role == Qt::ToolTipRole && !reason.isEmpty())
        return reason;
    if (role == Qt::AccessibleTextRole)
        return AccessibleText(job, column);
    if (role == Qt::AccessibleDescriptionRole)
        return tr(Captions[size_t(column)]) + ": " + AccessibleText(job, column);
    // The bare number; invalid for other columns and for a job without a figure.
    if (role == ProgressRole)
        return column == colProgress && job.Percent ? QVariant(*job.Percent) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (column == colStatus)
        return JobStatusText(job.Status);
    return Text(job, column);
}

QString TJobListModel::AccessibleText(const TJob& job, int column) {
    if (column == colStatus)
        return JobStatusText(job.Status);
    // A screen reader says something for an empty cell too.
    const QString text = Text(job, column);
    // Percent can be dereferenced here, because the progress text is empty whenever it has no
    // value.
    if (!text.isEmpty())
        return column == colProgress ? tr("%1 percent").arg(*job.Percent) : text;
    switch (column) {
    case colTotalTime:
    case colFileSize:
        return tr("unknown");
    case colProgress:
    case colCurrentTime:
    case colOutputSize:
        return tr("not started");
    default:
        return tr("none");
    }
}

QVariant TJobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return tr(Captions[size_t(section)]);
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
        return tr(Descriptions[size_t(section)]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Alignments[size_t(section)] | Qt::AlignVCenter);
    return {};
}

// Moved in through push_back, since a braced list would copy the job.
void TJobListModel::Append(TJob job) {
    std::vector<TJob> one;
    one.push_back(std::move(job));
    AppendRows(std::move(one));
}

void TJobListModel::AppendRows(std::vector<TJob> jobs) {
    // With no jobs the last row announced would lie before the first, which Qt does not accept.
    if (jobs.empty())
        return;
    beginInsertRows({}, Count(), Count() + int(jobs.size()) - 1);
    Jobs.reserve(Jobs.size() + jobs.size());
    for (TJob& job : jobs) {
        // Key 0 means none given yet. A job that brings its own key keeps it, and LastKey is not
        // raised to match.
        if (job.Key == 0)
            job.Key = ++LastKey;
        Jobs.push_back(std::move(job));
        // When the indexes are already stale, the next lookup rebuilds them with these rows
        // included, so adding to them now would be wasted.
        if (!Stale) {
            const TJob& added = Jobs.back();
            RowsOfFile[added.In.FileName].push_back(Count() - 1);
            if (added.Task >= 0)
                RowsOfTask.try_emplace(added.Task, Count() - 1);
            RowsOfKey.emplace(added.Key, Count() - 1);
        }
    }
    endInsertRows();
}

// The row found holds only until the list next changes; the key stays with its job when rows move.
// An unknown key gives -1.
int TJobListModel::RowOfKey(uint64_t key) const {
    RefreshIndexes();
    const auto found = RowsOfKey.find(key);
    return found == RowsOfKey.end() ? -1 : found->second;
}

bool TJobListModel::HasFile(const std::string& file) const {
    RefreshIndexes();
    return RowsOfFile.count(file) != 0;
}

// Called after the job has changed, with the task and file it had before. A row going from task -1
// to 5 adds one entry to RowsOfTask and leaves the other indexes alone.
void TJobListModel::Reindex(int row, int task, const std::string& file) {
    const TJob& job = Jobs[size_t(row)];
    if (Stale || (job.Task == task && job.In.FileName == file))
        return;
    // A row given its first task is the common case, at each start of a row; anything else
    // is rare enough to make the indexes afresh.
    if (job.In.FileName != file || task >= 0 || RowsOfTask.count(job.Task))
        Stale = true;
    else if (job.Task >= 0)
        RowsOfTask.emplace(job.Task, row);
}

// Walks the rows upwards, so each file's rows are in ascending order and try_emplace keeps the
// lowest row of a task, the same result as appending gives.
void TJobListModel::RefreshIndexes() const {
    if (!Stale)
        return;
    RowsOfFile.clear();
    RowsOfTask.clear();
    RowsOfKey.clear();
    for (size_t row = 0; row < Jobs.size(); ++row) {
        RowsOfFile[Jobs[row].In.FileName].push_back(int(row));
        if (Jobs[row].Task >= 0)
            RowsOfTask.try_emplace(Jobs[row].Task, int(row));
        RowsOfKey.emplace(Jobs[row].Key, int(row));
    }
    Stale = false;
}

void TJobListModel::RowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, colCount - 1));
}

void TJobListModel::Remove(int row) {
    beginRemoveRows({}, row, row);
    Jobs.erase(Jobs.begin() + row);
    // Set before endRemoveRows, since its signal may lead a listener to look up a row at once.
    Stale = true;
    endRemoveRows();
}

// The rows must be in strictly descending order, each once. Ranges are then erased from the bottom
// up, so the numbers of those still to go stay right.
void TJobListModel::RemoveRows(const std::vector<int>& descending) {
    // Runs of neighbouring rows, each (first, last).
    std::vector<std::pair<int, int>> ranges;
    for (size_t i = 0; i < descending.size(); ++i) {
        // Rows 9, 8, 5 become the ranges (8, 9) and (5, 5): a row one below the last range's first
        // widens that range.
        if (!ranges.empty() && descending[i] == ranges.back().first - 1)
            ranges.back().first = descending[i];
        else
            ranges.emplace_back(descending[i], descending[i]);
    }
    // Each range erased apart costs the rows after it: many ranges go in one pass, the view
    // told the list was made afresh.
    constexpr size_t MostRangesApart = 64;
    if (ranges.size() > MostRangesApart) {
        beginResetModel();
        // Marks rows by their number before the removal, so the positions shifting during the pass
        // do not matter.
        std::vector<bool> gone(Jobs.size());
        for (const int row : descending)
            gone[size_t(row)] = true;
        size_t row = 0;
        // row is captured by reference, so the count goes on even if the algorithm copies the
        // predicate.
        std::erase_if(Jobs, [&](const TJob&) { return gone[row++]; });
        Stale = true;
        endResetModel();
        return;
    }
    for (const auto& [first, last] : ranges) {
        beginRemoveRows({}, first, last);
        Jobs.erase(Jobs.begin() + first, Jobs.begin() + last + 1);
        Stale = true;
        endRemoveRows();
    }
}

// to is the row where the job ends up. Moving 2 to 5 tells Qt 6, but after the erase the job is
// inserted at 5; moving 5 to 2 uses 2 for both.
void TJobListModel::Move(int from, int to) {
    if (from == to)
        return;
    // Qt counts the destination before the move: one further when moving down.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    TJob job = std::move(Jobs[size_t(from)]);
    Jobs.erase(Jobs.begin() + from);
    Jobs.insert(Jobs.begin() + to, std::move(job));
    Stale = true;
    endMoveRows();
}

void TJobListModel::Clear() {
    beginResetModel();
    Jobs.clear();
    RowsOfFile.clear();
    RowsOfTask.clear();
    RowsOfKey.clear();
    // Empty indexes are correct for an empty list, so no rebuild is needed. LastKey is left alone,
    // so keys given out earlier do not come round again, and the pictures stay for files added
    // later.
    Stale = false;
    endResetModel();
}

int TJobListModel::CountWithStatus(TJobStatus status) const {
    return int(std::count_if(Jobs.begin(), Jobs.end(),
                             [status](const TJob& job) { return job.Status == status; }));
}

void TJobListModel::ChangeStatuses(TJobStatus from, TJobStatus to) {
    for (int r = 0; r < Count(); ++r)
        if (Job(r).Status == from)
            Change(r, [to](TJob& job) { job.Status = to; });
}

void TJobListModel::Requeue(bool all) {
    for (int r = 0; r < Count(); ++r) {
        if (all || NeedsRetry(Job(r).Status))
            Change(r, [](TJob& job) {
                job.Status = TJobStatus::Queued;
                // The old reason would otherwise still show in the queued row's tooltip.
                job.Reason.clear();
            });
    }
}

int TJobListModel::RowOfTask(int task) const {
    // Negative means no task; such rows are not indexed, as many can share it.
    if (task < 0)
        return -1;
    RefreshIndexes();
    const auto found = RowsOfTask.find(task);
    return found == RowsOfTask.end() ? -1 : found->second;
}

// Task numbers are positions, so those behind the deleted one move down: with 3 deleted, 3 becomes
// -1, 5 becomes 4, and 2 and -1 stay.
void TJobListModel::TaskDeleted(int task) {
    for (TJob& job : Jobs) {
        if (job.Task == task)
            job.Task = -1;
        else if (job.Task > task)
            --job.Task;
    }
    Stale = true;
}

// The numbers are all as they were before the first deletion, each given once. Each job drops by
// the count of deleted tasks below its own: with 1 and 4 deleted, 5 becomes 3, 2 becomes 1 and 4
// becomes -1.
void TJobListModel::TasksDeleted(std::vector<int> tasks) {
    // lower_bound needs them sorted; its position is then the count of smaller ones.
    std::sort(tasks.begin(), tasks.end());
    for (TJob& job : Jobs) {
        if (job.Task < 0)
            continue;
        const auto below = std::lower_bound(tasks.begin(), tasks.end(), job.Task);
        job.Task =
            below != tasks.end() && *below == job.Task ? -1 : job.Task - int(below - tasks.begin());
    }
    Stale = true;
}

// Makes an entry with no image yet, to record that the file's picture was asked for. A file
// already known is left as it is, in its place in Uses.
void TJobListModel::PictureOnItsWay(const std::string& file) {
    auto [entry, added] = Pictures.try_emplace(file);
    if (added) {
        // Each entry has one node in Uses and holds an iterator to it. New ones go to the front,
        // away from the end where KeepPicturesBounded removes.
        Uses.push_front(file);
        entry->second.Use = Uses.begin();
        KeepPicturesBounded();
    }
}

// Forgets a request that came to nothing, so that it can be made again; a picture already made is
// kept.
void TJobListModel::PictureDropped(const std::string& file) {
    const auto found = Pictures.find(file);
    if (found == Pictures.end() || found->second.Made)
        return;
    // The node goes first, because the iterator to it is stored in the entry erased next.
    Uses.erase(found->second.Use);
    Pictures.erase(found);
}

void TJobListModel::PicturesDropped() {
    for (auto picture = Pictures.begin(); picture != Pictures.end();) {
        if (picture->second.Made) {
            ++picture;
            continue;
        }
        Uses.erase(picture->second.Use);
        picture = Pictures.erase(picture);
    }
}

// splice relinks the node without copying it, so the iterator kept in the entry stays valid.
void TJobListModel::Touch(const TPicture& picture) const {
    Uses.splice(Uses.begin(), Uses, picture.Use);
}

void TJobListModel::KeepPicturesBounded() {
    // The least recently shown go; a row shown again asks the disk cache.
    while (Pictures.size() > PicturesKept) {
        // Looked up by the name in the last node, so the node can be removed only afterwards.
        Pictures.erase(Uses.back());
        Uses.pop_back();
    }
}

// Announces only the picture role of the first column: the views then read data again for the rows
// they show, which asks for the missing ones.
void TJobListModel::AskPicturesAgain() {
    if (Count() > 0)
        emit dataChanged(index(0, colInputFile), index(Count() - 1, colInputFile),
                         {Qt::DecorationRole});
}

void TJobListModel::SetPicture(const std::string& file, const QImage& picture) {
    // Makes sure there is an entry, also for a picture nobody announced or whose entry was dropped
    // meanwhile; at would throw without one.
    PictureOnItsWay(file);
    TPicture& entry = Pictures.at(file);
    Touch(entry);
    entry.Made = true;
    QImage& kept = entry.Image;
    // A null picture leaves the entry made but without an image, and data then shows the blank.
    kept = QImage();
    if (!picture.isNull()) {
        // Centred on a blank of the box's size, at the picture's own scale.
        const qreal scale = picture.devicePixelRatio();
        // At scale 2 the image has twice the box's pixels each way but the same size in logical
        // units, which the centring below uses.
        kept = QImage(PictureBox * scale, QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(scale);
        kept.fill(Qt::transparent);
        QPainter painter(&kept);
        const QSizeF size = picture.deviceIndependentSize();
        painter.drawImage(QPointF((PictureBox.width() - size.width()) / 2,
                                  (PictureBox.height() - size.height()) / 2),
                          picture);
    }
    // The rows come from the file index, which may be out of date by the time a picture arrives.
    RefreshIndexes();
    const auto found = RowsOfFile.find(file);
    // A copy: whoever hears of the change may change the list.
    const std::vector<int> rows = found == RowsOfFile.end() ? std::vector<int>() : found->second;
    for (const int row : rows)
        emit dataChanged(index(row, colInputFile), index(row, colInputFile), {Qt::DecorationRole});
}

// Null both for an unknown file and for one still on its way; PictureMade tells whether an answer
// has come.
QImage TJobListModel::Picture(int row) const {
    auto found = Pictures.find(Job(row).In.FileName);
    if (found == Pictures.end())
        return {};
    Touch(found->second);
    return found->second.Image;
}

// Unlike Picture, asking this does not count as a use and leaves the order alone.
bool TJobListModel::PictureMade(int row) const {
    auto found = Pictures.find(Job(row).In.FileName);
    return found != Pictures.end() && found->second.Made;
}

void TJobListModel::TasksDeleted() {
    for (TJob& job : Jobs)
        job.Task = -1;
    // No row has a task now, so this index is simply empty. Files, keys and row numbers did not
    // change, so the other two need no rebuild.
    RowsOfTask.clear();
}

} // namespace tessaly
