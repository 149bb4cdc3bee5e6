/*
 * Gives tests their source clips and the small file helpers they check results with. MediaPath
 * turns a kind into a file under TESSALY_TEST_MEDIA_DIR and has testmedia::WriteClip make it only
 * when it is absent, so clips outlive a run and are shared between test programs. What a test
 * writes itself can go to a TTempDir instead, whose folder ends with the object.
 */
#include "support/TestMedia.h"

#include "engine/FFmpeg.h"
#include "media/AVFormatHlpr.h"
#include "tools/mkmedia/MediaWriter.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <unistd.h>

namespace tessaly::test {

namespace {

// Every kind a test asks for needs an entry here, as MediaPath throws for any other.
const std::map<std::string, std::string> Extensions = {
    {"avi-mpeg4-mp3", ".avi"},    {"mp4-h264-aac", ".mp4"},   {"mpeg2-ps", ".mpg"},
    {"wav-s16-mono", ".wav"},     {"wav-u8", ".wav"},         {"mkv-2audio-subs", ".mkv"},
    {"data-only", ".ts"},         {"png-image", ".png"},      {"mkv-gap", ".mkv"},
    {"mp3-cover", ".mp3"},        {"mp4-cover", ".mp4"},      {"ts-layout-switch", ".ts"},
    {"mp4-h264-10bit", ".mp4"},   {"mkv-subs", ".mkv"},       {"mp4-h264-video", ".mp4"},
    {"mkv-stereo-51", ".mkv"},    {"mkv-hevc10-hdr", ".mkv"}, {"ts-mpeg2-interlaced", ".ts"},
    {"mkv-h264-vfr", ".mkv"},     {"mp4-rotate-90", ".mp4"},  {"mp4-rotate-270", ".mp4"},
    {"jpeg-image", ".jpg"},       {"mp4-slideshow", ".mp4"},  {"gif-animated", ".gif"},
    {"mkv-vfr-sections", ".mkv"}, {"mpeg-ps-nopts", ".mpg"},  {"avi-mjpeg-fullrange", ".avi"},
    {"mp4-hevc10-pq", ".mp4"},    {"mkv-853x480", ".mkv"},    {"mkv-2x2", ".mkv"},
    {"wav-mulaw", ".wav"},        {"wav-adpcm", ".wav"},      {"mp4-frag-late-video", ".mp4"},
    {"mkv-late-audio", ".mkv"},   {"ts-two-programs", ".ts"}, {"mkv-sound-gap", ".mkv"},
    {"mp4-ntsc", ".mp4"},         {"mkv-chapters-font", ".mkv"},
    // The benchmark's sources, which the tests check at small sizes.
    {"bench-h264-high", ".mp4"},
    {"bench-hevc10-phone", ".mp4"},
    {"bench-mpeg2-dvd", ".vob"},
};

} // namespace

TInputContextPtr OpenMedia(const std::string& file) {
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input leaves no context behind, so there is nothing to free before
    // returning null.
    if (av::avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    TInputContextPtr context(raw);
    // The result is ignored: a file whose streams could not be fully probed is still returned,
    // with whatever was found.
    av::avformat_find_stream_info(context.get(), nullptr);
    return context;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_TRUE returns from this function only, so a caller that must stop has to check for the
// failure itself.
void BindLibraries() {
    ASSERT_TRUE(LoadLibraries("", true)) << LibraryError();
}

std::string MediaPath(const std::string& kind) {
    return MediaPath(kind, "", 0, 0, 0);
}

std::string MediaPath(const std::string& kind, const std::string& variant, int width, int height,
                      int fps, double duration) {
    auto found = Extensions.find(kind);
    if (found == Extensions.end())
        throw std::invalid_argument("no test media kind " + kind);
    std::filesystem::path folder = TESSALY_TEST_MEDIA_DIR;
    std::filesystem::create_directories(folder);
    std::string name = variant.empty() ? kind : kind + "-" + variant;
    // Only kind and variant name the file: "mp4-ntsc" with variant "small" gives
    // "mp4-ntsc-small.mp4". Size, rate and duration are not part of it, so each combination needs
    // a variant name of its own, or the clip made first is returned.
    std::filesystem::path path = folder / (name + found->second);
    // Test programs run in parallel: the first finished file stays, so that a test comparing
    // a source's size and time between runs (--skip-done, split pieces) sees one file.
    if (!std::filesystem::exists(path))
        testmedia::WriteClip({.Kind = kind,
                              .Duration = duration,
                              .Width = width,
                              .Height = height,
                              .Fps = fps,
                              .KeepExisting = true},
                             path.string());
    return path.string();
}

std::string PartialOutput(const std::string& output) {
    const std::filesystem::path path(output);
    // "/out/a.b.mp4" becomes "/out/a.b.partial.mp4", since stem() drops the last extension only.
    return (path.parent_path() / (path.stem().string() + ".partial" + path.extension().string()))
        .string();
}

std::vector<std::string> TemporaryOutputs(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // With an error code, a folder that cannot be opened yields the end iterator, and so an empty
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tessaly-part"))
            found.push_back(name);
    }
    return found;
}

TTempDir::TTempDir() {
    std::random_device random;
    // The process id and a random number keep parallel programs, and several objects in one test,
    // apart.
    Folder = std::filesystem::temp_directory_path() /
             ("tessaly-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(Folder);
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(Folder, ec);
}

} // namespace tessaly::test
