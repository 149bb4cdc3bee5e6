// Source pictures kept as PNG files between sessions, so that a restored list does not decode
// its sources again. A file is named from a hash of the source's absolute path, size and
// modification time and of the picture's box: a changed source finds none.
#pragma once

#include "media/Bitmap24.h"

#include <cstddef>
#include <string>

namespace tessaly {

struct TThumbnailCache {
    std::string Folder; // empty: nothing is kept
    // Past either, the least recently used pictures go when one is written.
    size_t MaxFiles = 2000;
    size_t MaxBytes = size_t(64) << 20;
};

// What names a source's picture: its absolute path, size and modification time and the box;
// empty when the source cannot be looked at.
std::string ThumbnailKey(const std::string& fileName, int maxWidth, int maxHeight, double position);
// The kept picture of key; false (picture untouched) when there is none or it is damaged.
bool LoadCachedThumbnail(const TThumbnailCache& cache, const std::string& key, TBitmap24& picture);
// Keeps picture under key: written under a temporary name and renamed, so readers see a whole
// file or none; then the cache is brought back within its limits. False when it was not kept.
bool StoreCachedThumbnail(const TThumbnailCache& cache, const std::string& key,
                          const TBitmap24& picture);

// The file of key in folder.
std::string CachedThumbnailFile(const std::string& folder, const std::string& key);
// An 8-bit RGB PNG of picture (stored, not compressed: pictures are small) carrying text;
// ReadPng reads only such files back, and only when their text is text.
std::string WritePng(const TBitmap24& picture, const std::string& text);
bool ReadPng(const std::string& bytes, const std::string& text, TBitmap24& picture);

} // namespace tessaly
