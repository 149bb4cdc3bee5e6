/*
 * Defines the libswresample pointers, null until bound, and passes Bind, IsBound and Unload to one
 * shared binder.
 */
#include "media/SwResampleHlpr.h"

namespace tessaly::av {
TESSALY_SWRESAMPLE_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::SwResampleHlpr {

namespace {
// Expanded from the same list as the pointers, so a name added there is both defined and resolved.
const TLibraryBinder::TEntry Entries[] = {TESSALY_SWRESAMPLE_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    static TLibraryBinder binder("libswresample.so.%d", LIBSWRESAMPLE_VERSION_MAJOR,
                                 "libswresample.so", Entries);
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

} // namespace tessaly::SwResampleHlpr
