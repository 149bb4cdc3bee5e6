// Run-time binding of libavformat: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_AVFORMAT_ENTRIES(X)                                                                \
    X(avformat_version)                                                                            \
    X(avformat_alloc_context)                                                                      \
    X(avformat_free_context)                                                                       \
    X(avformat_open_input)                                                                         \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(av_find_input_format)                                                                        \
    X(av_guess_format)                                                                             \
    X(av_probe_input_buffer2)                                                                      \
    X(avformat_alloc_output_context2)                                                              \
    X(avformat_new_stream)                                                                         \
    X(av_stream_new_side_data)                                                                     \
    X(avformat_write_header)                                                                       \
    X(av_interleaved_write_frame)                                                                  \
    X(av_write_frame)                                                                              \
    X(av_write_trailer)                                                                            \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(avformat_seek_file)                                                                          \
    X(avio_open)                                                                                   \
    X(avio_open2)                                                                                  \
    X(avio_closep)                                                                                 \
    X(avio_size)                                                                                   \
    X(avio_seek)                                                                                   \
    X(avio_read)                                                                                   \
    X(av_dump_format)                                                                              \
    X(av_sdp_create)                                                                               \
    X(av_pkt_dump_log2)                                                                            \
    X(av_guess_codec)                                                                              \
    X(av_codec_get_id)                                                                             \
    X(av_codec_get_tag)                                                                            \
    X(av_filename_number_test)                                                                     \
    X(avformat_get_class)                                                                          \
    X(av_demuxer_iterate)                                                                          \
    X(av_muxer_iterate)                                                                            \
    X(avformat_query_codec)                                                                        \
    X(av_stream_get_side_data)                                                                     \
    X(av_new_program)                                                                              \
    X(av_program_add_stream_index)                                                                 \
    X(avio_open_dyn_buf)                                                                           \
    X(avio_close_dyn_buf)

namespace tessaly::av {
// Expands the list once with TESSALY_DECLARE_ENTRY, so each name is declared inside tessaly::av
// and callers write av::avformat_open_input or av::avio_size. A name that is not in the list has
// no declaration here, so a new call to the library needs its entry added first. New entries go
// anywhere after avformat_version, which has to stay at the head because it is checked before the
// rest are resolved.
TESSALY_AVFORMAT_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVFormatHlpr {

// Until this has succeeded the names declared above must not be called. The message comes in by
// mutable reference, so it can carry text back to the caller beside the bool result, while the
// folder is read only.
bool Bind(std::string& message, const std::string& folder, bool versioned);
// TCustomAVProbe::CheckLibraries asks this before a file is loaded or a context attached, and
// throws "LibAVFormat not loaded." on false. Code that reaches av:: by another path has to make
// the same test itself.
bool IsBound();
// Close every context first. TCustomAVProbe::Close, which its destructor also runs, calls
// av::avformat_close_input for a file it opened and does not ask IsBound beforehand, so a probe
// that still holds such a file must be closed or destroyed before the library goes.
void Unload();
// Hands out a reference rather than a copy, so whatever a caller changes through it is seen by
// other users of the same binder.
TLibraryBinder& Binder();

} // namespace tessaly::AVFormatHlpr
