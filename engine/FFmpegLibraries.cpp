#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "engine/LogRouting.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFilterHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/SwResampleHlpr.h"
#include "media/SwScaleHlpr.h"

namespace tessaly {

namespace {

bool Loaded = false;
std::string Error;

using TBindFunc = bool (*)(std::string&, const std::string&, bool);

// Dependency order: each library's own dependencies among the six are bound before it, so
// that from a folder the folder's copies are the ones it links against.
constexpr TBindFunc BindOrder[] = {AVUtilHlpr::Bind,  SwResampleHlpr::Bind, SwScaleHlpr::Bind,
                                   AVCodecHlpr::Bind, AVFormatHlpr::Bind,   AVFilterHlpr::Bind};

} // namespace

bool LoadLibraries(const std::string& folder, bool versioned) {
    if (Loaded)
        return true;
    Error.clear();
    bool ok = true;
    for (TBindFunc bind : BindOrder) {
        if (!bind(Error, folder, versioned)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        std::string reason = Error;
        UnloadLibraries();
        Error = reason;
    }
    Loaded = ok;
    if (Loaded)
        SetRoutingThreshold(LibraryToEngineLevel(av::av_log_get_level()));
    return Loaded;
}

std::string LibraryError() {
    return Error;
}

bool LibrariesLoaded() {
    return Loaded;
}

void UnloadLibraries() {
    Loaded = false;
    AVFilterHlpr::Unload();
    AVFormatHlpr::Unload();
    AVCodecHlpr::Unload();
    SwScaleHlpr::Unload();
    SwResampleHlpr::Unload();
    AVUtilHlpr::Unload();
}

} // namespace tessaly
