// Which side of a pipelined run gets the decoder's threads, from what each side costs.
#include "engine/ThreadPlan.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Each case names its expected count and the reason that must appear in the explanation, so a
// right count reached for the wrong reason still fails.
TEST(ThreadPlan, TheDecoderGetsFrameThreadsOnlyWhenDecodingIsTheHeavySide) {
    // Differs from both thread counts expected for a heavy decoder, 3 and 16, so the count alone
    // shows which way the choice went.
    constexpr int Fallback = 1;
    struct TCase {
        const char* Name;
        TPictureCosts Costs;
        int Cores;
        int Expected;
        const char* Why;
    };
    // Two cores give 3 threads, while 16 and 32 cores both give 16. The x264 cases turn on the
    // core count: 29.5 shared by 4 cores is about 7.4, above the 3.35 for decoding, but shared by
    // 16 it is about 1.8, below it.
    const TCase cases[] = {
        // Figures as measured for 720p sources into the DivX settings.
        {"constrained baseline into MPEG-4", {0.58, 0.57, 0.74, true}, 2, Fallback, "light side"},
        {"high profile into MPEG-4", {4.2, 0.57, 0.74, true}, 2, 3, "heavy side"},
        {"high profile into x264", {3.35, 0, 29.5, true}, 2, Fallback, "light side"},
        {"scaling outweighs decoding", {1.0, 2.0, 0.2, true}, 2, Fallback, "light side"},
        {"one core", {4.2, 0.57, 0.74, true}, 1, Fallback, "one core"},
        {"no frame threads", {4.2, 0.57, 0.74, false}, 2, Fallback, "no frame threads"},
        {"nothing could be measured", {0, 0.57, 0.74, true}, 2, Fallback, "light side"},
        {"many cores: the library's own limit", {4.2, 0.57, 0.74, true}, 32, 16, "heavy side"},
        {"four cores into x264", {3.35, 0, 29.5, true}, 4, Fallback, "light side"},
        {"sixteen cores into x264", {3.35, 0, 29.5, true}, 16, 16, "heavy side"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoderThreads chosen = ChooseDecoderThreads(c.Costs, c.Cores, Fallback);
        EXPECT_EQ(chosen.Count, c.Expected);
        EXPECT_NE(chosen.Why.find(c.Why), std::string::npos) << chosen.Why;
    }
}

TEST(ThreadPlan, EstimatesRankTheEncoders) {
    // Only the order of the estimates is checked, so their values may be retuned as long as the
    // ranking holds.
    const long long vga = 640 * 480;
    EXPECT_LT(EncodeCostEstimate("mpeg4", false, vga), EncodeCostEstimate("libx264", true, vga));
    EXPECT_LT(EncodeCostEstimate("libx264", true, vga), EncodeCostEstimate("libx265", true, vga));
    // Unmeasured encoders: one with threads of its own counts as costly.
    EXPECT_GT(EncodeCostEstimate("unknown", true, vga), EncodeCostEstimate("mpeg4", false, vga));
    // At equal sizes, the flag alone must raise the cost.
    EXPECT_LT(ScaleCostEstimate(vga, vga, false), ScaleCostEstimate(vga, vga, true));
}

} // namespace
} // namespace tessaly
