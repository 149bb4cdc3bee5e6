// Run-time binding of libavutil: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// Rotation matrices and HDR metadata, beyond what LibAV.h gathers.
extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_AVUTIL_ENTRIES(X)                                                                  \
    X(avutil_version)                                                                              \
    X(av_log)                                                                                      \
    X(av_vlog)                                                                                     \
    X(av_log_set_level)                                                                            \
    X(av_log_get_level)                                                                            \
    X(av_log_set_callback)                                                                         \
    X(av_log_default_callback)                                                                     \
    X(av_log_format_line2)                                                                         \
    X(av_strerror)                                                                                 \
    X(av_malloc)                                                                                   \
    X(av_mallocz)                                                                                  \
    X(av_free)                                                                                     \
    X(av_freep)                                                                                    \
    X(av_strdup)                                                                                   \
    X(av_dict_get)                                                                                 \
    X(av_dict_set)                                                                                 \
    X(av_dict_set_int)                                                                             \
    X(av_dict_copy)                                                                                \
    X(av_dict_count)                                                                               \
    X(av_dict_free)                                                                                \
    X(av_frame_alloc)                                                                              \
    X(av_frame_get_side_data)                                                                      \
    X(av_frame_free)                                                                               \
    X(av_frame_unref)                                                                              \
    X(av_frame_ref)                                                                                \
    X(av_frame_get_buffer)                                                                         \
    X(av_frame_make_writable)                                                                      \
    X(av_frame_is_writable)                                                                        \
    X(av_frame_clone)                                                                              \
    X(av_buffer_ref)                                                                               \
    X(av_rescale_q)                                                                                \
    X(av_rescale_q_rnd)                                                                            \
    X(av_rescale)                                                                                  \
    X(av_reduce)                                                                                   \
    X(av_d2q)                                                                                      \
    X(av_sub_q)                                                                                    \
    X(av_get_sample_fmt_name)                                                                      \
    X(av_get_sample_fmt)                                                                           \
    X(av_get_bytes_per_sample)                                                                     \
    X(av_sample_fmt_is_planar)                                                                     \
    X(av_get_pix_fmt_name)                                                                         \
    X(av_get_media_type_string)                                                                    \
    X(av_color_transfer_name)                                                                      \
    X(av_color_range_name)                                                                         \
    X(av_color_primaries_name)                                                                     \
    X(av_color_space_name)                                                                         \
    X(av_chroma_location_name)                                                                     \
    X(av_get_pix_fmt)                                                                              \
    X(av_pix_fmt_desc_get)                                                                         \
    X(av_channel_layout_default)                                                                   \
    X(av_channel_layout_copy)                                                                      \
    X(av_channel_layout_uninit)                                                                    \
    X(av_channel_layout_describe)                                                                  \
    X(av_opt_set)                                                                                  \
    X(av_opt_set_int)                                                                              \
    X(av_opt_get)                                                                                  \
    X(av_opt_find)                                                                                 \
    X(av_parse_time)                                                                               \
    X(av_parse_video_size)                                                                         \
    X(av_parse_video_rate)                                                                         \
    X(av_gettime)                                                                                  \
    X(av_gettime_relative)                                                                         \
    X(av_image_alloc)                                                                              \
    X(av_image_copy)                                                                               \
    X(av_image_fill_arrays)                                                                        \
    X(av_image_get_buffer_size)                                                                    \
    X(av_audio_fifo_alloc)                                                                         \
    X(av_audio_fifo_free)                                                                          \
    X(av_audio_fifo_write)                                                                         \
    X(av_audio_fifo_read)                                                                          \
    X(av_audio_fifo_size) \
    X(av_get_bits_per_pixel) \
    X(av_pix_fmt_desc_next) \
    X(av_get_sample_fmt_string) \
    X(av_opt_get_int) \
    X(av_set_options_string) \
    X(av_opt_set_bin) \
    X(av_get_packed_sample_fmt) \
    X(av_samples_set_silence) \
    X(av_channel_layout_compare) \
    X(av_get_picture_type_char)                                                                    \
    X(av_display_rotation_get)                                                                     \
    X(av_display_rotation_set)

namespace tessaly::av {
// The list passes nothing but a name, so av_rescale reaches this macro as
// TESSALY_DECLARE_ENTRY(av_rescale), and callers such as Colour.cpp write av::av_rescale(...). The
// function's signature has to come from the libav headers included above, so an entry whose header
// is not among them needs that include too. The list puts no separator between entries, so the
// macro has to end its own declarations. Being inside tessaly::av keeps these names apart from the
// library's global ones. When adding a last entry, give the line before it a trailing backslash,
// or the list ends early.
TESSALY_AVUTIL_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVUtilHlpr {

// Has to succeed before code calls through tessaly::av. The helpers in Colour.cpp show why:
// SampleDepth, ToneMapFilters and X265HdrParams call their entries straight away, with no test of
// their own and no way to report an unbound library. Helpers that use no entry, such as FullRange
// and HighDynamicRange, do not depend on it. The outcome comes back as the bool, while message is
// a non-const reference through which text can reach the caller; folder is only read. Check the
// result, since nothing in the signature forces a caller to notice a failure.
bool Bind(std::string& message, const std::string& folder, bool versioned);
// Takes no arguments and hands back no text, so it suits a guard at the start of an operation,
// where Bind would need a folder and a message. TCustomAVProbe::LoadFile states such a rule: it
// throws when the libraries are not bound, before it touches anything. Make the test at that outer
// level, because the small helpers further in use their entries unconditionally.
bool IsBound();
// Call this only when no thread is inside the library and nothing obtained from it is still in
// use. The functions that release frames, dictionaries and plain memory (av_frame_free,
// av_dict_free, av_free) are entries of this same list, so whatever they must free has to go
// first. The frame hook list is one example: its entries come from av_mallocz and go back through
// av_free, so FrameHookRelease belongs before this call. Strings the library lends out, such as
// the name from av_get_pix_fmt_name, must not be kept past it either. It returns nothing, so a
// caller learns the state afterwards from IsBound.
void Unload();
// Returns a reference, so the caller works on the binder itself and not on a copy; it must not
// delete it. Bind, IsBound and Unload cover the ordinary cases without the caller having to know
// TLibraryBinder.
TLibraryBinder& Binder();

} // namespace tessaly::AVUtilHlpr
