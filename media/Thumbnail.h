// A small picture of a media file for lists and dialogs, made with the bound libraries.
#pragma once

#include "media/Bitmap24.h"
#include "media/ThumbnailCache.h"

#include <string>

namespace tessaly {

struct TThumbnailSize {
    int Width = 0;
    int Height = 0;
};

// The largest size within maxWidth x maxHeight that keeps the display aspect of a width x height
// picture whose pixels are sampleAspect wide (0 or less: square); at least 1x1, 0x0 for an empty
// picture or box.
TThumbnailSize FitThumbnail(int width, int height, double sampleAspect, int maxWidth,
                            int maxHeight);

// The first picture from position (a fraction of the duration) on, or a sound file's cover,
// scaled to fit maxWidth x maxHeight with its display aspect. An empty bitmap when the file has
// no picture, cannot be read or decoded, or the libraries are not bound; never throws. Each call
// opens the file itself, so any thread may call it. With a cache in use, a picture kept there
// for the unchanged source is taken without opening it, and a picture made is kept.
TBitmap24 MakeThumbnail(const std::string& fileName, int maxWidth, int maxHeight,
                        double position = 0.1);
// The cache MakeThumbnail uses from now on, for every thread; none (an empty folder) at first.
void UseThumbnailCache(const TThumbnailCache& cache);

} // namespace tessaly
