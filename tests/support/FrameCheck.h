// Judging converted files from outside the engine: every picture and sample decoded with the
// libraries, reduced to the facts the test media were drawn to show (index band, marker corner,
// luma extremes, tone, silence, start times).
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace tessaly::test {

struct TPicture {
    double Time; // best-effort timestamp in seconds, from 0 (not from the stream start)
    int Width, Height;
    // The index band's frame number (0..25); -1 when the top quarter is not one flat level
    // near a band level. A full-range picture's levels are first brought to the limited scale
    // the band is drawn on.
    int Index;
    // The quarter-corner that holds the bright marker block: 0 top-left, 1 top-right,
    // 2 bottom-left, 3 bottom-right; -1 when no corner stands out.
    int MarkerCorner;
    // Over the luma plane, on an 8-bit scale whatever the depth, leaving out the outermost
    // 0.5 % of samples on each side (ringing at sharp edges).
    int LumaMin, LumaMax;
    // Mean luma, as stored, of the band's upper three quarters (the top 3/16 of the rows):
    // its lower edge blurs into the picture when scaled.
    double TopLuma;
};

struct TVideoReadout {
    std::vector<TPicture> Pictures; // in display order
    // Packets the decoder refused and pictures it flagged as damaged.
    int DecodeErrors = 0;
    int Width = 0, Height = 0;
    AVRational Sar{0, 1};
    int ColorRange = 0, ColorPrimaries = 0, ColorTransfer = 0, ColorSpace = 0;
    // The display matrix's angle as av_display_rotation_get gives it; 0 when there is none.
    double Rotation = 0;
    // From the stream's side data or the first picture's.
    bool HasMasteringDisplay = false, HasContentLight = false;
    double StreamStart = 0; // s; 0 when the container does not say
    std::string PixelFormat;
};

// Decodes every picture of the stream to the end. streamIndex -1: the first video stream that
// is not an attached picture. Pictures stays empty when the file or stream cannot be read.
TVideoReadout ReadVideo(const std::string& file, int streamIndex = -1);

struct TAudioReadout {
    double StreamStart = 0;     // s; 0 when the container does not say
    double FirstSampleTime = 0; // s: the first decoded frame's best-effort timestamp
    double Duration = 0;        // s of decoded samples
    double SoundOnset = std::numeric_limits<double>::quiet_NaN(); // s: the first audible sample
    // The dominant frequency of the first half second of sound, by zero crossings; 0 when
    // there is no sound.
    double ToneHz = 0;
    // Runs of digital silence of at least 50 ms, as (start, end) in seconds.
    std::vector<std::pair<double, double>> SilentSpans;
    // Times of at least 50 ms that no decoded sample covers (a gap between frames' times).
    std::vector<std::pair<double, double>> MissingSpans;
};

// Decodes the stream (streamIndex -1: the first audio stream) to the end.
TAudioReadout ReadAudio(const std::string& file, int streamIndex = -1);

// The first video picture's time minus the first audio sample's (s), from decoded times; NaN
// when either is missing.
double StreamStartOffset(const std::string& file);

// When the second picture of the index band (the first that differs from the first) shows;
// NaN when none does.
double SecondPictureTime(const TVideoReadout& video);

// When the second picture of the index band shows against when the sound is first heard (s):
// the sync a viewer sees, whatever fills the start (a repeated first picture, silence). NaN when
// either is missing.
double PictureSoundOffset(const std::string& file);

// The mean structural similarity of two files' pictures' luma, paired in display order (8x8
// windows every 4 samples, on the 8-bit scale), of every picture or every every-th; NaN when
// either cannot be read or their pictures differ in number or size.
double LumaSsim(const std::string& reference, const std::string& file, int every = 1);

} // namespace tessaly::test
