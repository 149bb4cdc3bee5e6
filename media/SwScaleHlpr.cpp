/*
 * Defines the libswscale pointers, null until bound, and the one binder that fills and clears
 * them.
 */
#include "media/SwScaleHlpr.h"

namespace tessaly::av {
TESSALY_SWSCALE_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::SwScaleHlpr {

namespace {
const TLibraryBinder::TEntry Entries[] = {TESSALY_SWSCALE_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    // The headers' major version serves twice: in the versioned file name and in the check after
    // loading.
    static TLibraryBinder binder("libswscale.so.%d", LIBSWSCALE_VERSION_MAJOR, "libswscale.so",
                                 Entries);
    return binder;
}

bool Bind(std::string& message, const std::string& folder, bool versioned) {
    return Binder().Bind(message, folder, versioned);
}

bool IsBound() {
    return Binder().IsBound();
}

void Unload() {
    Binder().Unload();
}

} // namespace tessaly::SwScaleHlpr
