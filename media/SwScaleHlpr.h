// Run-time binding of libswscale: the entry points our code calls, resolved into
// tessaly::av. The list is the single place an entry point is named.
#pragma once

#include "media/LibAV.h"
#include "media/LibraryBinder.h"

#include <string>

// The first entry is the version function, checked before the others are resolved.
#define TESSALY_SWSCALE_ENTRIES(X)                                                                 \
    X(swscale_version)                                                                             \
    X(sws_getCachedContext)                                                                        \
    X(sws_getContext)                                                                              \
    X(sws_alloc_context)                                                                           \
    X(sws_init_context)                                                                            \
    X(sws_freeContext)                                                                             \
    X(sws_scale)                                                                                   \
    X(sws_get_class)

namespace tessaly::av {
TESSALY_SWSCALE_ENTRIES(TESSALY_DECLARE_ENTRY)
} // namespace tessaly::av

namespace tessaly::SwScaleHlpr {

bool Bind(std::string& message, const std::string& folder, bool versioned);
bool IsBound();
void Unload();
TLibraryBinder& Binder();

} // namespace tessaly::SwScaleHlpr
