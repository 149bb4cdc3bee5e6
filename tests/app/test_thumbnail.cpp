// The source pictures of the output format dialog and the job list.
#include "SourceFixtures.h"
#include "media/Thumbnail.h"
#include "tools/mkmedia/MediaWriter.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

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
