/*
 * Defines libavcodec's entries, tabulates them from the same list, and gives the table to one
 * binder that Bind, IsBound and Unload all forward to.
 */
#include "media/AVCodecHlpr.h"

namespace tessaly::av {
TESSALY_AVCODEC_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVCodecHlpr {

namespace {
const TLibraryBinder::TEntry Entries[] = {TESSALY_AVCODEC_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    // Built on the first call; with headers of major 61, say, the pattern spells libavcodec.so.61.
    static TLibraryBinder binder("libavcodec.so.%d", LIBAVCODEC_VERSION_MAJOR, "libavcodec.so",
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

} // namespace tessaly::AVCodecHlpr
