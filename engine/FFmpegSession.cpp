// The session's life: creation, reset between tasks, release, process-wide locks.
#include "engine/AloneEncoders.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "engine/LogRouting.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/SwScaleHlpr.h"

namespace tessaly {

// A function's static is built at the first call, by one thread alone, so the lock can be used
// from any point of the program's start. Codecs are opened and freed under it by all sessions. The
// mutex is not recursive.
std::mutex& CodecLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& PreviewLock() {
    static std::mutex lock;
    return lock;
}

TCustomFFmpeg::TCustomFFmpeg() : Run(std::make_unique<TRunData>()) {}

// The encoder picked earlier counts only while it still makes the stream's codec id; if the id was
// changed since, the library's default for the new id is taken. Null when there is none, which
// callers have to check.
const AVCodec* TOutputStreamSetup::ChosenEncoder() const {
    return Encoder && Encoder->id == Codec->codec_id ? Encoder
                                                     : av::avcodec_find_encoder(Codec->codec_id);
}

// Copied streams and streams without a codec context are passed over; one encoder that must run
// alone is enough.
bool TCustomFFmpeg::EncodesAlone() const {
    for (const auto& output : OutputFiles)
        for (const TOutputStreamSetup& stream : output->Streams)
            if (!stream.StreamCopy && stream.Codec && RunsAlone(stream.ChosenEncoder()))
                return true;
    return false;
}

int TCustomFFmpeg::HookFrameNumber() const {
    return Run->HookFrames;
}

TCustomFFmpeg::~TCustomFFmpeg() {
    // A run still going is stopped and its threads joined: nothing outlives the session.
    WaitForEnd();
    ReleaseSession();
}

// Reached at a run's end, on a failed start, from ResetSession and from the destructor, so it has
// to bear being called on a session already emptied. The error texts and the size and frame counts
// are left for the owner to read after the run; ResetSession clears those.
void TCustomFFmpeg::ReleaseSession() {
    if (Hooks)
        FrameHookRelease(Hooks);
    // Before the lists are cleared, while the session still holds its outputs.
    TOutputMaker(*this).FinishOutputs();
    OutputFiles.clear();
    InputFiles.clear();
    SourceGuard.Clear();
    InputTsOffsets.clear();
    InputSkips.clear();
    InputRateEmu.clear();
    SessionConfig.VideoBsfChain.clear();
    SessionConfig.AudioBsfChain.clear();
    SessionConfig.SubtitleBsfChain.clear();
    for (auto& context : CodecOptions)
        context.reset();
    FormatOptions.reset();
    ScalerOptions.reset();
    Run->DecodedFrame.reset();
    Run->CopiedPacket.reset();
    Run->HookFrames = 0;
    Run->HookAction = haContinue;
    Run->CustomHookEnabled = true;
    Run->CustomHookConversion = TRGBConversionState();
    Run->PreviewConversion = TRGBConversionState();
    {
        // The previewer is dropped under the process-wide preview lock, held for this block alone.
        std::lock_guard guard(PreviewLock());
        Run->Previewer.reset();
    }
}

void TCustomFFmpeg::ResetSession() {
    if (!LibrariesLoaded())
        return;
    // A reset session can run again: whatever ran or was reported before has ended first.
    if (State.load() != TRunState::Idle || Worker || TerminateThread.joinable())
        WaitForEnd();
    // After the wait above, so that no thread is running in the worker destroyed here.
    Worker.reset();
    State = TRunState::Idle;
    StopRequested = PauseRequested = false;
    Run->LastPreview = TRunData::NoPreviewYet;
    ReleaseSession();
    // Back to defaults before the scaler below takes its flags from here.
    S = TSessionSettings();
    LastError.clear();
    FinishedFlag = ErrorFlag = WroteOutput = false;
    RunError.clear();
    RunWarning.clear();
    Run->DecodeDamage = 0;
    Run->VideoSize = Run->AudioSize = Run->ExtraSize = 0;
    Run->DupCount = Run->DropCount = 0;
    Run->ReportedTime = 0;

    // The order is a contract with CodecOptionContext, which finds video at 0, audio at 1, data at
    // 2, subtitles at 3 and attachments at 4.
    static const AVMediaType Types[] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                        AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
    for (size_t t = 0; t < CodecOptions.size(); ++t) {
        CodecOptions[t].reset(av::avcodec_alloc_context3(nullptr));
        if (!CodecOptions[t])
            throw FFMpegException("Failed to allocate the codec option defaults");
        CodecOptions[t]->codec_type = Types[t];
    }
    FormatOptions.reset(av::avformat_alloc_context());
    ScalerOptions.reset(av::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                           S.Picture.SwsFlags, nullptr, nullptr, nullptr));
    if (!FormatOptions || !ScalerOptions)
        throw FFMpegException("Failed to allocate the option defaults");
}

// The session keeps ownership, and the pointer ends with the next release or reset. Null for a
// type without option defaults.
AVCodecContext* TCustomFFmpeg::CodecOptionContext(AVMediaType type) const {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return CodecOptions[0].get();
    case AVMEDIA_TYPE_AUDIO:
        return CodecOptions[1].get();
    case AVMEDIA_TYPE_DATA:
        return CodecOptions[2].get();
    case AVMEDIA_TYPE_SUBTITLE:
        return CodecOptions[3].get();
    case AVMEDIA_TYPE_ATTACHMENT:
        return CodecOptions[4].get();
    default:
        return nullptr;
    }
}

const TBsfChain& TSessionConfig::PendingBsfChain(AVMediaType type) const {
    switch (type) {
    case AVMEDIA_TYPE_AUDIO:
        return AudioBsfChain;
    case AVMEDIA_TYPE_SUBTITLE:
        return SubtitleBsfChain;
    // Every type other than sound and subtitles gets the video chain.
    default:
        return VideoBsfChain;
    }
}

// Without a handler the text is dropped.
void TCustomFFmpeg::Log(int level, const std::string& text) const {
    if (LogHandler)
        LogHandler(level, text);
}

} // namespace tessaly
