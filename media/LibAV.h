// The media libraries' headers, for their types, constants and pure inline helpers.
// Their exported functions are never called directly: use the pointers in namespace
// tessaly::av that the binders (AVUtilHlpr, AVCodecHlpr, ...) resolve at run time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/video_enc_params.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tessaly {

// The compound literal AV_TIME_BASE_Q is not C++.
inline constexpr AVRational TimeBaseQ{1, AV_TIME_BASE};

} // namespace tessaly

// Declares one bound entry point: a pointer of the exported function's own type.
#define TESSALY_DECLARE_ENTRY(name) extern decltype(&::name) name;
#define TESSALY_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
#define TESSALY_ENTRY_ROW(name)                                                                    \
    {#name, [](void* p) { ::tessaly::av::name = reinterpret_cast<decltype(&::name)>(p); }},
