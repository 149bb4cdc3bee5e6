// Run-time binding of libswresample: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_SWRESAMPLE_ENTRIES(X)                                                              \
    X(swresample_version)                                                                          \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_init)                                                                                    \
    X(swr_free)                                                                                    \
    X(swr_convert)                                                                                 \
    X(swr_set_compensation)                                                                        \
    X(swr_get_delay) \
    X(swr_get_out_samples)

namespace tessaly::av {
TESSALY_SWRESAMPLE_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::SwResampleHlpr {

bool Bind(std::string& message, const std::string& folder, bool versioned);
bool IsBound();
void Unload();
TLibraryBinder& Binder();

} // namespace tessaly::SwResampleHlpr
