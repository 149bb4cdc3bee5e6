// Times the rows' pictures of a restored queue, for the benchmarks:
//   tessaly-pictures-bench CLIP [ROWS]   (default 50)
// Copies CLIP to ROWS sources and makes each one's picture at the list's size on as many
// threads as there are cores: first from the sources (the cache empty: decoded and kept), then
// again as the next start would (from the cache).
#include "engine/FFmpeg.h"
#include "media/ModuleLoader.h"
#include "media/Thumbnail.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// Seconds to make every source's picture; how many came out empty in missing.
double MakeAll(const std::vector<std::string>& sources, int& missing) {
    std::atomic<size_t> next{0};
    std::atomic<int> empty{0};
    const TClock::time_point start = TClock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < sources.size();)
                if (tessaly::MakeThumbnail(sources[i], 56, 32).Width() == 0)
                    ++empty;
        });
    for (std::thread& thread : threads)
        thread.join();
    missing = empty;
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 2 ? std::atoi(argv[2]) : 50;
    if (argc < 2 || rows <= 0) {
        std::fprintf(stderr, "Usage: tessaly-pictures-bench CLIP [ROWS]\n");
        return 2;
    }
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("tessaly-pictures-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sources");
    std::vector<std::string> sources;
    for (int i = 0; i < rows; ++i) {
        sources.push_back((folder / "sources" / ("clip" + std::to_string(i) + ".mp4")).string());
        fs::copy_file(argv[1], sources.back());
    }
    tessaly::UseThumbnailCache({(folder / "thumbnails").string()});
    int missing = 0;
    const double decoded = MakeAll(sources, missing);
    std::printf("%-34s %8.3f s (%d without a picture)\n",
                ("pictures, " + std::to_string(rows) + " sources").c_str(), decoded, missing);
    const double cached = MakeAll(sources, missing);
    std::printf("%-34s %8.3f s (%d without a picture)\n",
                ("pictures, " + std::to_string(rows) + " from the cache").c_str(), cached, missing);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
