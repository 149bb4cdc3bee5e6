/*
 * Prints what a media file holds: its format, length, size and tags, then one line for each
 * stream. ProbeCommand loads the files one after another into a single probe, and PrintFile picks
 * a printer by stream type. The printers read from the open probe, so they have to run between
 * LoadFile and Close. Descriptions go to stdout and errors to stderr, which keeps piped output
 * free of messages.
 */
#include "cli/Commands.h"

#include "media/AVCodecHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"

#include <cinttypes>
#include <cstdio>

namespace tessaly::cli {

namespace {

// Gives hours:minutes:seconds.hundredths, cut off and not rounded: 3723456789 microseconds are
// 372345 hundredths, or 3723 whole seconds, printed as 1:02:03.45. Hours are not padded and may
// pass 24.
std::string ClockText(int64_t microseconds) {
    if (microseconds < 0 || microseconds == AV_NOPTS_VALUE)
        return "unknown";
    int64_t centis = microseconds / 10000;
    int64_t seconds = centis / 100;
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64,
                  seconds / 3600, seconds / 60 % 60, seconds % 60, centis % 100);
    return text;
}

// An empty tag prints nothing, not even its label. The value must not be null, as its first
// character is read.
void PrintTag(const char* label, const char* value) {
    if (value[0])
        std::printf("  %-10s %s\n", label, value);
}

// Builds one line piece by piece: a property that is not set is left out together with its comma,
// and the line end comes last.
void PrintVideo(const TAVProbe& probe, int index) {
    TProbeVideoInfo info;
    probe.QueryVideoStream(index, info);
    std::printf("  Stream #%d: video %s, %dx%d", index, info.CodecName, info.Width, info.Height);
    // Both parts are checked, since a zero denominator would make the division meaningless.
    if (info.FrameRateNum > 0 && info.FrameRateDen > 0)
        std::printf(", %.3g fps", static_cast<double>(info.FrameRateNum) / info.FrameRateDen);
    if (info.AspectRatio > 0)
        std::printf(", display aspect %.3f", info.AspectRatio);
    if (info.Rotation || info.Mirrored)
        std::printf(", shown turned %d degrees clockwise%s", info.Rotation,
                    info.Mirrored ? " and mirrored" : "");
    // The name is null for a format the library does not know, and then nothing is printed.
    if (const char* pixels = av::av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.PixelFormat)))
        std::printf(", %s", pixels);
    // Whole kilobits, cut off: 128500 prints as 128 kbit/s.
    if (info.BitRate > 0)
        std::printf(", %d kbit/s", info.BitRate / 1000);
    if (info.Language[0])
        std::printf(", language %s", info.Language);
    std::printf("\n");
}

void PrintAudio(const TAVProbe& probe, int index) {
    TProbeAudioInfo info;
    probe.QueryAudioStream(index, info);
    std::printf("  Stream #%d: audio %s, %d Hz, %d channel%s", index, info.CodecName,
                info.SampleRate, info.Channels, info.Channels == 1 ? "" : "s");
    if (const char* samples =
            av::av_get_sample_fmt_name(static_cast<AVSampleFormat>(info.SampleFormat)))
        std::printf(", %s", samples);
    if (info.BitRate > 0)
        std::printf(", %d kbit/s", info.BitRate / 1000);
    if (info.Language[0])
        std::printf(", language %s", info.Language);
    std::printf("\n");
}

// Reads the stream straight from the format context, unlike the video and audio printers, which
// query the probe. A type that is neither subtitle nor attachment is shown as data.
void PrintOther(const TAVProbe& probe, int index) {
    const AVStream* stream = probe.FormatContext()->streams[index];
    const char* kind = stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE     ? "subtitle"
                       : stream->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT ? "attachment"
                                                                                 : "data";
    std::printf("  Stream #%d: %s %s\n", index, kind,
                av::avcodec_get_name(stream->codecpar->codec_id));
}

void PrintFile(const TAVProbe& probe, const std::string& file) {
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    std::printf("%s\n", file.c_str());
    std::printf("  %-10s %s", "Format:", probe.FormatContext()->iformat->name);
    // The line end of the row before is printed first here, and this row's by the Size line, so
    // that the seconds below can still join the duration: 5250000 gives 0:00:05.25 (5.250 s).
    std::printf("\n  %-10s %s", "Duration:", ClockText(info.Duration).c_str());
    if (info.Duration > 0)
        std::printf(" (%.3f s)", info.Duration / 1e6);
    std::printf("\n  %-10s %" PRId64 " bytes\n", "Size:", probe.FileSize());
    if (info.BitRate > 0)
        std::printf("  %-10s %d kbit/s\n", "Bit rate:", info.BitRate / 1000);
    PrintTag("Title:", info.Title);
    PrintTag("Author:", info.Author);
    PrintTag("Album:", info.Album);
    // i is the stream's index in the file, the number shown after "#", so numbering runs on across
    // the types.
    for (int i = 0; i < probe.StreamCount(); ++i) {
        switch (probe.StreamType(i)) {
        case AVMEDIA_TYPE_VIDEO:
            PrintVideo(probe, i);
            break;
        case AVMEDIA_TYPE_AUDIO:
            PrintAudio(probe, i);
            break;
        default:
            PrintOther(probe, i);
            break;
        }
    }
}

} // namespace

// A file that cannot be read does not end the loop: the rest are still printed, and the result is
// 1 if at least one failed. With no files it is 0.
int ProbeCommand(const std::vector<std::string>& files) {
    TAVProbe probe;
    int result = 0;
    for (const std::string& file : files) {
        if (!probe.LoadFile(file, "")) {
            // The same line as run and convert give for a file they cannot read.
            std::fprintf(stderr, "tessaly-cli: %s\n",
                         NameFile(file, probe.LastErrorText()).c_str());
            result = 1;
            continue;
        }
        PrintFile(probe, file);
        // The probe is used again for the next file, so this one is closed once its lines are
        // printed.
        probe.Close();
    }
    return result;
}

} // namespace tessaly::cli
