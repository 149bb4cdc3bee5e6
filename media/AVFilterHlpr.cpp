/*
 * Defines libavfilter's entries and connects them to one shared binder, through which binding, the
 * bound state and unloading all pass.
 */
#include "media/AVFilterHlpr.h"

namespace tessaly::av {
TESSALY_AVFILTER_ENTRIES(TESSALY_DEFINE_ENTRY)
} // namespace tessaly::av

namespace tessaly::AVFilterHlpr {

namespace {
// Rows keep the order of the list, so avfilter_version is row 0.
const TLibraryBinder::TEntry Entries[] = {TESSALY_AVFILTER_ENTRIES(TESSALY_ENTRY_ROW)};
} // namespace

TLibraryBinder& Binder() {
    static TLibraryBinder binder("libavfilter.so.%d", LIBAVFILTER_VERSION_MAJOR, "libavfilter.so",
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

} // namespace tessaly::AVFilterHlpr
