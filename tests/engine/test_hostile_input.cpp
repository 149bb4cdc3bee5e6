// Inputs and settings found by fuzzing: each once crashed or overflowed.
#include "engine/FFmpeg.h"
#include "support/TestMedia.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace tessaly {
namespace {

class HostileInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    test::TTempDir Dir;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void PutLE32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// An AVI whose video header claims a picture so large that width × height overflows, in a
// codec nothing decodes, so that the header's size stays.
TEST_F(HostileInput, HugePictureSizeInTheHeader) {
    std::string bytes = ReadAll(test::MediaPath("avi-mpeg4-mp3", "small", 64, 48, 10, 0.4));
    const size_t video = bytes.find("vids");
    ASSERT_NE(video, std::string::npos);
    const size_t format = bytes.find("strf", video);
    ASSERT_NE(format, std::string::npos);
    // strf: chunk size, then the bitmap header's size, width, height, planes, bits, codec.
    PutLE32(bytes, format + 12, 1911932629);
    PutLE32(bytes, format + 16, 344304195);
    bytes.replace(format + 24, 4, "ZZZZ");
    const std::string input = Dir.File("huge.avi");
    std::ofstream(input, std::ios::binary) << bytes;

    TCustomFFmpeg session;
    session.ResetSession();
    session.SetOption("v", "-1");
    ASSERT_TRUE(session.OpenInputFile(input)) << session.LastErrorText();
    session.SetOption("vcodec", "mpeg4");
    ASSERT_TRUE(session.OpenOutputFile(Dir.File("out.avi"))) << session.LastErrorText();
    session.StartRun(false);
    EXPECT_TRUE(session.ErrorOccurred());
    EXPECT_EQ(session.ErrorMessage(), "Cannot allocate temp picture, check pix fmt");
    session.ResetSession();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.avi"))) << "nothing was written";
}

// A pad so wide that the picture's area overflows when the sample aspect is derived: the
// run fails with a clear text, and nothing overflows on the way.
TEST_F(HostileInput, HugePadding) {
    TCustomFFmpeg session;
    session.ResetSession();
    session.SetOption("v", "-1");
    ASSERT_TRUE(session.OpenInputFile(test::MediaPath("avi-mpeg4-mp3", "small", 64, 48, 10, 0.4)))
        << session.LastErrorText();
    session.SetOption("padleft", "338181540");
    ASSERT_TRUE(session.OpenOutputFile(Dir.File("out.avi"))) << session.LastErrorText();
    session.StartRun(false);
    EXPECT_TRUE(session.ErrorOccurred());
    EXPECT_EQ(session.ErrorMessage(), "avpicture_alloc fail");
    session.ResetSession();
}

} // namespace
} // namespace tessaly
