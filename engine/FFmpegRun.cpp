// A session's run: its worker thread, stop, pause and resume, and the end notification.
#include "engine/AloneEncoders.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"

#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Per-thread nice values; raising priority needs privileges and quietly stays normal.
void ApplyPriority(TThreadPriority priority) {
    static const int Nice[] = {19, 15, 5, 0, -5, -10, -15};
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (priority == tpIdle) {
        sched_param param{};
        sched_setscheduler(tid, SCHED_IDLE, &param);
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), Nice[priority]);
}

} // namespace

bool SvtAv1WithoutPicture(const AVCodecContext* encoder) {
    return encoder->codec && std::strcmp(encoder->codec->name, "libsvtav1") == 0 &&
           encoder->frame_number == 0;
}

void TOpenCodecClose::operator()(AVCodecContext* context) const {
    // Two-pass statistics read for the encoder are ours to free.
    av::av_freep(&context->stats_in);
    // A run that failed or ended before SVT-AV1 had a picture: it is given a blank one and the
    // end of the stream, and what it makes is dropped, so that freeing it returns. A context
    // never opened refuses the picture and is freed as it is.
    if (SvtAv1WithoutPicture(context)) {
        TFramePtr picture(av::av_frame_alloc());
        TPacketPtr packet(av::av_packet_alloc());
        if (picture && packet) {
            picture->format = context->pix_fmt;
            picture->width = context->width;
            picture->height = context->height;
            picture->pts = 0;
        }
        if (picture && packet && av::av_frame_get_buffer(picture.get(), 0) >= 0) {
            for (AVBufferRef* plane : picture->buf)
                if (plane)
                    std::memset(plane->data, 0, plane->size);
            if (av::avcodec_send_frame(context, picture.get()) >= 0 &&
                av::avcodec_send_frame(context, nullptr) >= 0)
                while (av::avcodec_receive_packet(context, packet.get()) >= 0)
                    av::av_packet_unref(packet.get());
        }
    }
    const TAloneEncoderRelease release(context);
    std::lock_guard guard(CodecLock());
    av::avcodec_free_context(&context);
}

TFFmpegThread::TFFmpegThread(TCustomFFmpeg& session, TThreadPriority priority) {
    Thread = std::thread([this, &session, priority] {
        {
            std::unique_lock lock(Lock);
            Wake.wait(lock, [this] { return Started || Abandoned; });
            if (Abandoned)
                return;
        }
        ApplyPriority(priority);
        session.RunBody();
    });
}

TFFmpegThread::~TFFmpegThread() {
    Join();
}

void TFFmpegThread::Resume() {
    std::lock_guard guard(Lock);
    Started = true;
    Wake.notify_all();
}

bool TFFmpegThread::Suspended() const {
    std::lock_guard guard(Lock);
    return !Started;
}

void TFFmpegThread::Join() {
    {
        std::lock_guard guard(Lock);
        if (!Started)
            Abandoned = true;
        Wake.notify_all();
    }
    if (!Thread.joinable())
        return;
    // A session freed from its own end notification cannot wait for itself.
    if (Thread.get_id() == std::this_thread::get_id())
        Thread.detach();
    else
        Thread.join();
}

TFFmpegThread* TCustomFFmpeg::StartRun(bool threaded, TThreadPriority priority) {
    const char* failure = OutputFiles.empty()  ? "Must supply at least one output file"
                          : InputFiles.empty() ? "Must supply at least one input file"
                                               : nullptr;
    // A session runs once; one whose end a stop before its start is reporting never runs.
    TRunState idle = TRunState::Idle;
    if (!State.compare_exchange_strong(idle, failure ? TRunState::Ending : TRunState::Running))
        return nullptr;
    if (failure) {
        ErrorFlag = true;
        RunError = failure;
        auto fail = [this, failure] {
            ReleaseSession();
            Log(-1, failure);
            EndNotification();
        };
        // A threaded start reports from a thread of its own, as its worker would: the caller
        // may hold locks the report takes.
        if (threaded)
            TerminateThread = std::thread(fail);
        else
            fail();
        return nullptr;
    }
    StopRequested = false;
    PauseRequested = false;
    FinishedFlag = false;
    if (!threaded) {
        RunBody();
        return nullptr;
    }
    Worker = std::make_unique<TFFmpegThread>(*this, priority);
    return Worker.get();
}

void TCustomFFmpeg::StopRun() {
    std::lock_guard guard(PauseLock);
    StopRequested = true;
    PauseWake.notify_all();
    // A run stopped before its worker was started still has to end.
    if (Worker && Worker->Suspended())
        Worker->Resume();
}

void TCustomFFmpeg::StopOrFinish() {
    TRunState idle = TRunState::Idle;
    if (State.compare_exchange_strong(idle, TRunState::Ending)) {
        // Never started: its end is reported from a thread of its own, as a run's would be.
        // A session is Idle again only after ResetSession joined its last reporter; were one
        // left, it is joined with the others later: the caller holds the component's lock,
        // which a reporter takes.
        if (TerminateThread.joinable())
            EarlierReporters.push_back(std::move(TerminateThread));
        TerminateThread = std::thread([this] {
            ApplyPriority(tpIdle);
            EndNotification();
        });
        return;
    }
    if (idle == TRunState::Running)
        StopRun();
}

void TCustomFFmpeg::JoinThreads() {
    if (Worker)
        Worker->Join();
    for (std::thread& reporter : EarlierReporters)
        reporter.join();
    EarlierReporters.clear();
    if (TerminateThread.joinable()) {
        if (TerminateThread.get_id() == std::this_thread::get_id())
            TerminateThread.detach();
        else
            TerminateThread.join();
    }
}

void TCustomFFmpeg::WaitForEnd() {
    StopRun();
    JoinThreads();
}

void TCustomFFmpeg::PauseRun() {
    std::lock_guard guard(PauseLock);
    if (State.load() == TRunState::Running)
        PauseRequested = true;
}

void TCustomFFmpeg::ResumeRun() {
    std::lock_guard guard(PauseLock);
    PauseRequested = false;
    PauseWake.notify_all();
    if (Worker && Worker->Suspended())
        Worker->Resume();
}

bool TCustomFFmpeg::CheckPause() {
    if (PauseRequested) {
        std::unique_lock lock(PauseLock);
        PauseWake.wait(lock, [this] { return !PauseRequested || StopRequested; });
    }
    return !StopRequested;
}

void TCustomFFmpeg::RunBody() {
    FinishedFlag = false;
    try {
        TTranscodeRun(*this).Transcode();
    } catch (const TStoppedInSetUp&) {
        // Stopped before it had begun: not finished, and no error.
    } catch (const std::exception& e) {
        Log(-1, e.what());
        ErrorFlag = true;
        RunError = e.what();
    }
    ReleaseSession();
    TRunState running = TRunState::Running;
    State.compare_exchange_strong(running, TRunState::Ending);
    EndNotification();
}

void TCustomFFmpeg::EndNotification() {
    // Ended before the handler runs: the handler may free the session, so nothing here
    // touches it afterwards.
    State = TRunState::Ended;
    if (TerminateHandler)
        TerminateHandler(*this);
}

} // namespace tessaly
