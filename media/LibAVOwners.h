// Owners of the media libraries' objects: each freed with the library's own function, on every
// way out. One set for the engine, the test media writer and the tests.
#pragma once

#include "media/LibAV.h"

#include <memory>

namespace tessaly {

struct TCodecContextFree {
    void operator()(AVCodecContext* context) const;
};
struct TFormatContextFree {
    void operator()(AVFormatContext* context) const;
};
// An input opened with avformat_open_input.
struct TInputContextClose {
    void operator()(AVFormatContext* context) const;
};
// An output: closes the file it opened (unless its muxer opens its own), then frees it.
struct TOutputContextClose {
    void operator()(AVFormatContext* context) const;
};
struct TSwsContextFree {
    void operator()(SwsContext* context) const;
};
struct TBsfContextFree {
    void operator()(AVBSFContext* context) const;
};
struct TSwrFree {
    void operator()(SwrContext* context) const;
};
struct TAudioFifoFree {
    void operator()(AVAudioFifo* fifo) const;
};
struct TFrameFree {
    void operator()(AVFrame* frame) const;
};
struct TPacketFree {
    void operator()(AVPacket* packet) const;
};
struct TFilterGraphFree {
    void operator()(AVFilterGraph* graph) const;
};
struct TFilterInOutFree {
    void operator()(AVFilterInOut* inout) const;
};
// Memory from av_malloc and the functions that return it (av_opt_get, av_strdup).
struct TLibraryMemoryFree {
    void operator()(void* memory) const;
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextFree>;
using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextClose>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextClose>;
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextFree>;
using TBsfContextPtr = std::unique_ptr<AVBSFContext, TBsfContextFree>;
using TSwrContextPtr = std::unique_ptr<SwrContext, TSwrFree>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphFree>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutFree>;
template <typename T> using TLibraryMemoryPtr = std::unique_ptr<T, TLibraryMemoryFree>;

// A dictionary for options or metadata, freed with whatever entries the library left in it.
class TDictionary {
public:
    TDictionary() = default;
    ~TDictionary();
    TDictionary(const TDictionary&) = delete;
    TDictionary& operator=(const TDictionary&) = delete;
    AVDictionary** Address() { return &Dictionary; }
    AVDictionary* Get() const { return Dictionary; }

private:
    AVDictionary* Dictionary = nullptr;
};

// A decoded subtitle, freed with its rectangles.
class TSubtitle {
public:
    TSubtitle() = default;
    ~TSubtitle();
    TSubtitle(const TSubtitle&) = delete;
    TSubtitle& operator=(const TSubtitle&) = delete;
    AVSubtitle* Get() { return &Subtitle; }

private:
    AVSubtitle Subtitle{};
};

} // namespace tessaly
