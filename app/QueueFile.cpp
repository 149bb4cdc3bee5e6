#include "app/QueueFile.h"

#include "app/QtBackends.h"

#include "engine/OptionFields.h"
#include "engine/PartialFile.h"
#include "presets/XdgPaths.h"
#include "presets/untCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessaly {

namespace {

// The names are the keys in the file: after a rename, the value in files already written is no
// longer found and the field keeps its default.
template <class F> void VisitFields(TAvcRec& r, F&& f) {
    f("InputFile", r.InputFile);
    f("TotalTime", r.TotalTime);
    f("FileSize", r.FileSize);
    f("OutputFile", r.OutputFile);
    f("Progress", r.Progress);
    f("CurrentTime", r.CurrentTime);
    f("OutputSize", r.OutputSize);
}

struct TWriter {
    QJsonObject& Object;
    void operator()(const char* name, const std::string& v) {
        Object[name] = QString::fromStdString(v);
    }
    void operator()(const char* name, const QString& v) { Object[name] = v; }
    void operator()(const char* name, int v) { Object[name] = v; }
    void operator()(const char* name, float v) { Object[name] = double(v); }
    void operator()(const char* name, double v) { Object[name] = v; }
    void operator()(const char* name, bool v) { Object[name] = v; }
    void operator()(const char* name, const std::vector<TOutputOptions::TKeptStream>& v) {
        QJsonArray streams;
        for (const auto& stream : v)
            streams.append(QJsonObject{{"index", stream.Index},
                                       {"codec", QString::fromStdString(stream.Codec)}});
        Object[name] = streams;
    }
};

// A missing or mistyped field keeps its default.
struct TReader {
    const QJsonObject& Object;
    void operator()(const char* name, std::string& v) {
        if (Object[name].isString())
            v = Object[name].toString().toStdString();
    }
    void operator()(const char* name, QString& v) {
        if (Object[name].isString())
            v = Object[name].toString();
    }
    void operator()(const char* name, int& v) {
        // toInt gives back its argument for a number that is not whole or does not fit an int, so
        // 2.5 leaves v as it was.
        if (Object[name].isDouble())
            v = Object[name].toInt(v);
    }
    void operator()(const char* name, float& v) {
        if (Object[name].isDouble())
            v = float(Object[name].toDouble());
    }
    void operator()(const char* name, double& v) {
        if (Object[name].isDouble())
            v = Object[name].toDouble();
    }
    void operator()(const char* name, bool& v) {
        if (Object[name].isBool())
            v = Object[name].toBool();
    }
    // A stream without an index is dropped rather than guessed.
    void operator()(const char* name, std::vector<TOutputOptions::TKeptStream>& v) {
        if (!Object[name].isArray())
            return;
        v.clear();
        for (const QJsonValue& item : Object[name].toArray()) {
            const QJsonObject stream = item.toObject();
            // An index such as 1.5 makes toInt give the -1, so it is dropped like a negative one.
            // A missing codec becomes an empty string.
            if (stream["index"].isDouble() && stream["index"].toInt(-1) >= 0)
                v.push_back({stream["index"].toInt(), stream["codec"].toString().toStdString()});
        }
    }
};

template <class T> QJsonObject Write(T record) {
    QJsonObject object;
    VisitFields(record, TWriter{object});
    return object;
}

template <class T> void Read(const QJsonValue& value, T& record) {
    const QJsonObject object = value.toObject();
    VisitFields(record, TReader{object});
}

// The row's figures. Files before them kept only the list's texts, which are read back: the
// texts shown again are the same.
void WriteFigures(const TJob& job, QJsonObject& row) {
    if (job.SourceSize)
        row["sourceSize"] = double(*job.SourceSize);
    if (job.Percent)
        row["percent"] = *job.Percent;
    row["currentMs"] = job.CurrentMs;
    if (job.OutputSize)
        row["outputSize"] = double(*job.OutputSize);
}

std::optional<int64_t> SizeOfText(const QString& text) {
    const qsizetype space = text.lastIndexOf(' ');
    const QString unit = space < 0 ? QString("B") : text.mid(space + 1);
    const QString number =
        space < 0 ? text.chopped(std::min<qsizetype>(1, text.size())) : text.left(space);
    const std::pair<const char*, double> units[] = {
        {"B", 1}, {"KB", 1024}, {"MB", 1048576}, {"GB", 1073741824}};
    bool ok = false;
    const double value =
        space < 0 ? double(number.toLongLong(&ok)) : QLocale().toDouble(number, &ok);
    for (const auto& [name, size] : units)
        if (ok && unit == name && std::abs(value * size) < 9e18)
            return std::llround(value * size);
    return std::nullopt;
}

void ReadFigures(const QJsonObject& row, TJob& job) {
    // A number no row has (a hand-edited or damaged file) is none.
    const auto number = [&row](const char* name) -> std::optional<int64_t> {
        const double value = row[name].toDouble();
        if (!row[name].isDouble() || std::abs(value) >= 9e18)
            return std::nullopt;
        return int64_t(value);
    };
    if (row.contains("currentMs")) {
        job.SourceSize = number("sourceSize");
        if (const auto percent = number("percent"); percent && *percent >= 0 && *percent <= 100)
            job.Percent = int(*percent);
        job.CurrentMs = int(std::clamp<int64_t>(number("currentMs").value_or(0), 0, INT_MAX));
        job.OutputSize = number("outputSize");
        return;
    }
    TAvcRec texts;
    Read(row["texts"], texts);
    if (!texts.FileSize.isEmpty())
        job.SourceSize = SizeOfText(texts.FileSize);
    bool ok = false;
    if (const int percent =
            texts.Progress.chopped(std::min<qsizetype>(1, texts.Progress.size())).toInt(&ok);
        ok && texts.Progress.endsWith('%'))
        job.Percent = percent;
    const QStringList time = texts.CurrentTime.split(':');
    if (time.size() == 3)
        job.CurrentMs = int(std::clamp<int64_t>(
            (time[0].toLongLong() * 3600 + time[1].toInt() * 60 + time[2].toInt()) * 1000, 0,
            INT_MAX));
    if (!texts.OutputSize.isEmpty())
        job.OutputSize = SizeOfText(texts.OutputSize);
}

// A row's status as the file keeps it: a key of its own, whatever the list shows. Files of
// version 1 kept the list's English texts, which are still read.
constexpr int QueueVersion = 2;
const std::array<std::pair<TJobStatus, const char*>, 8> StatusKeys = {{
    {TJobStatus::Queued, "queued"},
    {TJobStatus::Converting, "converting"},
    {TJobStatus::Done, "done"},
    {TJobStatus::Failed, "failed"},
    {TJobStatus::Stopped, "stopped"},
    {TJobStatus::Skipped, "skipped"},
    {TJobStatus::DoneWithWarnings, "done-with-warnings"},
    {TJobStatus::Paused, "paused"},
}};

QString StatusKey(TJobStatus status) {
    for (const auto& [known, key] : StatusKeys)
        if (known == status)
            return key;
    // A status without an entry is written as the first one, queued, which is also what an unknown
    // key reads as.
    return StatusKeys[0].second;
}

// Queued for anything else: a row of unknown status is converted again.
TJobStatus StatusOfKey(const QString& key) {
    for (const auto& [status, known] : StatusKeys)
        if (key == known || key == JobStatusSource(status))
            return status;
    return TJobStatus::Queued;
}

} // namespace

std::string DefaultQueueFileName() {
    return TessalyFolder(TXdgFolder::State) + "/queue.json";
}

std::string FormerQueueFileName() {
    return TessalyFolder(TXdgFolder::Config) + "/queue.json";
}

bool MoveQueueFile(const std::string& from, const std::string& to, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(from, ec) || fs::exists(fs::symlink_status(to, ec)))
        return true;
    QLockFile held(QString::fromStdString(from + ".lock"));
    if (!held.tryLock(0))
        return true;
    const auto failed = [&](const std::string& why) {
        error = "Unable to move " + from + " to " + to + ": " + why;
        return false;
    };
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (ec)
        return failed(ec.message());
    // Never over a file that appeared meanwhile.
    if (RenameNoReplace(from, to) || errno == EEXIST)
        return true;
    if (errno != EXDEV)
        return failed(std::strerror(errno));
    // Another file system: the copy is whole before it takes the name.
    const std::string partial = to + ".moving";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            ec.assign(errno, std::generic_category());
        if (fd >= 0)
            ::close(fd);
    }
    if (ec) {
        fs::remove(partial, ec);
        return failed(ec.message());
    }
    if (!RenameNoReplace(partial, to)) {
        const int why = errno;
        fs::remove(partial, ec);
        return why == EEXIST || failed(std::strerror(why));
    }
    fs::remove(from, ec);
    return true;
}

bool SaveQueue(const std::string& fileName, const std::vector<TJob>& jobs, std::string& error) {
    const QString name = QString::fromStdString(fileName);
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    bool written = file.open(QIODevice::WriteOnly);
    const auto put = [&](const QByteArray& bytes) {
        written = written && file.write(bytes) == bytes.size();
    };
    // A row at a time: one document of the whole queue took half again as long, and memory
    // several times the file's size.
    put("{\"version\": " + QByteArray::number(QueueVersion) + ", \"rows\": [");
    const char* separator = "\n";
    for (const TJob& job : jobs) {
        // Not yet given an output: its Add is not over.
        if (job.AwaitingFacts)
            continue;
        QJsonObject row;
        row["input"] = Write(job.In);
        row["output"] = Write(job.Out);
        // For readers before the figures.
        row["texts"] = Write(TJobListModel::Texts(job));
        WriteFigures(job, row);
        row["durationMs"] = double(job.DurationMs);
        row["status"] = StatusKey(job.Status);
        row["reason"] = job.Reason;
        row["endedWithoutError"] = job.EndedWithoutError;
        QByteArray text = QJsonDocument(row).toJson();
        text.chop(1); // its line's end
        put(separator + text);
        separator = ",\n";
    }
    put("\n]}\n");
    if (!written || !file.commit()) {
        error = "Unable to write to " + fileName + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

bool LoadQueue(const std::string& fileName, std::vector<TJob>& jobs, std::string& error) {
    jobs.clear();
    QFile file(QString::fromStdString(fileName));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = "Unable to read " + fileName + ": " + file.errorString().toStdString();
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object()["rows"].isArray()) {
        error = fileName + " is damaged: " +
                (parse.error != QJsonParseError::NoError ? parse.errorString().toStdString()
                                                         : std::string("no rows"));
        return false;
    }
    for (const QJsonValue& value : document.object()["rows"].toArray()) {
        const QJsonObject row = value.toObject();
        TJob job;
        Read(row["input"], job.In);
        Read(row["output"], job.Out);
        ReadFigures(row, job);
        if (job.In.FileName.empty() || job.Out.FileName.empty())
            continue;
        // A duration no clip has (a hand-edited or damaged file) is unknown.
        const double durationMs = row["durationMs"].toDouble(-1);
        job.DurationMs = durationMs >= 0 && durationMs < 9e18 ? int64_t(durationMs) : -1;
        job.Status = StatusOfKey(row["status"].toString());
        job.Reason = row["reason"].toString();
        job.EndedWithoutError = row["endedWithoutError"].toBool();
        jobs.push_back(std::move(job));
    }
    return true;
}

int RequeueCutRows(std::vector<TJob>& jobs) {
    int cut = -1;
    for (size_t i = 0; i < jobs.size(); ++i) {
        TJob& job = jobs[i];
        if (job.Status != TJobStatus::Converting && job.Status != TJobStatus::Paused)
            continue;
        job.Status = TJobStatus::Queued;
        job.Reason.clear();
        // Its figures were of the cut run.
        job.ClearFigures();
        if (cut < 0)
            cut = int(i);
    }
    return cut;
}

int RemoveRunLeftovers(const std::vector<TJob>& jobs) {
    std::set<std::filesystem::path> folders;
    for (const TJob& job : jobs)
        folders.insert(std::filesystem::path(job.Out.FileName).parent_path());
    int leftovers = 0;
    for (const std::filesystem::path& folder : folders)
        leftovers += RemoveLeftoverPartials(folder.empty() ? "." : folder);
    return leftovers;
}

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The store's thread and what it shares with the store, under its lock.
struct TQueueStore::TWriter {
    std::mutex Lock;
    // Work wakes the thread; Idle, whoever waits for the writes to end.
    std::condition_variable Work, Idle;
    // The newest rows asked for and not yet begun.
    std::optional<std::vector<TJob>> Next;
    bool Writing = false;
    bool Stop = false;
    struct TEnded {
        bool Saved = false;
        std::string Error;
    };
    // The writes ended and not yet said, in the order written; whether the store is woken
    // for them.
    std::vector<TEnded> Ended;
    bool Posted = false;
    // The last write's end and how long it took, for SaveSoon.
    int64_t LastEndMs = 0, LastCostMs = 0;
    // Wakes the thread that made the store; deleted there once this thread has ended, with
    // what it still held.
    std::unique_ptr<TThreadMailbox> Mailbox = std::make_unique<TThreadMailbox>();
    std::thread Thread;

    void Run(const std::string& file,
             const std::function<void(const std::vector<TJob>&)>& beforeWrite,
             const std::function<void()>& said) {
        std::unique_lock lock(Lock);
        for (;;) {
            // What was asked for before the store went is written all the same.
            Work.wait(lock, [this] { return Stop || Next; });
            if (!Next)
                return;
            TEnded ended;
            int64_t start = 0, end = 0;
            {
                const std::vector<TJob> jobs = std::move(*Next);
                Next.reset();
                Writing = true;
                lock.unlock();
                if (beforeWrite)
                    beforeWrite(jobs);
                start = SteadyMs();
                ended.Saved = SaveQueue(file, jobs, ended.Error);
                end = SteadyMs();
            }
            lock.lock();
            Writing = false;
            LastEndMs = end;
            LastCostMs = end - start;
            Ended.push_back(std::move(ended));
            if (!std::exchange(Posted, true))
                Mailbox->Post(said);
            Idle.notify_all();
        }
    }
};

TQueueStore::TQueueStore(std::string file, std::function<const std::vector<TJob>&()> jobs,
                         std::function<void(const QString& line, const QString& box)> tell)
    : FileName(std::move(file)), Jobs(std::move(jobs)), Tell(std::move(tell)) {}

TQueueStore::~TQueueStore() {
    if (!Writer)
        return;
    {
        std::lock_guard lock(Writer->Lock);
        Writer->Stop = true;
        Writer->Work.notify_one();
    }
    Writer->Thread.join();
}

// One writer of a queue file: a second window of the same queue (another start of the program)
// says so once and keeps its list to itself.
bool TQueueStore::Owned() {
    if (FileName.empty())
        return false;
    if (Lock)
        return Lock->isLocked();
    std::error_code ignored; // a folder that cannot be made fails the lock, said below
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), ignored);
    Lock = std::make_unique<QLockFile>(QString::fromStdString(FileName + ".lock"));
    if (Lock->tryLock(0))
        return true;
    // The log keeps the English text; the message is in the desktop's language.
    const char* const text = QT_TRANSLATE_NOOP(
        "TQueueStore",
        "The queue %1 is in use by another Tessaly window: this window's list is not kept.");
    const QString name = QString::fromStdString(FileName);
    Tell("***" + QString(text).arg(name),
         QCoreApplication::translate("TQueueStore", text).arg(name));
    return false;
}

bool TQueueStore::Load(std::vector<TJob>& jobs) {
    if (!Owned())
        return false;
    std::string error;
    if (LoadQueue(FileName, jobs, error))
        return true;
    Tell("***" + QString::fromStdString(error),
         QCoreApplication::translate("TQueueStore",
                                     "The queue of the last session cannot be read:\n%1")
             .arg(QString::fromStdString(error)));
    return false;
}

void TQueueStore::SaveNow() {
    if (!Owned())
        return;
    if (Held > 0) {
        Due = true;
        return;
    }
    if (Later)
        Later->stop();
    // Only the copy is made here: making and writing the file of a large queue takes long.
    std::vector<TJob> rows;
    {
        const std::vector<TJob>& jobs = Jobs();
        rows.reserve(jobs.size());
        std::copy_if(jobs.begin(), jobs.end(), std::back_inserter(rows),
                     [](const TJob& job) { return !job.AwaitingFacts; });
    }
    if (!Writer) {
        Writer = std::make_unique<TWriter>();
        Writer->Thread = std::thread(
            [writer = Writer.get(), file = FileName, beforeWrite = BeforeWrite,
             said = [this] { TakeResults(); }] { writer->Run(file, beforeWrite, said); });
    }
    std::optional<std::vector<TJob>> superseded;
    {
        std::lock_guard lock(Writer->Lock);
        superseded = std::exchange(Writer->Next, std::move(rows));
        Writer->Work.notify_one();
    }
}

void TQueueStore::WaitForWrites() {
    if (!Writer)
        return;
    {
        std::unique_lock lock(Writer->Lock);
        Writer->Idle.wait(lock, [this] { return !Writer->Next && !Writer->Writing; });
    }
    TakeResults();
}

void TQueueStore::TakeResults() {
    std::vector<TWriter::TEnded> ended;
    {
        std::lock_guard lock(Writer->Lock);
        ended.swap(Writer->Ended);
        Writer->Posted = false;
    }
    for (const TWriter::TEnded& write : ended) {
        if (write.Saved) {
            Failed = false;
            continue;
        }
        // Said once until a save works again: the list goes on working without it.
        const QString error = QString::fromStdString(write.Error);
        Tell("***" + error,
             Failed || !Telling
                 ? QString()
                 : QCoreApplication::translate("TQueueStore",
                                               "The queue cannot be kept for the next start:\n%1")
                       .arg(error));
        Failed = true;
    }
}

void TQueueStore::SaveSoon() {
    // Each row's start and end is kept at once, unless writing the queue takes long: then it
    // is written so seldom that writing takes a twentieth of the run.
    constexpr int64_t QuickSaveMs = 50, Share = 20;
    int64_t lastEnd = 0, lastCost = 0;
    bool writing = false;
    if (Writer) {
        std::lock_guard lock(Writer->Lock);
        lastEnd = Writer->LastEndMs;
        lastCost = Writer->LastCostMs;
        writing = Writer->Writing || Writer->Next;
    }
    const int64_t now = SteadyMs();
    // A write under way ends now at the earliest.
    const int64_t due = (writing ? now : lastEnd) + Share * lastCost;
    if (lastCost < QuickSaveMs || now >= due) {
        SaveNow();
        return;
    }
    if (!Later) {
        Later = std::make_unique<QTimer>();
        Later->setSingleShot(true);
        QObject::connect(Later.get(), &QTimer::timeout, [this] { SaveNow(); });
    }
    if (!Later->isActive())
        Later->start(int(std::min<int64_t>(due - now, INT_MAX)));
}

void TQueueStore::SavePending() {
    if (Later && Later->isActive())
        SaveNow();
}

TQueueStore::THold::THold(TQueueStore& store) : Store(store) {
    ++Store.Held;
}

TQueueStore::THold::~THold() {
    // The count drops before SaveNow looks at it, or the save would be put off again. Clearing Due
    // in the same step leaves nothing for the next hold to repeat.
    if (--Store.Held == 0 && std::exchange(Store.Due, false))
        Store.SaveNow();
}

} // namespace tessaly
