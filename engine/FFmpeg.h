// The transcoding engine: binding of the media libraries (all six or none).
#pragma once

#include <string>

namespace tessaly {

// Binds libavutil, libswresample, libswscale, libavcodec, libavformat and libavfilter from
// the folder (empty: the system's library search), stopping at the first failure and
// unloading everything on failure. Returns true at once after an earlier success.
bool LoadLibraries(const std::string& folder, bool versioned);
// The text that stopped the last attempt.
std::string LibraryError();
bool LibrariesLoaded();
void UnloadLibraries();

} // namespace tessaly
