#include "engine/ThreadPlan.h"

#include "media/TextFormat.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

// Nanoseconds of one core a pixel, measured by bench/costs.sh (a 1280x720 High-profile H.264
// clip scaled to 640x480, one codec thread, the presets' quality settings; AMD EPYC,
// 2027-01-05). They only rank the sides of a run: a factor of two either way changes no
// decision for the usual sources.
struct TEncoderCost {
    const char* Name;
    double NsAPixel;
};
constexpr TEncoderCost EncoderCosts[] = {
    {"mpeg4", 2.7},    {"mpeg2video", 3.2}, {"mpeg1video", 2.7}, {"flv", 2.9},    {"wmv2", 7.4},
    {"h263p", 3.8},    {"h263", 3.8},       {"msmpeg4", 4.0},    {"libx264", 36}, {"libx265", 83},
    {"libsvtav1", 50}, {"libvpx-vp9", 54},  {"libtheora", 26},
};
// Encoders not measured: one with threads of its own is of the costly kind.
constexpr double OwnThreadsNsAPixel = 30;
constexpr double NativeNsAPixel = 3;
// Bicubic scaling, a pixel of the source and of the result.
constexpr double ScaleNsAPixel = 0.46;
constexpr double DeepScaleNsAPixel = 0.6;
// Frame threads cost a little of their own; they must win clearly.
constexpr double HeavyMargin = 1.25;
// The codec library's own limit for automatic frame threads.
constexpr int MaxFrameThreads = 16;

} // namespace

double EncodeCostEstimate(const char* encoder, bool ownThreads, long long pixels) {
    double ns = ownThreads ? OwnThreadsNsAPixel : NativeNsAPixel;
    for (const TEncoderCost& known : EncoderCosts)
        if (encoder && std::strcmp(known.Name, encoder) == 0)
            ns = known.NsAPixel;
    return ns * double(pixels) / 1e6;
}

double ScaleCostEstimate(long long fromPixels, long long toPixels, bool deep) {
    return (deep ? DeepScaleNsAPixel : ScaleNsAPixel) * double(fromPixels + toPixels) / 1e6;
}

// The reading thread decodes and scales; the encode thread (and an encoder's own threads)
// encode. When decoding alone keeps the reading thread longer than the cores' fair share of
// the whole, the decoder gets frame threads (as many as the library would take for those
// cores); otherwise the count a light decoder keeps, which leaves the encode side its core.
TDecoderThreads ChooseDecoderThreads(const TPictureCosts& costs, int cores, int fallback) {
    const double reading = costs.Decode + costs.Scale;
    const double total = reading + costs.Encode;
    const std::string figures =
        FormatText("decoding %.2f ms a picture (measured), scaling %.2f, encoding %.2f "
                   "(estimated), %d core%s",
                   costs.Decode, costs.Scale, costs.Encode, cores, cores == 1 ? "" : "s");
    if (cores < 2 || !costs.DecoderFrameThreads)
        return {fallback, figures + (cores < 2 ? ": one core" : ": no frame threads")};
    if (costs.Decode > costs.Scale && reading > HeavyMargin * total / cores)
        return {std::min(cores + 1, MaxFrameThreads),
                figures + ": decoding is the heavy side, the decoder gets frame threads"};
    return {fallback, figures + ": decoding is the light side"};
}

} // namespace tessaly
