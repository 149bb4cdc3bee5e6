// Progress: the figures of a running transcode for the progress handler, or a status line,
// and the final statistics.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// Takes the squared error as a share of the peak: 0.0001 gives 40 dB, and no error at all gives
// infinity.
double Psnr(double error) {
    return -10.0 * std::log10(error);
}

// Appends within a fixed 1024-byte line.
struct TReportLine {
    char Text[1024] = "";
    size_t Used = 0;
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The last byte is kept for the terminator, so a line that holds 1023 characters takes
        // nothing more.
        if (Used >= sizeof Text - 1)
            return;
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length it wanted, not what fitted: with 1000 used and 50 wanted,
        // Used is clamped to 1023 and the text stays terminated.
        int n = std::vsnprintf(Text + Used, sizeof Text - Used, format, args);
        va_end(args);
        if (n > 0)
            Used = std::min(sizeof Text - 1, Used + size_t(n));
    }
};

} // namespace

void TTranscodeRun::PrintReport(const std::vector<TOutputStreamState>& ostTable,
                                const TEncodeFigures& written, bool isLast) {
    // Size and bit rate are those of the first output file; without an I/O context the size stays
    // 0.
    AVIOContext* io = Session.OutputFiles.empty() ? nullptr : Session.OutputFiles[0]->Context->pb;
    int64_t totalSize = 0;
    if (io) {
        totalSize = av::avio_size(io);
        // An output that cannot tell its size, such as a pipe, is measured by the current write
        // position.
        if (totalSize < 0)
            totalSize = av::avio_seek(io, 0, SEEK_CUR);
    }
    TReportLine line;
    // A mark for "no stream has a time yet", turned into 0 after the loop.
    double t = 1e10;
    int frameNumber = -1, fps = -1;
    float quality = -1.0f;
    bool firstVideo = true;
    for (const TOutputStreamState& ost : ostTable) {
        const TWrittenFigures& figures = written.Streams[size_t(ost.Slot)];
        const AVCodecContext* codec = ost.Setup->Codec.get();
        // The encoder's figure is in lambda units: 2714 / 118 is a quantiser of 23. A copied
        // stream shows -1.
        const float streamQuality =
            ost.EncodingNeeded ? float(figures.Quality) / FF_QP2LAMBDA : -1.0f;
        if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!firstVideo) {
                line.Add("q=%2.1f ", streamQuality);
            } else {
                firstVideo = false;
                float elapsed =
                    float(av::av_gettime_relative() - Session.Run->TimerStart) / 1000000.0f;
                // Nothing to tell before the first picture.
                if (ost.FrameNumber < 1)
                    return;
                frameNumber = ost.FrameNumber;
                // Rounded to the nearest: 250 pictures in 10 s give 25. During the first second
                // the rate is too rough to show and stays 0.
                fps = elapsed > 1 ? int(frameNumber / elapsed + 0.5f) : 0;
                quality = streamQuality;
                line.Add("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, quality);
                if (isLast)
                    line.Add("L");
                if (S.Diagnostics.QpHistogram) {
                    int qp = int(std::lrint(quality));
                    // The histogram gains one count for each report, and the digits are rounded
                    // base-2 logarithms: a count of 7 prints log2(8) = 3. A quantiser outside the
                    // table is not counted.
                    if (qp >= 0 && qp < int(Session.Run->QpHistogramCounts.size()))
                        ++Session.Run->QpHistogramCounts[qp];
                    for (int j = 0; j < 32; ++j)
                        line.Add("%X",
                                 int(std::lrint(std::log2(Session.Run->QpHistogramCounts[j] + 1))));
                }
                if (ost.EncodingNeeded && (codec->flags & AV_CODEC_FLAG_PSNR)) {
                    double errorSum = 0, scaleSum = 0;
                    line.Add("PSNR=");
                    // The final figure is the whole run's, the others the last picture's.
                    const bool whole = isLast && figures.ErrorFrames > 0;
                    for (int j = 0; j < 3; ++j) {
                        double error = double(whole ? figures.ErrorTotals[j] : figures.Errors[j]);
                        // The largest error possible is 255 squared for each sample of the plane,
                        // times the pictures summed up; the chroma planes are given a quarter of
                        // the luma's samples, as in 4:2:0.
                        double scale = double(codec->width) * codec->height * 255.0 * 255.0 *
                                       (whole ? figures.ErrorFrames : 1);
                        if (j)
                            scale /= 4;
                        errorSum += error;
                        scaleSum += scale;
                        line.Add("%c:%2.2f ", "YUV"[j], Psnr(error / scale));
                    }
                    line.Add("*:%2.2f ", Psnr(errorSum / scaleSum));
                }
            }
        }
        // The stream furthest behind sets the time: ends of 4.0 s and 3.8 s report 3.8. Streams
        // that have written nothing are passed over.
        double streamTime = double(figures.End) * av_q2d(ost.Stream->time_base);
        if (streamTime > 0 && streamTime < t)
            t = streamTime;
    }
    // Until a stream has written something (an encoder's look-ahead), the time is 0.
    if (t >= 1e10)
        t = 0;
    // The reported time never goes back within a run, even when a stream that was silent so far
    // writes its first, earlier packet.
    t = Session.Run->ReportedTime = std::max(Session.Run->ReportedTime, t);
    // Keeps the bit rate from dividing by zero before anything was written.
    const double rateTime = std::max(t, 0.01);
    if (!Session.ProgressHandler && S.Diagnostics.Verbose <= 0 && !isLast)
        return;
    // In thousands of bits: 1250000 bytes over 10 s make 1000 kbit/s.
    const double bitRate = double(totalSize) * 8 / rateTime / 1000;
    line.Add("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(totalSize) / 1024, t, bitRate);
    if (S.Diagnostics.Verbose > 1)
        line.Add(" dup=%d drop=%d", Session.Run->DupCount, Session.Run->DropCount);
    // The time goes out in milliseconds, capped at what an int holds. Without a video stream the
    // frame number, rate and quality are passed as -1.
    if (Session.ProgressHandler)
        Session.ProgressHandler(Session, frameNumber, fps,
                                int(std::min(t * 1000, double(INT32_MAX))), quality, float(bitRate),
                                totalSize, S.Timing.TotalOutputDuration);
    else if (S.Diagnostics.Verbose >= 0)
        Session.Log(1, line.Text);
    if (isLast && S.Diagnostics.Verbose >= 0) {
        // Overhead is what the file holds beyond packets and codec headers: 1010 bytes written for
        // 1000 of payload are 1 %. With no payload it is given as 0.
        const double raw = double(written.VideoSize + written.AudioSize + Session.Run->ExtraSize);
        Session.Log(1,
                    FormatText("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead "
                               "%f%%\r\n",
                               double(written.VideoSize) / 1024, double(written.AudioSize) / 1024,
                               double(Session.Run->ExtraSize) / 1024,
                               raw > 0 ? (double(totalSize) - raw) * 100 / raw : 0.0));
    }
}

} // namespace tessaly
