// The source pictures of the output format dialog and the job list.
#include "SourceFixtures.h"
#include "media/Thumbnail.h"
#include "tools/mkmedia/MediaWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailSize, FitsTheBoxKeepingTheShownShape) {
    struct TCase {
        int Width, Height;
        double SampleAspect;
        int BoxWidth, BoxHeight;
        int ExpectWidth, ExpectHeight;
    };
    const TCase cases[] = {
        {1280, 720, 1.0, 160, 90, 160, 90},      // the box's own shape
        {322, 180, 4.0 / 3, 160, 90, 160, 67},   // wide pixels: wider than stored
        {322, 180, 0.0, 160, 90, 160, 89},       // unknown: square
        {720, 576, 16.0 / 15, 160, 90, 120, 90}, // PAL 4:3: as high as the box
        {200, 200, 1.0, 160, 90, 90, 90},        // a cover
        {200, 200, 1.0, 56, 32, 32, 32},
        {10000, 2, 1.0, 160, 90, 160, 1}, // never thinner than a pixel
        {2, 10000, 1.0, 160, 90, 1, 90},
        {16, 16, 1.0, 160, 90, 90, 90}, // small pictures grow to the box
        {0, 180, 1.0, 160, 90, 0, 0},
        {322, 180, 1.0, 0, 90, 0, 0},
    };
    for (const TCase& c : cases) {
        const TThumbnailSize size =
            FitThumbnail(c.Width, c.Height, c.SampleAspect, c.BoxWidth, c.BoxHeight);
        EXPECT_EQ(size.Width, c.ExpectWidth) << c.Width << "x" << c.Height << " " << c.SampleAspect;
        EXPECT_EQ(size.Height, c.ExpectHeight)
            << c.Width << "x" << c.Height << " " << c.SampleAspect;
    }
}

// A test picture: every pixel different, so that a swapped channel or row shows.
TBitmap24 Gradient(int width, int height) {
    TBitmap24 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.Scanline(y) + 3 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x * 7 + y * 3);
        }
    return picture;
}

bool SamePixels(const TBitmap24& a, const TBitmap24& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Scanline(y), a.Scanline(y) + 3 * a.Width(), b.Scanline(y)))
            return false;
    return true;
}

// The cache's PNG files read back exactly, in one block or several, and only as what they were
// written for: another source's text or a damaged byte reads as no picture.
TEST(ThumbnailCache, PngFilesReadBackAsWritten) {
    for (const auto& [width, height] : {std::pair{1, 1}, {56, 32}, {250, 180}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const TBitmap24 picture = Gradient(width, height);
        const std::string png = WritePng(picture, "/v/clip.mp4 1");
        TBitmap24 read;
        ASSERT_TRUE(ReadPng(png, "/v/clip.mp4 1", read));
        EXPECT_TRUE(SamePixels(read, picture));
        EXPECT_FALSE(ReadPng(png, "/v/clip.mp4 2", read));
        for (const size_t at : {size_t(20), png.size() / 2, png.size() - 10}) {
            std::string damaged = png;
            damaged[at] = char(damaged[at] ^ 0x10);
            EXPECT_FALSE(ReadPng(damaged, "/v/clip.mp4 1", read)) << at;
        }
        EXPECT_FALSE(ReadPng(png.substr(0, png.size() / 2), "/v/clip.mp4 1", read));
    }
}

// A picture is named by the source's path, size and time and by the box asked for.
TEST(ThumbnailCache, AChangedSourceOrBoxHasAnotherName) {
    test::TTempDir dir;
    const std::string source = dir.File("clip.mp4");
    std::ofstream(source) << "0123456789";
    const auto time = fs::last_write_time(source);
    const std::string key = ThumbnailKey(source, 56, 32, 0.1);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(ThumbnailKey(source, 56, 32, 0.1), key);
    EXPECT_NE(ThumbnailKey(source, 112, 64, 0.1), key);
    EXPECT_NE(ThumbnailKey(source, 56, 32, 0.5), key);
    std::ofstream(source, std::ios::trunc) << "9876543210";
    fs::last_write_time(source, time);
    EXPECT_EQ(ThumbnailKey(source, 56, 32, 0.1), key) << "the same size and time";
    fs::last_write_time(source, time + std::chrono::seconds(1));
    EXPECT_NE(ThumbnailKey(source, 56, 32, 0.1), key);
    fs::last_write_time(source, time);
    std::ofstream(source, std::ios::app) << "+";
    fs::last_write_time(source, time);
    EXPECT_NE(ThumbnailKey(source, 56, 32, 0.1), key);
    EXPECT_EQ(ThumbnailKey(dir.File("gone.mp4"), 56, 32, 0.1), "");
    EXPECT_EQ(ThumbnailKey(dir.Path().string(), 56, 32, 0.1), "") << "a folder";
}

// Past its limits the cache loses the pictures used longest ago; a picture read counts as used.
TEST(ThumbnailCache, KeepsWithinItsLimitsDroppingTheLeastRecentlyUsed) {
    test::TTempDir dir;
    TThumbnailCache cache{dir.File("thumbnails"), 3, size_t(1) << 20};
    const TBitmap24 picture = Gradient(56, 32);
    const auto stored = [&](const std::string& key) {
        return fs::exists(CachedThumbnailFile(cache.Folder, key));
    };
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(10);
    for (int i = 0; i < 3; ++i) {
        const std::string key = "picture " + std::to_string(i);
        ASSERT_TRUE(StoreCachedThumbnail(cache, key, picture));
        fs::last_write_time(CachedThumbnailFile(cache.Folder, key), base + std::chrono::hours(i));
    }
    EXPECT_EQ(fs::status(cache.Folder).permissions(), fs::perms::owner_all);
    TBitmap24 read;
    ASSERT_TRUE(LoadCachedThumbnail(cache, "picture 0", read));
    EXPECT_TRUE(SamePixels(read, picture));
    EXPECT_FALSE(LoadCachedThumbnail(cache, "picture 9", read));

    ASSERT_TRUE(StoreCachedThumbnail(cache, "picture 3", picture));
    EXPECT_TRUE(stored("picture 0")) << "just used";
    EXPECT_FALSE(stored("picture 1"));
    EXPECT_TRUE(stored("picture 2"));
    EXPECT_TRUE(stored("picture 3"));

    // By size: room for two of them.
    cache.MaxBytes = 2 * fs::file_size(CachedThumbnailFile(cache.Folder, "picture 3")) + 100;
    fs::last_write_time(CachedThumbnailFile(cache.Folder, "picture 0"), base);
    ASSERT_TRUE(StoreCachedThumbnail(cache, "picture 4", picture));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.Folder), fs::directory_iterator()), 2);
    EXPECT_TRUE(stored("picture 4"));
    EXPECT_FALSE(stored("picture 0"));
}

class Thumbnails : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

struct TSpot {
    int Count = 0;
    double X = 0, Y = 0;
};

// The clip writer's moving box: (235, 90, 200) in YUV, about (255, 210, 178) in RGB; its
// gradient never comes close in all three at once.
TSpot FindBox(const TBitmap24& picture) {
    TSpot spot;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const uint8_t* p = picture.Scanline(y) + 3 * x; // B, G, R
            if (p[2] > 230 && std::abs(p[1] - 210) < 25 && std::abs(p[0] - 178) < 25) {
                ++spot.Count;
                spot.X += x;
                spot.Y += y;
            }
        }
    if (spot.Count) {
        spot.X /= spot.Count;
        spot.Y /= spot.Count;
    }
    return spot;
}

// Where the box's centre is in frame n of a w x h clip, scaled to the picture.
TSpot BoxAt(int frame, int width, int height, const TBitmap24& picture) {
    const int box = (height / 4) & ~1;
    const int x = (frame * 6 % (width - box)) & ~1, y = (frame * 4 % (height - box)) & ~1;
    TSpot spot;
    spot.X = (x + box / 2.0) * picture.Width() / width;
    spot.Y = (y + box / 2.0) * picture.Height() / height;
    return spot;
}

TEST_F(Thumbnails, TakeTheFirstPictureFromATenthOfTheWayInAtItsShownShape) {
    const std::string clip = test::AnamorphicClip();
    const int frames = int(test::AnamorphicFps * test::AnamorphicSeconds);
    // A tenth in by default; the start, a fifth and half way for comparison.
    const std::pair<double, int> points[] = {
        {-1, frames / 10}, {0.0, 0}, {0.2, frames / 5}, {0.5, frames / 2}};
    for (const auto& [position, frame] : points) {
        SCOPED_TRACE(position);
        const TBitmap24 picture =
            position < 0 ? MakeThumbnail(clip, 160, 90) : MakeThumbnail(clip, 160, 90, position);
        // 322x180 shown 4:3 wide is 429x180 on screen: full width, 67 high.
        ASSERT_EQ(picture.Width(), 160);
        ASSERT_EQ(picture.Height(), 67);
        const TSpot box = FindBox(picture);
        const TSpot expected = BoxAt(frame, 322, 180, picture);
        // The box is 44 pixels of 180: about 22x16 here, less where compression blurs its edge.
        EXPECT_GT(box.Count, 150);
        EXPECT_LT(box.Count, 500);
        // It moves 3 picture pixels a frame: within a frame of the one asked for.
        EXPECT_NEAR(box.X, expected.X, 3.5) << "frame " << frame;
        EXPECT_NEAR(box.Y, expected.Y, 3.5) << "frame " << frame;
    }
}

TEST_F(Thumbnails, SoundFilesShowTheirCoverOrNothing) {
    const TBitmap24 cover = MakeThumbnail(test::SoundWithCover(), 160, 90);
    ASSERT_EQ(cover.Width(), 90) << "the 200x200 cover fits the box's height";
    ASSERT_EQ(cover.Height(), 90);
    // The cover is one of the clip writer's pictures: not black, not one colour.
    int lightest = 0, darkest = 255;
    for (int y = 0; y < cover.Height(); ++y)
        for (int x = 0; x < cover.Width(); ++x) {
            lightest = std::max<int>(lightest, cover.Pixel(x, y, 1));
            darkest = std::min<int>(darkest, cover.Pixel(x, y, 1));
        }
    EXPECT_GT(lightest, 150);
    EXPECT_GT(lightest - darkest, 80);

    for (const std::string& file : {test::SoundAlone(), test::MediaPath("data-only")}) {
        const TBitmap24 none = MakeThumbnail(file, 160, 90);
        EXPECT_EQ(none.Width(), 0) << file;
        EXPECT_EQ(none.Height(), 0) << file;
    }
}

TEST_F(Thumbnails, UnreadableFilesGiveNoPicture) {
    test::TTempDir dir;
    const std::string garbage = dir.File("noise.mkv");
    {
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 5000; ++i)
            out.put(char(i * 7919 % 251));
    }
    const std::string cut = dir.File("cut.mkv");
    testmedia::CutFile(test::AnamorphicClip(), cut, 2000);
    const std::string folder = dir.Path().string();
    for (const std::string& file : {garbage, cut, folder, dir.File("missing.mkv")}) {
        const TBitmap24 picture = MakeThumbnail(file, 160, 90);
        EXPECT_EQ(picture.Width(), 0) << file;
        EXPECT_EQ(picture.Height(), 0) << file;
    }
}

} // namespace
} // namespace tessaly
