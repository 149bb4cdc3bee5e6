// Reading converted files back with the libraries: streams and their packets, loudness,
// combing of decoded pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace tessaly::test {

// One stream of a file and every packet it holds.
struct TStreamSummary {
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    std::string Codec;
    std::string CodecTag; // four characters, or "" when the container has none
    std::string Language, Title;
    std::string Encoder; // the stream's "encoder" tag, where the container keeps one
    int Disposition = 0;
    int64_t Packets = 0;
    uint64_t Digest = 0; // over the packets' data, in order
    // Packet times in ms, sorted (presentation order).
    std::vector<int64_t> Times;
    int Width = 0, Height = 0;
    AVRational Sar{0, 1};
    std::string PixelFormat;
    int ColorPrimaries = 0, ColorTransfer = 0;
    int SampleRate = 0, Channels = 0;
};

// Empty when the file cannot be opened.
std::vector<TStreamSummary> ReadStreams(const std::string& file);

// EBU R128 integrated loudness of the first audio stream (LUFS), by libavfilter's meter;
// NaN when it cannot be measured.
double IntegratedLoudness(const std::string& file);

// For each decoded picture of the first video stream: how much its luma rows differ from the
// mean of their neighbours, relative to rows two apart (combing makes adjacent rows of
// different fields differ). Through the filter chain when one is given.
std::vector<double> CombScores(const std::string& file, const std::string& filters = "");

} // namespace tessaly::test
