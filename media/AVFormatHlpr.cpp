/*
 * Defines libavformat's entries and ties them to a single binder, which does the work behind Bind,
 * IsBound and Unload.
 */
#include "media/AVFormatHlpr.h"

namespace tessaly::av {
TESSALY_AVFORMAT_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVFormatHlpr {

namespace {
// Made from the list that also yields the definitions above, so each defined entry has its row.
const TLibraryBinder::TEntry Entries[] = {TESSALY_AVFORMAT_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    static TLibraryBinder binder("libavformat.so.%d", LIBAVFORMAT_VERSION_MAJOR, "libavformat.so",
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

} // namespace tessaly::AVFormatHlpr
