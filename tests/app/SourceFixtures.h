// Sources with the shapes the thumbnails and the source details must cope with, written on first
// use beside the other test media.
#pragma once

#include "support/Conversion.h"
#include "support/TestMedia.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tessaly::test {

// The clip's frame rate and length; its pictures scroll and a bright box moves across them,
// so every moment looks different.
inline constexpr int AnamorphicFps = 25;
inline constexpr double AnamorphicSeconds = 4.0;

// 322x180 pixels shown 4:3 wide each (429x180 on screen), MPEG-4 video and AAC sound in
// Matroska: re-encoded by our engine from our own clip, since the clip writer makes square
// pixels only.
inline std::string AnamorphicClip() {
    const std::string source =
        MediaPath("mp4-h264-aac", "322x180", 322, 180, AnamorphicFps, AnamorphicSeconds);
    const std::filesystem::path path =
        std::filesystem::path(source).parent_path() / "anamorphic-322x180.mkv";
    if (!std::filesystem::exists(path)) {
        // Test programs run in parallel: a private name, renamed into place when complete.
        const std::string part = path.string() + ".part" + std::to_string(getpid()) + ".mkv";
        const std::string error = Convert(
            source, part,
            {{"vcodec", "mpeg4"}, {"b", "2000000"}, {"aspect", "322:135"}, {"acodec", "copy"}});
        EXPECT_EQ(error, "") << part;
        std::filesystem::rename(part, path);
    }
    return path.string();
}

// Sound with an album cover (a 200x200 JPEG), and sound alone.
inline std::string SoundWithCover() {
    return MediaPath("mp3-cover");
}
inline std::string SoundAlone() {
    return MediaPath("wav-s16-mono");
}

} // namespace tessaly::test
