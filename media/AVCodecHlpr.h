// Run-time binding of libavcodec: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_AVCODEC_ENTRIES(X)                                                                 \
    X(avcodec_version)                                                                             \
    X(avcodec_find_decoder)                                                                        \
    X(avcodec_find_decoder_by_name)                                                                \
    X(avcodec_find_encoder)                                                                        \
    X(avcodec_find_encoder_by_name)                                                                \
    X(avcodec_get_name)                                                                            \
    X(avcodec_descriptor_get)                                                                      \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_free_context)                                                                        \
    X(avcodec_parameters_from_context)                                                             \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_parameters_copy)                                                                     \
    X(avcodec_open2)                                                                               \
    X(avcodec_send_packet)                                                                         \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_send_frame)                                                                          \
    X(avcodec_receive_packet)                                                                      \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_decode_subtitle2)                                                                    \
    X(avcodec_encode_subtitle)                                                                     \
    X(avsubtitle_free)                                                                             \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_unref)                                                                             \
    X(av_packet_ref)                                                                               \
    X(av_packet_rescale_ts)                                                                        \
    X(av_packet_get_side_data)                                                                     \
    X(av_new_packet)                                                                               \
    X(avcodec_get_class)                                                                           \
    X(av_codec_iterate)                                                                            \
    X(av_codec_is_encoder)                                                                         \
    X(av_codec_is_decoder)                                                                         \
    X(av_bsf_get_by_name)                                                                          \
    X(av_bsf_alloc)                                                                                \
    X(av_bsf_init)                                                                                 \
    X(av_bsf_send_packet)                                                                          \
    X(av_bsf_receive_packet)                                                                       \
    X(av_bsf_free)                                                                                 \
    X(av_get_bits_per_sample)

namespace tessaly::av {
// Expands the list into one declaration per name. AVCodecHlpr.cpp expands the same list twice
// more, for the definitions and for the binder's table, so a new X(...) line reaches all three and
// they cannot drift apart. The codec, filter and format lists all expand into tessaly::av, so a
// name belongs in just one of them; in two it would be defined twice. Callers qualify the name, as
// in av::av_packet_alloc(), which keeps it apart from the library's own global declaration.
TESSALY_AVCODEC_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVCodecHlpr {

// Has to succeed before any codec entry in tessaly::av is called. The three arguments go unchanged
// to the shared binder, and its answer is returned. The message is a non-const reference, so the
// caller must pass a string variable of its own, not a temporary.
bool Bind(std::string& message, const std::string& folder, bool versioned);
// Asks the binder on each call and keeps no flag here, so the answer also covers a Bind or Unload
// made directly through Binder().
bool IsBound();
// Free codec contexts, packets and bitstream filters before this call: avcodec_free_context,
// av_packet_free and av_bsf_free are themselves entries of this library, so they cannot be relied
// on afterwards.
void Unload();
// Returns the same object on every call, a function-local static created at first use. Callers get
// a reference and must not delete it; whatever they do to it is seen by the three functions above.
TLibraryBinder& Binder();

} // namespace tessaly::AVCodecHlpr
