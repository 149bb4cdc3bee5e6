// The mean luma SSIM of two files' pictures, paired in display order (bench/split.sh):
//   tessaly-ssim REFERENCE FILE [EVERY]   (every EVERY-th picture; default 1)
#include "engine/FFmpeg.h"
#include "media/ModuleLoader.h"
#include "support/FrameCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: tessaly-ssim REFERENCE FILE [EVERY]\n", stderr);
        return 2;
    }
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    const double ssim = tessaly::test::LumaSsim(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
    if (std::isnan(ssim)) {
        std::fputs("tessaly-ssim: the files' pictures cannot be paired\n", stderr);
        return 1;
    }
    std::printf("%.5f\n", ssim);
    return 0;
}
