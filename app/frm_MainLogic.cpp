#include "app/frm_MainLogic.h"

#include "app/DesktopSession.h"
#include "app/OffThread.h"
#include "app/QueueFile.h"
#include "app/formats/frm_ConvertOptions.h"
#include "engine/FFmpeg.h"
#include "media/Cores.h"
#include "presets/IniFile.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "presets/untConvertParams.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

namespace tessaly {

const char* const OpenDialogTitle =
    QT_TRANSLATE_NOOP("tessaly::TfrmMainLogic", "Please select video files to convert");
const char* const OpenDialogFilter =
    "Video files "
    "(*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)|*."
    "avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.vob;*.mp4;*.3gp;*.3g2;*.mod;*.asf;*."
    "dv;*.flv;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a|AVI files (*.avi)|*.avi|MPEG files "
    "(*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)|*.mpeg;*mpg;*.mpm;*.mpv;*.mpa;*.mod;*.vob|WMV files "
    "(*.wmv;*.asf;*.wma)|*.wmv;*asf;*.wma|Quick Time files (*.qt;*.mov)|*.qt;*.mov|MPEG-4 files "
    "(*.mp4;*.3gp;*.3g2)|*.mp4;*.3gp;*.3g2;*.m4v|VOB files (*.vob)|*.vob|Microsoft Recorded TV "
    "Show (*.dvr-ms)|*.dvr-ms|Audio files (*.mp3;*.ac3;*.aac;*.m4a)|*.mp3;*.ac3;*.aac;*.m4a|"
    // What the engine reads besides: the containers of today's downloads, cameras, TV and music.
    "All media files|*.avi;*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa;*.mod;*.vob;*.wmv;*.asf;*.wma;*.qt;*."
    "mov;*.mp4;*.m4v;*.3gp;*.3g2;*.dv;*.flv;*.dvr-ms;*.mkv;*.mka;*.webm;*.ts;*.m2ts;*.mts;*.ogg;*"
    ".oga;*.ogv;*.opus;*.flac;*.wav;*.mp3;*.mp2;*.ac3;*.aac;*.m4a|Matroska files (*.mkv;*.mka)|*."
    "mkv;*.mka|WebM files (*.webm)|*.webm|MPEG-TS/M2TS files (*.ts;*.m2ts;*.mts)|*.ts;*.m2ts;*."
    "mts|3GP files (*.3gp;*.3g2)|*.3gp;*.3g2|Flash Video files (*.flv)|*.flv|FLAC files "
    "(*.flac)|*.flac|Opus files (*.opus)|*.opus|Ogg files (*.ogg;*.oga;*.ogv)|*.ogg;*.oga;*.ogv|"
    "WAV files (*.wav)|*.wav|M4A/AAC files (*.m4a;*.aac)|*.m4a;*.aac|MP3 files (*.mp3)|*.mp3|All "
    "files (*.*)|*.*";

QString AppExceptionText(const std::string& message) {
    QString text = QString::fromStdString(message);
    // Compared as the byte it ends with, as the original compared characters.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        text += '.';
    return text;
}

// Action states.

TActionStates NextActionStates(const TActionStates& current, int state, int rowCount,
                               int queuedCount) {
    // -1 leaves an action as it is; 2 means "on when the list has rows" (for Start: rows still
    // to convert). After a run the list stays: its rows can be removed, more added, the rest
    // run.
    static const int table[9][laCount] = {
        {1, 0, 0, 0, 0, 0, 0},      {-1, 1, 1, 1, -1, -1, -1},  {1, 0, 0, 0, -1, -1, -1},
        {-1, 2, 2, 2, -1, -1, -1},  {0, 0, 0, 0, 1, 1, 0},      {-1, -1, -1, -1, 0, -1, -1},
        {-1, -1, -1, -1, -1, 0, 1}, {-1, -1, -1, -1, -1, 1, 0}, {1, 2, 2, 2, 0, 0, 0},
    };
    if (queuedCount < 0)
        queuedCount = rowCount;
    TActionStates next = current;
    if (state < 0 || state > 8)
        return next;
    for (int a = 0; a < laCount; ++a) {
        const int value = table[state][a];
        const int count = a == laStart ? queuedCount : rowCount;
        if (value >= 0)
            next[size_t(a)] = value == 2 ? count > 0 : value == 1;
    }
    return next;
}

// The window's logic.

TfrmMainLogic::TfrmMainLogic(TMainPlatform platform, std::string settingsFile,
                             std::string libraryFolder, std::string queueFile, QObject* parent)
    : QObject(parent), Platform(std::move(platform)), SettingsFile(std::move(settingsFile)),
      LibraryFolder(std::move(libraryFolder)),
      Queue(
          std::move(queueFile), [this]() -> const std::vector<TJob>& { return Rows.AllJobs(); },
          [this](const QString& line, const QString& box) {
              AppendBlock(line);
              if (!box.isEmpty())
                  Platform.ShowMessage(QMessageBox::Warning, box);
          }),
      Reporter(Platform.Session, Platform.Clock, Platform.NotifyAfterMs),
      Controller(this, {[this](const std::function<void()>& work) { Guarded(work); },
                        [this](int index, int currentMs, int64_t size, int totalMs) {
                            ApplyProgress(index, currentMs, size, totalMs);
                        },
                        [this](int index, const QString& line) { ApplyLog(index, line); },
                        [this](int index, bool finished, bool exception, const std::string& message,
                               bool written, const std::string& warning) {
                            ApplyTerminate(index, finished, exception, message, written, warning);
                        }}),
      CCAVC(Controller.Component()) {
    Readers = std::make_unique<TSourceWorkers>(std::max(2, UsableCores()),
                                               [this] { Guarded([this] { TakeResults(); }); });
    Rows.PictureWanted = [this](const std::string& file) { RequestPicture(file); };
    LateReads.setInterval(250);
    connect(&LateReads, &QTimer::timeout, this, [this] { Guarded([this] { GiveUpLateReads(); }); });
    SetActionState(asIdle);
}

TfrmMainLogic::~TfrmMainLogic() {
    // What waits to be read is dropped; what is being read ends unheard.
    Readers.reset();
    // No worker may reach this object once it starts going.
    DetachAndStop();
    if (Running()) {
        SettleCutRun();
    } else {
        Queue.SavePending();
        // The program ends only once its last save is on disk.
        Queue.WaitForWrites();
    }
}

void TfrmMainLogic::SettleCutRun() {
    // The run ends with the program: its rows say how far they got (each task removed or kept
    // its unfinished file as the settings said when it started). Rows it never reached stay
    // queued for the next start.
    for (int i = 0; i < CCAVC.TaskCount(); ++i)
        CCAVC.GetTask(i).Session().WaitForEnd();
    for (int r = 0; r < Rows.Count(); ++r) {
        const int index = Rows.Job(r).Task;
        if (index < 0 || index >= CCAVC.TaskCount())
            continue;
        const TCustomFFmpeg& task = CCAVC.GetTask(index).Session();
        const bool written = task.OutputWritten();
        Rows.Change(r, [&](TJob& job) {
            job.Status =
                EndStatus(task.Finished(), task.ErrorOccurred(), written, !task.Warning().empty());
            if (job.Status == TJobStatus::Skipped)
                job.Status = TJobStatus::Queued;
            job.Reason =
                job.Status == TJobStatus::Failed ? QString::fromStdString(task.ErrorMessage())
                : job.Status == TJobStatus::DoneWithWarnings
                    ? QString::fromStdString(task.Warning())
                : job.Status == TJobStatus::Stopped
                    ? QString(QT_TRANSLATE_NOOP("tessaly::TJobListModel", "stopped by quitting"))
                    : QString();
        });
    }
    // Nobody to tell of a failed save any more. Written after any save under way, before the
    // program ends.
    Queue.StopTelling();
    Queue.SaveNow();
    Queue.WaitForWrites();
}

void TfrmMainLogic::SetExceptionHandler(std::function<void(const std::exception&)> handler) {
    OnException = std::move(handler);
}

void TfrmMainLogic::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        if (!OnException)
            throw;
        OnException(e);
    }
}

void TfrmMainLogic::AppendLog(const QString& line) {
    LogLines.append(line);
    emit LogLineAdded(line);
}

void TfrmMainLogic::AppendBlock(const QString& line) {
    AppendLog(QString());
    AppendLog(line);
    AppendLog(QString());
}

void TfrmMainLogic::SetListVisible(bool visible) {
    IsListVisible = visible;
    emit ListVisibilityChanged(visible);
}

void TfrmMainLogic::SetActionState(TActionState state) {
    States =
        NextActionStates(States, state, Rows.Count(), Rows.CountWithStatus(TJobStatus::Queued));
    emit ActionStatesChanged();
}

int TfrmMainLogic::FindRowByIndex(int index) const {
    return Rows.RowOfTask(index);
}

std::vector<std::string> TfrmMainLogic::OutputFolders() const {
    std::vector<std::string> folders;
    for (int r = 0; r < Rows.Count(); ++r)
        folders.push_back(Rows.Job(r).OutputFolder());
    return folders;
}

std::vector<TfrmMainLogic::TOutputFile> TfrmMainLogic::OutputFiles() const {
    std::vector<TOutputFile> files;
    for (int r = 0; r < Rows.Count(); ++r)
        files.push_back({Rows.Job(r).Out.FileName, Rows.Job(r).EndedWithoutError});
    return files;
}

// Adding.

bool TfrmMainLogic::BindLibraries() {
    if (!CCAVC.LoadMediaLibraries(LibraryFolder, true)) {
        const QString text = QString::fromStdString(CCAVC.LastErrorText());
        AppendLog(text);
        QString where = tr("Install FFmpeg's libraries (on Debian: apt-get install libavcodec59 "
                           "libavformat59 libavfilter8 libswscale6 libswresample4)");
        if (!LibraryFolder.empty())
            where += tr(" or put them in %1").arg(QString::fromStdString(LibraryFolder));
        Platform.ShowMessage(
            QMessageBox::Critical,
            tr("The media libraries could not be loaded:\n%1\n\n%2.").arg(text, where));
        return false;
    }
    CCAVC.SetLogLevel(llInfo);
    return true;
}

void TfrmMainLogic::RestoreQueue() {
    std::vector<TJob> jobs;
    if (!Queue.Load(jobs) || jobs.empty())
        return;
    if (const int leftovers = RemoveRunLeftovers(jobs); leftovers > 0)
        AppendBlock(QString("***Unfinished files of an earlier run removed: %1.").arg(leftovers));
    const int cut = RequeueCutRows(jobs);
    Rows.AppendRows(std::move(jobs));
    AppendBlock(QString("***The queue of the last session: %1 files, %2 still to convert.")
                    .arg(Rows.Count())
                    .arg(Rows.CountWithStatus(TJobStatus::Queued)));
    if (cut >= 0)
        AppendBlock(QString("***The last run was cut short: Start goes on from %1.")
                        .arg(Rows.Row(cut).InputFile));
    SetListVisible(true);
    SetActionState(asRowRemoved);
    RequestPictures();
}

void TfrmMainLogic::CheckLibraries() {
    if (BindLibraries())
        RequestPictures();
}

namespace {

QString AddFailureText(const std::string& file, const QString& text) {
    // The libraries' texts often name the file already: it is said once.
    const QString named = QString::fromStdString(file) + ": ";
    return TfrmMainLogic::tr("Cannot add %1:\n%2")
        .arg(QString::fromStdString(file), text.startsWith(named) ? text.mid(named.size()) : text);
}

} // namespace

void TfrmMainLogic::ShowAddFailure(const std::string& file, const QString& text) {
    Platform.ShowMessage(QMessageBox::Warning, AddFailureText(file, text));
}

void TfrmMainLogic::TellFailures() {
    // A message box waits in a loop of its own, where more failures may come: they wait for
    // the next message.
    if (Telling)
        return;
    Telling = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{Telling};
    while (!Untold.empty()) {
        QStringList texts;
        for (const auto& [file, text] : std::exchange(Untold, {}))
            texts << AddFailureText(file, text);
        Platform.ShowMessage(QMessageBox::Warning, texts.join("\n\n"));
    }
}

namespace {

// Why the settings file offers no output format, or empty when it does.
// The media files under a dropped folder take its place, in name order (those the Open dialog's
// "All media files" lists); files are kept as given.
QStringList WithFolderContents(const QStringList& given) {
    static const QStringList patterns = [] {
        const QString filter = OpenDialogFilter;
        const QString label = "All media files|";
        const qsizetype from = filter.indexOf(label) + label.size();
        return filter.mid(from, filter.indexOf('|', from) - from).split(';');
    }();
    QStringList files;
    for (const QString& item : given) {
        if (!QFileInfo(item).isDir()) {
            files << item;
            continue;
        }
        QStringList found;
        QDirIterator it(item, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        files << found;
    }
    return files;
}

// The deepest folder holding every one of the files.
std::string CommonFolder(const QStringList& files) {
    namespace fs = std::filesystem;
    std::optional<fs::path> common;
    for (const QString& file : files) {
        const fs::path folder = fs::absolute(fs::path(file.toStdString())).parent_path();
        if (!common) {
            common = folder;
            continue;
        }
        fs::path shared;
        for (auto a = common->begin(), b = folder.begin();
             a != common->end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common ? common->string() : std::string();
}

// Makes the folder an output goes to when it is missing; says why it cannot be, or why the
// name takes no output: a pipe, a device or a folder there would hold the window or never end.
QString MakeOutputFolder(const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(output, ec);
    if (fs::exists(there) && !fs::is_regular_file(there) && !fs::is_symlink(there) &&
        !fs::is_block_file(there))
        return QCoreApplication::translate("tessaly::TfrmMainLogic", "%1: not a regular file")
            .arg(QString::fromStdString(output));
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (folder.empty() || std::filesystem::is_directory(folder, ec) ||
        std::filesystem::create_directories(folder, ec) || !ec)
        return {};
    return QCoreApplication::translate("tessaly::TfrmMainLogic",
                                       "Could not make the folder '%1': %2")
        .arg(QString::fromStdString(folder.string()), QString::fromStdString(ec.message()));
}

QString CatalogueProblem(const std::string& file) {
    if (CataloguePresetCount(TIniFile(file)) > 0)
        return {};
    return QCoreApplication::translate("tessaly::TfrmMainLogic",
                                       "the settings file %1 offers no output formats (%2)")
        .arg(QString::fromStdString(file), QString::fromStdString(CatalogueDamage(file)));
}

} // namespace

TfrmMainLogic::TBusy::TBusy(TfrmMainLogic& self) : Self(self) {
    ++Self.Busy;
}

TfrmMainLogic::TBusy::~TBusy() {
    if (--Self.Busy > 0)
        return;
    if (std::exchange(Self.ResultsHeld, false))
        QTimer::singleShot(0, &Self,
                           [self = &Self] { self->Guarded([self] { self->TakeResults(); }); });
    if (Self.LaterFiles.isEmpty())
        return;
    QTimer::singleShot(0, &Self, [self = &Self] {
        const QStringList files = std::exchange(self->LaterFiles, {});
        self->Guarded([&] { self->AddFiles(files); });
    });
}

bool TfrmMainLogic::OpenOffThread(const std::string& file, std::function<void()> open,
                                  QString& failure) {
    failure.clear();
    const QString name = QString::fromStdString(file);
    TBusy busy(*this);
    const TWaitEnd end = WaitOffThread(
        [hook = BeforeOpen, file, open = std::move(open)] {
            if (hook)
                hook(file);
            open();
        },
        OpenTimeLimitMs,
        [this, name](std::function<void()> cancel) {
            return Platform.ShowWaiting
                       ? Platform.ShowWaiting(tr("Opening %1...").arg(name), std::move(cancel))
                       : nullptr;
        });
    if (end == TWaitEnd::Cancelled)
        AppendBlock("***Opening cancelled: " + name);
    else if (end == TWaitEnd::TimedOut)
        failure = NoAnswerText(file);
    return end == TWaitEnd::Done;
}

QString TfrmMainLogic::NoAnswerInFolderText(const std::string& file) const {
    return tr("%1: not read: another file in its folder gave no answer in %2 s (its disk or "
              "network share may be slow or gone)")
        .arg(QString::fromStdString(file))
        .arg((OpenTimeLimitMs + 999) / 1000);
}

QString TfrmMainLogic::NoAnswerText(const std::string& file) const {
    return tr("%1: no answer from the file in %2 s (its disk or network share may be "
              "slow or gone)")
        .arg(QString::fromStdString(file))
        .arg((OpenTimeLimitMs + 999) / 1000);
}

std::shared_ptr<TAVProbe> TfrmMainLogic::LoadSource(const std::string& file, QString& failure) {
    auto probe = std::make_shared<TAVProbe>();
    auto loaded = std::make_shared<bool>(false);
    if (!OpenOffThread(
            file, [probe, loaded, file] { *loaded = probe->LoadFile(file, ""); }, failure))
        return failure.isEmpty() ? nullptr : probe;
    if (!*loaded)
        failure = QString::fromStdString(probe->LastErrorText());
    return probe;
}

void TfrmMainLogic::Add() {
    if (!BindLibraries())
        return;
    QStringList files;
    if (!Platform.OpenFile(tr(OpenDialogTitle), OpenDialogFilter, files))
        return;
    AddFiles(files);
}

void TfrmMainLogic::AddFiles(const QStringList& given) {
    // Handed over while another Add, an edit or a start waits for a file.
    if (Busy > 0) {
        LaterFiles << given;
        return;
    }
    TBusy busy(*this);
    // One save for the whole Add: the queue may be large.
    TQueueStore::THold hold(Queue);
    const QStringList files = WithFolderContents(given);
    const std::string root = CommonFolder(files);
    TRepeatChoice repeat;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A drop is an Add: not while a run holds the list.
        if (!Enabled(laAdd) || !BindLibraries())
            return;
        // Once the choice is made for all, the rest are rows at once, read in the background.
        if (repeat) {
            AddRows(files, i, repeat);
            return;
        }
        if (!AddFile(files[i].toStdString(), int(files.size() - i), root, repeat))
            return;
    }
}

void TfrmMainLogic::AddRows(const QStringList& files, qsizetype first,
                            const TRepeatChoice& repeat) {
    if (const QString problem = CatalogueProblem(SettingsFile); !problem.isEmpty()) {
        AppendBlock("***" + problem);
        ShowAddFailure(files[first].toStdString(), problem);
        return;
    }
    // What is known without opening the file: its name and size.
    std::vector<TJob> jobs;
    for (qsizetype i = first; i < files.size(); ++i) {
        TJob job;
        job.In.FileName = files[i].toStdString();
        job.AwaitingFacts = true;
        std::error_code error;
        if (const auto size = std::filesystem::file_size(job.In.FileName, error); !error)
            job.SourceSize = int64_t(size);
        jobs.push_back(std::move(job));
    }
    const int from = Rows.Count();
    Rows.AppendRows(std::move(jobs));
    const auto shared = std::make_shared<const TRepeatChoice>(repeat);
    for (int r = from; r < Rows.Count(); ++r) {
        const TJob& job = Rows.Job(r);
        Repeats.emplace(job.Key, shared);
        Readers->Submit({TSourceWork::Facts, job.Key, job.In.FileName, {}, 1, BeforeOpen});
    }
    LateReads.start();
    SetListVisible(true);
    SetActionState(asFileAdded);
}

namespace {

// The figures a row takes from its source's probe.
void TakeFigures(TJob& job, const TAVProbe& probe) {
    TProbeFileInfo info{};
    probe.QueryFileInfo(info);
    job.DurationMs = info.Duration > 0 ? info.Duration / 1000 : -1;
    job.SourceSize = probe.FileSize();
}

} // namespace

QString TfrmMainLogic::ApplyFacts(int row, const TAVProbe& probe, const TRepeatChoice& repeat) {
    TInputOptions in;
    TOutputOptions out;
    repeat(probe, in, out);
    // A source folder kept under the output folder is made with the row.
    if (QString failure = MakeOutputFolder(out.FileName); !failure.isEmpty())
        return failure;
    Rows.Change(row, [&](TJob& job) {
        job.In = in;
        job.Out = out;
        TakeFigures(job, probe);
        job.AwaitingFacts = false;
    });
    Repeats.erase(Rows.Job(row).Key);
    AppendBlock("***File has been added to convert list.");
    return {};
}

void TfrmMainLogic::TakeResults() {
    // Rows change only between the steps of an Add, an edit or a start.
    if (Busy > 0) {
        ResultsHeld = true;
        return;
    }
    // A batch at a time: the window paints and answers between batches.
    constexpr size_t Batch = 64;
    std::vector<int> failed;
    bool added = false;
    for (TSourceResult& result : Readers->Take(Batch)) {
        const std::string& file = result.Work.File;
        if (result.Work.Kind == TSourceWork::Picture) {
            Rows.SetPicture(file, result.Picture);
            continue;
        }
        const int row = Rows.RowOfKey(result.Work.Key);
        const auto repeat = Repeats.find(result.Work.Key);
        if (row < 0 || repeat == Repeats.end() || !Rows.Job(row).AwaitingFacts)
            continue;
        if (!result.Probe) {
            const QString failure = QString::fromStdString(result.Failure);
            AppendBlock("***File load error: " + failure);
            Untold.emplace_back(file, failure);
            failed.push_back(row);
            continue;
        }
        // Its probe, and the file, close as the batch ends.
        if (const QString failure = ApplyFacts(row, *result.Probe, *repeat->second);
            !failure.isEmpty()) {
            AppendBlock("***Cannot do convert, error: " + failure);
            Untold.emplace_back(file, failure);
            failed.push_back(row);
            continue;
        }
        added = true;
    }
    if (!failed.empty()) {
        std::sort(failed.begin(), failed.end(), std::greater<>());
        RemoveAt(failed);
    } else if (added && Repeats.empty()) {
        // Once, when the last of them is read: a large queue takes long to write.
        Queue.SaveNow();
    }
    TellFailures();
}

void TfrmMainLogic::GiveUpLateReads() {
    if (Readers->Idle()) {
        LateReads.stop();
        return;
    }
    if (Busy > 0)
        return;
    std::vector<int> failed;
    const TSourceWorkers::TGivenUp given = Readers->GiveUp(OpenTimeLimitMs);
    for (const auto* works : {&given.Late, &given.Untried})
        for (const TSourceWork& work : *works) {
            if (work.Kind == TSourceWork::Picture) {
                Rows.SetPicture(work.File, {});
                continue;
            }
            const int row = Rows.RowOfKey(work.Key);
            if (row < 0 || !Rows.Job(row).AwaitingFacts)
                continue;
            const QString failure =
                works == &given.Late ? NoAnswerText(work.File) : NoAnswerInFolderText(work.File);
            AppendBlock("***File load error: " + failure);
            Untold.emplace_back(work.File, failure);
            failed.push_back(row);
        }
    if (!failed.empty()) {
        std::sort(failed.begin(), failed.end(), std::greater<>());
        RemoveAt(failed);
    }
    TellFailures();
}

bool TfrmMainLogic::FactsNow(int row, QString& failure) {
    const uint64_t key = Rows.Job(row).Key;
    const std::string file = Rows.Job(row).In.FileName;
    Readers->Drop([key](const TSourceWork& work) { return work.Key == key; });
    const std::shared_ptr<TAVProbe> probe = LoadSource(file, failure);
    if (!probe) {
        // Left for the readers.
        Readers->Submit({TSourceWork::Facts, key, file, {}, 1, BeforeOpen});
        LateReads.start();
        return false;
    }
    if (const auto repeat = Repeats.find(key); failure.isEmpty() && repeat != Repeats.end())
        failure = ApplyFacts(row, *probe, *repeat->second);
    return true;
}

bool TfrmMainLogic::AddFile(const std::string& fileName, int files, const std::string& treeRoot,
                            TRepeatChoice& repeat) {
    QString failure;
    const std::shared_ptr<TAVProbe> probe = LoadSource(fileName, failure);
    // A Cancel while it opened leaves the rest out, as a Cancel of the format dialog does.
    if (!probe)
        return false;
    if (!failure.isEmpty()) {
        AppendBlock("***File load error: " + failure);
        ShowAddFailure(fileName, failure);
        return true;
    }
    // The list shown on every way out, as after a Cancel.
    struct TAfter {
        TfrmMainLogic& Self;
        ~TAfter() { Self.SetListVisible(true); }
    } after{*this};
    if (const QString problem = CatalogueProblem(SettingsFile); !problem.isEmpty()) {
        AppendBlock("***" + problem);
        ShowAddFailure(fileName, problem);
        // The same for every file still to come.
        return false;
    }
    TInputOptions in;
    TOutputOptions out;
    if (!repeat) {
        TFormatChoice choice{files, {}, treeRoot};
        if (!Platform.ChooseOutputFormat(*probe, in, out, choice))
            return false;
        repeat = std::move(choice.Repeat);
    } else {
        repeat(*probe, in, out);
    }
    return AddJob(*probe, in, out);
}

void TfrmMainLogic::RequestPictures() {
    Rows.AskPicturesAgain();
}

void TfrmMainLogic::RequestPicture(const std::string& file) {
    // Unbound libraries would give every row "no picture" for good.
    if (!LibrariesLoaded() || Rows.PictureAsked(file))
        return;
    Rows.PictureOnItsWay(file);
    // Drawn sharp at the screen's scale.
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize box = TJobListModel::PictureBox;
    Readers->Submit({TSourceWork::Picture,
                     0,
                     file,
                     {int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale))},
                     scale,
                     {}});
    LateReads.start();
}

int TfrmMainLogic::OpenRowTask(const TInputOptions& in, QString& failure, TOpenedInput source) {
    auto opened = std::make_shared<TEngineComponent::TOpenedTask>();
    auto given = std::make_shared<TOpenedInput>(std::move(source));
    if (!OpenOffThread(
            in.FileName,
            [opened, given, defaults = CCAVC.TaskDefaults(), in] {
                *opened = TEngineComponent::OpenTask(defaults, in.FileName, &in, std::move(*given));
            },
            failure))
        return -1;
    const int index = CCAVC.AddOpenedTask(std::move(*opened));
    if (index < 0)
        failure = QString::fromStdString(CCAVC.LastErrorText());
    return index;
}

bool TfrmMainLogic::AddJob(TAVProbe& probe, const TInputOptions& in, const TOutputOptions& out) {
    // A source folder kept under the output folder is made with the row.
    if (const QString failure = MakeOutputFolder(out.FileName); !failure.isEmpty()) {
        AppendBlock("***Cannot do convert, error: " + failure);
        ShowAddFailure(in.FileName, failure);
        return true;
    }
    TJob job;
    job.In = in;
    job.Out = out;
    TakeFigures(job, probe);
    QString failure;
    // The source the dialog read goes to the row's task, not opened again.
    const int index = OpenRowTask(in, failure, probe.TakeInput());
    if (index < 0 && failure.isEmpty())
        return false;
    if (index < 0) {
        AppendBlock("***File open error: " + failure);
        ShowAddFailure(in.FileName, failure);
        return true;
    }
    if (!CCAVC.AssignTaskOutput(index, out.FileName, &out)) {
        const QString text = QString::fromStdString(CCAVC.LastErrorText());
        CCAVC.DeleteTask(index);
        AppendBlock("***Cannot do convert, error: " + text);
        ShowAddFailure(in.FileName, tr("the output %1 cannot be written: %2")
                                        .arg(QString::fromStdString(out.FileName), text));
        return true;
    }
    job.Task = index;
    Rows.Append(std::move(job));
    AppendBlock("***File has been added to convert list.");
    SetActionState(asFileAdded);
    Queue.SaveNow();
    return true;
}

void TfrmMainLogic::Remove(int row) {
    if (row >= 0 && row < Rows.Count())
        RemoveAt({row});
}

void TfrmMainLogic::RemoveAt(const std::vector<int>& descending) {
    // In one go: a large list would otherwise be renumbered and saved once per row.
    std::vector<int> tasks;
    std::set<uint64_t> keys;
    std::set<std::string> files;
    for (int row : descending) {
        const TJob& job = Rows.Job(row);
        if (job.Task >= 0)
            tasks.push_back(job.Task);
        if (job.AwaitingFacts)
            keys.insert(job.Key);
        files.insert(job.In.FileName);
    }
    std::sort(tasks.begin(), tasks.end(), std::greater<>());
    for (int task : tasks)
        CCAVC.DeleteTask(task);
    Rows.TasksDeleted(tasks);
    Rows.RemoveRows(descending);
    // Their sources are read no more, nor pictured when no row is left of them.
    for (const uint64_t key : keys)
        Repeats.erase(key);
    std::erase_if(files, [this](const std::string& file) { return Rows.HasFile(file); });
    for (const std::string& file : files)
        Rows.PictureDropped(file);
    Readers->Drop([&](const TSourceWork& work) {
        return work.Kind == TSourceWork::Facts ? keys.count(work.Key) != 0
                                               : files.count(work.File) != 0;
    });
    SetActionState(asRowRemoved);
    // The run may have been waiting for the rows that went.
    if (Running())
        FeedRun();
    Queue.SaveNow();
}

void TfrmMainLogic::RemoveRows(std::vector<int> rows) {
    // From the bottom up, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) { return row < 0 || row >= Rows.Count(); });
    // The rows keep their numbers while the question waits.
    TBusy busy(*this);
    // Several rows, or one being converted, go only when the user says so.
    const bool converting = std::any_of(rows.begin(), rows.end(), [this](int row) {
        const TJobStatus status = Rows.Job(row).Status;
        return status == TJobStatus::Converting || status == TJobStatus::Paused;
    });
    if ((rows.size() > 1 || converting) && Platform.Confirm &&
        !Platform.Confirm(rows.size() == 1
                              ? tr("Stop converting this file and remove it from the list?")
                              : tr("Remove %1 files from the list%2?")
                                    .arg(rows.size())
                                    .arg(converting ? tr(", stopping their conversion") : "")))
        return;
    RemoveAt(rows);
}

bool TfrmMainLogic::CanMoveRow(int row, int step) const {
    const int to = row + step;
    if (row < 0 || row >= Rows.Count() || to < 0 || to >= Rows.Count())
        return false;
    // During a run, only rows it has not started change places.
    return !Running() || (Rows.Job(row).Status == TJobStatus::Queued &&
                          Rows.Job(to).Status == TJobStatus::Queued);
}

void TfrmMainLogic::MoveRow(int row, int step) {
    if (!CanMoveRow(row, step))
        return;
    const int to = row + step;
    Rows.Move(row, to);
    if (Running()) {
        // The run starts its waiting rows in the list's new order; one moved ahead of a row
        // with its task ready gets its own.
        FeedRun();
        std::vector<int> order;
        for (int r = 0; r < Rows.Count(); ++r)
            if (Rows.Job(r).Status == TJobStatus::Queued && Rows.Job(r).Task >= 0)
                order.push_back(Rows.Job(r).Task);
        // One of them started meanwhile: the list goes back as it was.
        if (!CCAVC.ReorderPending(order)) {
            Rows.Move(to, row);
            return;
        }
    }
    Queue.SaveNow();
}

bool TfrmMainLogic::CanRetry() const {
    const auto& jobs = Rows.AllJobs();
    return !Running() && std::any_of(jobs.begin(), jobs.end(),
                                     [](const TJob& job) { return NeedsRetry(job.Status); });
}

void TfrmMainLogic::Retry() {
    if (!CanRetry())
        return;
    Rows.Requeue(false);
    Start();
}

void TfrmMainLogic::RunAgain() {
    if (Running() || Rows.Count() == 0)
        return;
    Rows.Requeue(true);
    Start();
}

void TfrmMainLogic::EditRow(int row) {
    if (Running() || row < 0 || row >= Rows.Count() || !BindLibraries())
        return;
    TBusy busy(*this);
    const std::string input = Rows.Job(row).In.FileName;
    QString failure;
    const std::shared_ptr<TAVProbe> probe = LoadSource(input, failure);
    if (!probe)
        return;
    if (!failure.isEmpty()) {
        ShowAddFailure(input, failure);
        return;
    }
    TInputOptions in;
    TOutputOptions out;
    TFormatChoice choice;
    if (!Platform.ChooseOutputFormat(*probe, in, out, choice))
        return;
    // A row still awaiting its facts has them now.
    const uint64_t key = Rows.Job(row).Key;
    Repeats.erase(key);
    Readers->Drop([key](const TSourceWork& work) { return work.Key == key; });
    const int task = Rows.Job(row).Task;
    if (task >= 0) {
        // Made with the old settings: the next run makes it afresh.
        CCAVC.DeleteTask(task);
        Rows.TaskDeleted(task);
    }
    Rows.Change(row, [&](TJob& job) {
        job.In = in;
        job.Out = out;
        if (std::exchange(job.AwaitingFacts, false))
            TakeFigures(job, *probe);
        job.ClearFigures();
        job.Status = TJobStatus::Queued;
        job.Reason.clear();
        job.EndedWithoutError = false;
    });
    AppendBlock("***Output settings changed: " + QString::fromStdString(input));
    Queue.SaveNow();
    SetActionState(RunEnded() ? asRunEnded : asFileAdded);
}

void TfrmMainLogic::Clear() {
    CCAVC.DeleteAllTasks();
    Readers->DropAll();
    Repeats.clear();
    Rows.Clear();
    Rows.PicturesDropped();
    Queue.SaveNow();
    SetActionState(asListCleared);
    LogLines.clear();
    emit LogCleared();
    SetListVisible(false);
    Controller.ListCleared();
    emit StatusChanged();
}

// The run.

int TfrmMainLogic::MakeTask(int row, std::set<std::string>& runNames,
                            const TAfterRunOptions& options) {
    // Opening waits in an event loop, where the list may change: the row is found again by
    // its key afterwards.
    const uint64_t key = Rows.Job(row).Key;
    auto leave = [this, key] {
        if (const int r = Rows.RowOfKey(key); r >= 0)
            Rows.Change(r, [](TJob& j) { j.InRun = false; });
        return -1;
    };
    // The name is decided now, by the rule of Add: a Done row run again, or two sources of one
    // name, never write over a file unasked, and never two rows of a run onto one name.
    // Claimed for the run: another Tessaly or tessaly-cli writing into the folder takes another.
    // A row added a moment ago may not have its facts yet.
    QString failure;
    if (Rows.Job(row).AwaitingFacts) {
        const bool read = FactsNow(row, failure);
        row = Rows.RowOfKey(key);
        if (row < 0)
            return -1;
        if (!read || (failure.isEmpty() && Rows.Job(row).AwaitingFacts))
            return leave();
    }
    if (!failure.isEmpty())
        return FailRow(row, failure);
    TOutputClaim claim;
    const std::string name =
        ClaimOutputName(Rows.Job(row).Out.FileName, runNames, options.Overwrite, claim);
    Controller.Hold(std::move(claim));
    if (name != Rows.Job(row).Out.FileName)
        Rows.Change(row, [&](TJob& j) { j.Out.FileName = name; });
    const TJob& job = Rows.Job(row);
    // An unfinished file is kept or removed as the settings say when the row starts.
    TOutputOptions out = job.Out;
    out.KeepPartial = !options.DelFileWhenCanceled;
    // An output folder gone since the Add is made again.
    failure = MakeOutputFolder(job.Out.FileName);
    int index = -1;
    if (failure.isEmpty()) {
        index = OpenRowTask(job.In, failure);
        row = Rows.RowOfKey(key);
        // Removed while its source opened.
        if (row < 0) {
            if (index >= 0)
                CCAVC.DeleteTask(index);
            return -1;
        }
        // Cancelled while its source opened: left for a later run.
        if (index < 0 && failure.isEmpty())
            return leave();
    }
    if (index >= 0 && !CCAVC.AssignTaskOutput(index, out.FileName, &out)) {
        failure = QString::fromStdString(CCAVC.LastErrorText());
        CCAVC.DeleteTask(index);
    }
    if (!failure.isEmpty())
        return FailRow(row, failure);
    Rows.Change(row, [&](TJob& j) { j.Task = index; });
    return 1;
}

int TfrmMainLogic::FailRow(int row, const QString& failure) {
    AppendBlock("***Cannot do convert, error: " + failure);
    Rows.Change(row, [&](TJob& j) {
        j.Status = TJobStatus::Failed;
        j.Reason = failure;
        j.Log << failure;
    });
    // A file gone or a folder no longer writable since it was added: said like a failure.
    const QString text = tr("%1 was not converted:\n%2")
                             .arg(QString::fromStdString(Rows.Job(row).In.FileName), failure);
    if (!Feeding) {
        Platform.ShowMessage(QMessageBox::Warning, text);
        return 0;
    }
    // Said once the feed is over (FeedRun): a message waiting for a user away from the machine
    // must not hold the next rows back.
    LaterFailures << text;
    return 0;
}

void TfrmMainLogic::SayLaterFailures() {
    // Opening a source waits in an event loop, where this may come: the feed says them.
    if (Feeding || LaterFailures.isEmpty())
        return;
    Platform.ShowMessage(QMessageBox::Warning, std::exchange(LaterFailures, {}).join("\n\n"));
}

void TfrmMainLogic::Start() {
    if (!BindLibraries())
        return;
    TBusy busy(*this);
    CCAVC.SetLogLevel(llInfo);
    CCAVC.ThreadPriority = tpLower;
    // The queued rows run in the list's order: their tasks are made afresh, as the run goes.
    CCAVC.DeleteAllTasks();
    Rows.TasksDeleted();
    RunNames.clear();
    Controller.ReleaseClaims();
    // Read once for the run: overwriting, what becomes of an unfinished file, files at once.
    RunOptions = LoadOptions(SettingsFile);
    int queued = 0;
    for (int r = 0; r < Rows.Count(); ++r) {
        const bool queuedRow = Rows.Job(r).Status == TJobStatus::Queued;
        Rows.Change(r, [&](TJob& job) { job.InRun = queuedRow; });
        if (!queuedRow)
            continue;
        Rows.Change(r, [](TJob& job) {
            job.Done = 0;
            job.Reason.clear();
            job.ClearFigures();
        });
        ++queued;
    }
    Reporter.Tally = {queued, 0, 0, 0};
    const bool made = FeedRun();
    Queue.SaveNow();
    if (!made) {
        Controller.BeginEmpty();
        SetActionState(asRunEnded);
        emit StatusChanged();
        return;
    }
    SetActionState(asRunStarted);
    Controller.Begin(std::max(1, RunOptions.SimultaneousConversions), [this] {
        Reporter.Started(OverallFraction());
        emit StatusChanged();
    });
}

bool TfrmMainLogic::FeedRun() {
    // Opening a source waits in an event loop, where another row may end: that feed is made
    // by the one under way, once it is done.
    if (Feeding) {
        FeedAgain = true;
        return false;
    }
    Feeding = true;
    const int atOnce = std::max(1, RunOptions.SimultaneousConversions);
    auto stopped = [this] { return Controller.StopRequested() && Controller.Running(); };
    bool left = false;
    std::vector<uint64_t> made; // the rows given a task
    do {
        FeedAgain = false;
        left = false;
        int open = 0; // made and not ended
        // Rows waiting with a task are never behind one without: a row moved up is made.
        int lastWaiting = LastWaitingRow();
        for (int r = 0; r < Rows.Count() && !stopped(); ++r) {
            const TJob& job = Rows.Job(r);
            if (!job.InRun || job.Status != TJobStatus::Queued || job.Task >= 0) {
                open += job.InRun && job.Task >= 0 &&
                        (job.Status == TJobStatus::Queued || job.Status == TJobStatus::Converting ||
                         job.Status == TJobStatus::Paused);
                continue;
            }
            // Those running and as many again, ready for when they end.
            if (open >= 2 * atOnce && r > lastWaiting) {
                left = true;
                continue;
            }
            const uint64_t key = job.Key;
            const int result = MakeTask(r, RunNames, RunOptions);
            Reporter.Tally.Count -= result < 0;
            Reporter.Tally.Failed += result == 0;
            if (result > 0)
                made.push_back(key);
            // The list may have changed while the source opened: counted again from the top.
            r = -1;
            open = 0;
            left = false;
            lastWaiting = LastWaitingRow();
        }
    } while (FeedAgain);
    Feeding = false;
    if (!LaterFailures.isEmpty())
        QTimer::singleShot(0, this, [this] { Guarded([this] { SayLaterFailures(); }); });
    // The new tasks join the run before it may end; tasks of rows added since it began do not,
    // nor, after a stop (made while it came), any: a stopped run takes nothing new.
    std::vector<int> tasks;
    for (const uint64_t key : made)
        if (const int r = Rows.RowOfKey(key); r >= 0 && Rows.Job(r).Task >= 0)
            tasks.push_back(Rows.Job(r).Task);
    if (!tasks.empty() && Controller.Running() && !stopped())
        CCAVC.RunTasks(atOnce, tasks);
    CCAVC.HoldRun(left && !stopped());
    return !tasks.empty();
}

int TfrmMainLogic::LastWaitingRow() const {
    for (int r = Rows.Count() - 1; r >= 0; --r)
        if (Rows.Job(r).InRun && Rows.Job(r).Status == TJobStatus::Queued && Rows.Job(r).Task >= 0)
            return r;
    return -1;
}

void TfrmMainLogic::EndUnmadeRows() {
    for (int r = 0; r < Rows.Count(); ++r) {
        const TJob& job = Rows.Job(r);
        if (!job.InRun || job.Task >= 0 || job.Status != TJobStatus::Queued)
            continue;
        Rows.Change(r, [](TJob& j) {
            j.Done = 1.0;
            j.EndedWithoutError = true;
            j.Status = EndStatus(false, false, false, false);
        });
    }
}

void TfrmMainLogic::Stop() {
    SetActionState(asStopRequested);
    // Nothing left worth keeping the machine awake for; the run's end clears the taskbar.
    Controller.Stop([this] {
        Reporter.ReleaseInhibit();
        EndUnmadeRows();
    });
}

void TfrmMainLogic::Pause() {
    // The inhibit stays: a paused run is still a run, and one the user means to resume; a
    // machine asleep when they come back to press Resume would surprise them more.
    SetActionState(asPaused);
    const bool held = Controller.Pause();
    Rows.ChangeStatuses(TJobStatus::Converting, TJobStatus::Paused);
    if (held) {
        Reporter.Paused();
        emit StatusChanged();
    }
}

void TfrmMainLogic::Resume() {
    SetActionState(asResumed);
    const bool resumed = Controller.Resume();
    Rows.ChangeStatuses(TJobStatus::Paused, TJobStatus::Converting);
    if (resumed) {
        Reporter.Resumed();
        emit StatusChanged();
    }
}

void TfrmMainLogic::ApplyLog(int index, const QString& line) {
    AppendLog(line);
    if (const int row = FindRowByIndex(index); row >= 0)
        Rows.Change(row, [&](TJob& job) { job.Log << line; });
}

void TfrmMainLogic::ApplyProgress(int index, int currentMs, int64_t size, int totalMs) {
    const int row = FindRowByIndex(index);
    if (row < 0)
        return;
    // Before anything is written the engine may report a time far below zero.
    const int current = std::max(currentMs, 0);
    int64_t percent = totalMs > 0 ? int64_t(current) * 100 / totalMs : 0;
    percent = std::clamp<int64_t>(percent, 0, 100);
    const bool started = Rows.Job(row).Status != TJobStatus::Converting &&
                         Rows.Job(row).Status != TJobStatus::Paused;
    Rows.Change(row, [&](TJob& job) {
        // A report sent before the pause arrives after it: the row stays paused.
        job.Status = Controller.State() == rsPaused ? TJobStatus::Paused : TJobStatus::Converting;
        job.Percent = int(percent);
        job.CurrentMs = current;
        job.OutputSize = size;
        if (totalMs > 0)
            job.Done = std::clamp(double(current) / totalMs, 0.0, 1.0);
    });
    emit RowProgressed(row);
    if (started)
        Queue.SaveSoon();
    emit StatusChanged();
    Reporter.Progressed(OverallFraction());
}

void TfrmMainLogic::ApplyTerminate(int index, bool finished, bool exception,
                                   const std::string& message, bool written,
                                   const std::string& warning) {
    const int row = FindRowByIndex(index);
    if (index < 0) {
        SetActionState(asRunEnded);
        Controller.End();
        Rows.TasksDeleted();
        ApplyRunEnd();
    } else if (finished && row >= 0) {
        Rows.Change(row, [](TJob& job) { job.Percent = 100; });
    }
    if (row >= 0) {
        // Settings are read when used, so that a change made during the run counts.
        const TAfterRunOptions options = LoadOptions(SettingsFile);
        Rows.Change(row, [&](TJob& job) {
            job.Done = 1.0;
            job.EndedWithoutError = !exception;
            job.Status = EndStatus(finished, exception,
                                   written || job.Status == TJobStatus::Converting ||
                                       job.Status == TJobStatus::Paused,
                                   !warning.empty());
            job.Reason =
                exception ? QString::fromStdString(message)
                : job.Status == TJobStatus::Stopped
                    ? QString(QT_TRANSLATE_NOOP("tessaly::TJobListModel", "stopped by the user"))
                : !warning.empty() ? QString::fromStdString(warning)
                                   : QString();
        });
        Reporter.Tally.Converted += finished && !exception;
        Reporter.Tally.Failed += Rows.Job(row).Status == TJobStatus::Failed;
        Reporter.Tally.Stopped += Rows.Job(row).Status == TJobStatus::Stopped;
        Queue.SaveSoon();
        const TJob& job = Rows.Job(row);
        // The target itself is untouched by an unfinished run: the task wrote to a temporary
        // file and removed it (or kept it as NAME.partial.EXT, which its log says).
        if (!finished && written && options.DelFileWhenCanceled)
            AppendBlock("***Unfinished output removed; the target is as it was: " +
                        QString::fromStdString(job.Out.FileName));
        // A source not wholly converted is kept: the rest of it may be recovered.
        if (finished && !exception && warning.empty() && options.DeleteSourceWhenDone) {
            const QString source = QString::fromStdString(job.In.FileName);
            // Only ever to the trash: a failure leaves the file where it is.
            AppendBlock((Platform.MoveToTrash(source)
                             ? "***Source moved to the trash: "
                             : "***Cannot move the source to the trash: ") +
                        source);
        }
        emit StatusChanged();
        Reporter.Progressed(OverallFraction());
    }
    // The next rows' tasks, before a message box waits for the user.
    if (index >= 0 && Controller.Running())
        FeedRun();
    if (exception) {
        QString text = QString::fromStdString(message);
        if (row >= 0)
            text = tr("%1 was not converted:\n%2")
                       .arg(QString::fromStdString(Rows.Job(row).In.FileName), text);
        Platform.ShowMessage(QMessageBox::Warning, text);
    }
}

void TfrmMainLogic::ApplyRunEnd() {
    Queue.SavePending();
    emit StatusChanged();
    // The user who stopped the run is at the machine: no notification for it.
    Reporter.Ended(!Controller.StopRequested());
    const TAfterRunOptions options = LoadOptions(SettingsFile);
    if (options.OpenFolderWhenDone) {
        std::set<std::string> opened;
        for (int r = 0; r < Rows.Count(); ++r) {
            const TJob& job = Rows.Job(r);
            if (job.EndedWithoutError && opened.insert(job.OutputFolder()).second)
                Platform.OpenFolder(QString::fromStdString(job.OutputFolder()));
        }
    }
    if (options.ShunDownWhenDone && !Controller.StopRequested())
        Platform.PowerOff();
}

void TfrmMainLogic::DetachAndStop() {
    Controller.DetachAndStop();
    // The run's end will not reach us any more: the program is going, quietly.
    Reporter.Ended(false);
}

// The status line.

double OverallFraction(const std::vector<int64_t>& durations, const std::vector<double>& done) {
    double known = 0;
    int knownCount = 0;
    for (int64_t d : durations)
        if (d > 0) {
            known += double(d);
            ++knownCount;
        }
    const double fallback = knownCount ? known / knownCount : 1.0;
    double total = 0, part = 0;
    for (size_t i = 0; i < durations.size() && i < done.size(); ++i) {
        const double weight = durations[i] > 0 ? double(durations[i]) : fallback;
        total += weight;
        part += weight * std::clamp(done[i], 0.0, 1.0);
    }
    return total > 0 ? part / total : 0.0;
}

double TfrmMainLogic::OverallFraction() const {
    std::vector<int64_t> durations;
    std::vector<double> done;
    for (int r = 0; r < Rows.Count(); ++r) {
        if (!Rows.Job(r).InRun)
            continue;
        durations.push_back(Rows.Job(r).DurationMs);
        done.push_back(Rows.Job(r).Done);
    }
    return tessaly::OverallFraction(durations, done);
}

int TfrmMainLogic::OverallPercent() const {
    return int(OverallFraction() * 100);
}

QString TfrmMainLogic::StatusText() const {
    return Reporter.StatusText(Controller.State(), Controller.StopRequested(), OverallFraction());
}

} // namespace tessaly
