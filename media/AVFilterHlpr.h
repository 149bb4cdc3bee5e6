// Run-time binding of libavfilter: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_AVFILTER_ENTRIES(X)                                                                \
    X(avfilter_version)                                                                            \
    X(avfilter_get_by_name)                                                                        \
    X(avfilter_graph_alloc)                                                                        \
    X(avfilter_graph_free)                                                                         \
    X(avfilter_graph_create_filter)                                                                \
    X(avfilter_graph_parse_ptr)                                                                    \
    X(avfilter_graph_config)                                                                       \
    X(avfilter_link)                                                                               \
    X(avfilter_inout_alloc)                                                                        \
    X(avfilter_inout_free)                                                                         \
    X(av_buffersrc_add_frame_flags)                                                                \
    X(av_buffersink_get_frame)                                                                     \
    X(av_buffersink_get_w)                                                                         \
    X(av_buffersink_get_h)                                                                         \
    X(av_buffersink_get_format) \
    X(av_buffersink_get_time_base)

namespace tessaly::av {
TESSALY_AVFILTER_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVFilterHlpr {

bool Bind(std::string& message, const std::string& folder, bool versioned);
bool IsBound();
void Unload();
TLibraryBinder& Binder();

} // namespace tessaly::AVFilterHlpr
