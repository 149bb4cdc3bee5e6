// How a pipelined run shares its cores between decoding and encoding, from what each side
// of a picture costs. Pure: the set-up measures and estimates, this decides.
#pragma once

#include <string>

namespace tessaly {

// One picture's work, in milliseconds of one core.
struct TPictureCosts {
    double Decode = 0; // measured on the source's first pictures
    double Scale = 0;  // the reading thread's scaler, estimated from the sizes
    double Encode = 0; // every encoder fed from the stream, estimated from its kind and size
    bool DecoderFrameThreads = false; // the decoder can decode several pictures at once
};

struct TDecoderThreads {
    int Count = 1;
    std::string Why;
};

// The decoder's thread count for a session allowed cores (its share of the machine).
// fallback is the count a light decoder keeps.
TDecoderThreads ChooseDecoderThreads(const TPictureCosts& costs, int cores, int fallback);

// One core's milliseconds to encode a picture of pixels pixels with the named encoder.
double EncodeCostEstimate(const char* encoder, bool ownThreads, long long pixels);
// The same for scaling from one size to another (8 bits a sample, or more).
double ScaleCostEstimate(long long fromPixels, long long toPixels, bool deep);

} // namespace tessaly
