/*
 * Checks how the six libav libraries are bound at run time: which files they come from, what a
 * failed load reports, and that a failure leaves nothing behind. Binding state is shared by the
 * whole process through the static helpers and the av:: function pointers, so the fixture unloads
 * everything before and after each test. Most tests fill a temporary folder with links to the
 * system's libraries, replace or omit one, call LoadLibraries and then look at LibraryError, the
 * pointers and the loaded modules. The last two turn to callers, a session and a probe, when
 * libraries are absent.
 */
#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFilterHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/SwResampleHlpr.h"
#include "media/SwScaleHlpr.h"
#include "support/TestMedia.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// These names serve both as link names in the folder and as the text that skip is compared with,
// so a test must spell a skipped library exactly as here.
const char* const VersionedNames[] = {"libavutil.so.57",  "libswresample.so.4", "libswscale.so.6",
                                      "libavcodec.so.59", "libavformat.so.59",  "libavfilter.so.8"};

class Binding : public ::testing::Test {
protected:
    // A load that finds the libraries already bound succeeds without looking at its arguments, so
    // a leftover binding would make the next test pass or fail for the wrong reason.
    void SetUp() override { UnloadLibraries(); }
    void TearDown() override { UnloadLibraries(); }

    // Links the system's copies of the six libraries into the folder, less the one skipped.
    void LinkSystemLibraries(const fs::path& folder, const std::string& skip = "") {
        // The skipped name stays free for a test to put its own file there; fs::copy_file would
        // throw if a link already stood in its place.
        for (const char* name : VersionedNames)
            if (name != skip)
                fs::create_symlink(fs::path(LIBAV_SYSTEM_DIR) / name, folder / name);
    }

    static bool AnyBound() {
        return AVUtilHlpr::IsBound() || SwResampleHlpr::IsBound() || SwScaleHlpr::IsBound() ||
               AVCodecHlpr::IsBound() || AVFormatHlpr::IsBound() || AVFilterHlpr::IsBound();
    }

    static std::string ModuleOf(void* address) {
        // The dynamic loader reports the path under which a module was loaded, so a linked library
        // shows the folder's path and not the link's target. An address in no module, null
        // included, gives empty text.
        Dl_info info{};
        return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
    }

    // True while the process still has that file mapped.
    static bool StillLoaded(const fs::path& file) {
        // RTLD_NOLOAD maps nothing new, but when the module is present it still adds a reference.
        // Without the dlclose this check would itself keep the library loaded.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    // Destroyed after TearDown has run, so the libraries are unloaded while the folder object
    // still exists.
    test::TTempDir Dir;
};

TEST_F(Binding, FolderHoldingAllSixBindsTheFolderCopies) {
    LinkSystemLibraries(Dir.Path());
    // The folder is tried with and without a closing slash, and the module paths compared below
    // are the same for both, so no doubled slash may get into them.
    for (std::string folder : {Dir.Path().string(), Dir.Path().string() + "/"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(LoadLibraries(folder, true)) << LibraryError();
        EXPECT_TRUE(LibrariesLoaded());
        EXPECT_TRUE(LibraryError().empty());
        EXPECT_TRUE(AVUtilHlpr::IsBound() && SwResampleHlpr::IsBound() && SwScaleHlpr::IsBound() &&
                    AVCodecHlpr::IsBound() && AVFormatHlpr::IsBound() && AVFilterHlpr::IsBound());
        // The entry points and the libraries' own dependencies come from the folder.
        EXPECT_EQ(ModuleOf(reinterpret_cast<void*>(av::avcodec_open2)),
                  (Dir.Path() / "libavcodec.so.59").string());
        EXPECT_EQ(ModuleOf(reinterpret_cast<void*>(av::av_malloc)),
                  (Dir.Path() / "libavutil.so.57").string());
        EXPECT_NE(av::avfilter_get_by_name("scale"), nullptr);
        UnloadLibraries();
        EXPECT_FALSE(AnyBound());
        // The function pointers must go back to null on unloading; one left set would point into
        // an unmapped module.
        EXPECT_EQ(av::avcodec_open2, nullptr);
    }
}

TEST_F(Binding, SystemSearchWithVersionedAndPlainNames) {
    for (bool versioned : {true, false}) {
        ASSERT_TRUE(LoadLibraries("", versioned)) << LibraryError();
        EXPECT_EQ(AVCodecHlpr::Binder().FileName(versioned),
                  versioned ? "libavcodec.so.59" : "libavcodec.so");
        // The version number holds the major part above bit 16: 59.x.y is 59 * 65536 plus the
        // rest, and the shift gives 59. It must match the headers this test was built with.
        EXPECT_EQ(av::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
        UnloadLibraries();
    }
}

TEST_F(Binding, MissingLibraryNamesItsFileAndLeavesNothingLoaded) {
    LinkSystemLibraries(Dir.Path(), "libavfilter.so.8");
    EXPECT_FALSE(LoadLibraries(Dir.Path().string(), true));
    EXPECT_FALSE(LibrariesLoaded());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with this text".
    EXPECT_EQ(LibraryError().rfind("Load libraray libavfilter.so.8 error: ", 0), 0u)
        << LibraryError();
    EXPECT_NE(LibraryError().find("libavfilter.so.8: cannot open shared object file"),
              std::string::npos)
        << LibraryError();
    EXPECT_FALSE(AnyBound());
    EXPECT_EQ(av::avcodec_open2, nullptr);
    EXPECT_EQ(av::av_malloc, nullptr);
    // Null pointers alone would not show that the libraries which did load were released again, so
    // the loader is asked about their files too.
    EXPECT_FALSE(StillLoaded(Dir.Path() / "libavcodec.so.59"));
    EXPECT_FALSE(StillLoaded(Dir.Path() / "libavutil.so.57"));
}

TEST_F(Binding, MissingEntryPointNamesItAndTheFile) {
    LinkSystemLibraries(Dir.Path(), "libswscale.so.6");
    fs::copy_file(FAKE_SWSCALE, Dir.Path() / "libswscale.so.6");
    EXPECT_FALSE(LoadLibraries(Dir.Path().string(), true));
    EXPECT_EQ(LibraryError().rfind("Load function swscale_version@libswscale.so.6 error: ", 0),
              std::string::npos)
        << "the version function exists: " << LibraryError();
    EXPECT_EQ(LibraryError().rfind("Load function sws_getCachedContext@libswscale.so.6 error: ", 0),
              0u)
        << LibraryError();
    EXPECT_NE(LibraryError().find("undefined symbol: sws_getCachedContext"), std::string::npos);
    EXPECT_FALSE(AnyBound());
    EXPECT_FALSE(StillLoaded(Dir.Path() / "libswscale.so.6"));
}

// The old library lies under the file name of version 57, so only the version it reports, 56.1.0,
// can give it away.
TEST_F(Binding, OtherMajorVersionIsRefusedNamingTheFile) {
    LinkSystemLibraries(Dir.Path(), "libavutil.so.57");
    fs::copy_file(FAKE_OLD_AVUTIL, Dir.Path() / "libavutil.so.57");
    EXPECT_FALSE(LoadLibraries(Dir.Path().string(), true));
    EXPECT_EQ(LibraryError(), "Load libraray libavutil.so.57 error: the library has version "
                              "56.1.0, this program needs major version 57");
    EXPECT_FALSE(AnyBound());
    EXPECT_EQ(av::avutil_version, nullptr);
}

// The folder is never created, so whichever library is tried first fails, and the text shows that
// this is libavutil.
TEST_F(Binding, MissingFolderFailsOnTheFirstLibrary) {
    EXPECT_FALSE(LoadLibraries((Dir.Path() / "LibAV").string(), true));
    EXPECT_EQ(LibraryError().rfind("Load libraray libavutil.so.57 error: ", 0), 0u);
}

TEST_F(Binding, SecondLoadAfterSuccessLeavesTheModulesAlone) {
    ASSERT_TRUE(LoadLibraries("", true));
    void* codec = AVCodecHlpr::Binder().Handle();
    auto open = av::avcodec_open2;
    // Both arguments differ from the first call and the folder does not exist, yet the call
    // reports success: once bound, the libraries stay as they are until UnloadLibraries.
    EXPECT_TRUE(LoadLibraries((Dir.Path() / "nothing-here").string(), false));
    EXPECT_EQ(AVCodecHlpr::Binder().Handle(), codec);
    EXPECT_EQ(av::avcodec_open2, open);
}

TEST_F(Binding, FailureThenRetrySucceeds) {
    EXPECT_FALSE(LoadLibraries((Dir.Path() / "nothing-here").string(), true));
    EXPECT_TRUE(LoadLibraries("", true)) << LibraryError();
    // A successful load also clears the text left by the failed one.
    EXPECT_TRUE(LibraryError().empty());
}

TEST_F(Binding, SessionResetWaitsForTheLibraries) {
    TCustomFFmpeg session;
    session.Config().SetPadTop(4);
    session.ResetSession();
    EXPECT_EQ(session.Settings().Picture.PadTop, 4) << "nothing changes without the libraries";
    EXPECT_EQ(session.CodecOptionContext(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(session.FormatOptionContext(), nullptr);
}

// The probe names the first library it needs that is not bound, in a fixed order.
TEST_F(Binding, ProbeRefusesWithoutItsLibraries) {
    // The steps build on each other: each binds one more library and leaves the earlier ones
    // bound, so their order in the table matters. The first has no Bind and tests the state with
    // nothing bound.
    struct TStep {
        bool (*Bind)(std::string&, const std::string&, bool);
        const char* NextMissing;
    };
    const TStep steps[] = {{nullptr, "LibAVCodec not loaded."},
                           {AVCodecHlpr::Bind, "LibAVFormat not loaded."},
                           {AVFormatHlpr::Bind, "LibAVUtil not loaded."},
                           {AVUtilHlpr::Bind, "LibSwScale not loaded."}};
    TAVProbe probe;
    std::string message;
    for (const TStep& step : steps) {
        if (step.Bind) {
            ASSERT_TRUE(step.Bind(message, "", true)) << message;
        }
        // Both ways into the probe must throw before they look at their argument, since one gets a
        // null context and the other a file that does not exist.
        for (int attach = 0; attach < 2; ++attach) {
            try {
                if (attach)
                    probe.AttachContext(nullptr);
                else
                    probe.LoadFile(Dir.File("missing.avi"), "");
                ADD_FAILURE() << "no exception, expected " << step.NextMissing;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), step.NextMissing);
            }
        }
        // A missing library is reported by the exception alone and leaves the probe's error text
        // untouched.
        EXPECT_TRUE(probe.LastErrorText().empty());
    }
    ASSERT_TRUE(SwScaleHlpr::Bind(message, "", true)) << message;
    // With the fourth library bound the same call no longer throws: the missing file is now an
    // ordinary failure, told by the return value and the text. The test binds neither
    // SwResampleHlpr nor AVFilterHlpr.
    EXPECT_FALSE(probe.LoadFile(Dir.File("missing.avi"), ""));
    EXPECT_EQ(probe.LastErrorText(), Dir.File("missing.avi") + ": no such file or directory");
}

} // namespace
} // namespace tessaly
