/*
 * Defines the libavutil entry points and the one binder that resolves them, both generated from
 * the same list so that they cannot drift apart.
 */
#include "media/AVUtilHlpr.h"

namespace tessaly::av {
TESSALY_AVUTIL_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVUtilHlpr {

namespace {
const TLibraryBinder::TEntry Entries[] = {TESSALY_AVUTIL_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    // Built on the first call; later calls share this object.
    static TLibraryBinder binder("libavutil.so.%d", LIBAVUTIL_VERSION_MAJOR, "libavutil.so",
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

} // namespace tessaly::AVUtilHlpr
