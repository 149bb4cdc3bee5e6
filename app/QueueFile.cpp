#include "app/QueueFile.h"

#include "engine/OptionFields.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <utility>
#include <vector>

namespace tessaly {

namespace {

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

const std::array<TJobStatus, 8> Statuses = {
    TJobStatus::Queued,           TJobStatus::Converting, TJobStatus::Done,
    TJobStatus::Failed,           TJobStatus::Stopped,    TJobStatus::Skipped,
    TJobStatus::DoneWithWarnings, TJobStatus::Paused};

} // namespace

std::string DefaultQueueFileName() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/Tessaly/queue.json")
        .toStdString();
}

bool SaveQueue(const std::string& fileName, const std::vector<TJob>& jobs, std::string& error) {
    QJsonArray rows;
    for (const TJob& job : jobs) {
        QJsonObject row;
        row["input"] = Write(job.In);
        row["output"] = Write(job.Out);
        row["texts"] = Write(job.Texts);
        row["durationMs"] = double(job.DurationMs);
        row["status"] = JobStatusText(job.Status);
        row["reason"] = job.Reason;
        row["endedWithoutError"] = job.EndedWithoutError;
        rows.append(row);
    }
    QJsonObject root;
    root["version"] = 1;
    root["rows"] = rows;
    const QString name = QString::fromStdString(fileName);
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 ||
        !file.commit()) {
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
        Read(row["texts"], job.Texts);
        if (job.In.FileName.empty() || job.Out.FileName.empty())
            continue;
        // A duration no clip has (a hand-edited or damaged file) is unknown.
        const double durationMs = row["durationMs"].toDouble(-1);
        job.DurationMs = durationMs >= 0 && durationMs < 9e18 ? int64_t(durationMs) : -1;
        for (TJobStatus status : Statuses)
            if (row["status"].toString() == JobStatusText(status))
                job.Status = status;
        job.Reason = row["reason"].toString();
        job.EndedWithoutError = row["endedWithoutError"].toBool();
        jobs.push_back(std::move(job));
    }
    return true;
}

} // namespace tessaly
