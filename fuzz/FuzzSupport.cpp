/*
 * Gives fuzz targets a process-wide setup and scratch files that are deleted at exit. ScratchPath
 * builds and records each name; FreshFolder empties and creates a folder at such a name, and
 * EnterFreshFolder also makes it the current one. Errors end the process by abort, so callers have
 * no failure result to test.
 */
#include "fuzz/FuzzSupport.h"

#include "engine/FFmpeg.h"
#include "engine/LogRouting.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace tessaly::fuzz {

void Initialize() {
    // The initializer of a static runs once, so targets can call this for every input and only the
    // first call binds the libraries.
    static const bool bound = [] {
        if (!LoadLibraries(DefaultLibraryFolder(), true)) {
            std::fprintf(stderr, "%s\n", LibraryError().c_str());
            std::abort();
        }
        av::av_log_set_level(AV_LOG_QUIET);
        SetLibraryLogLevel(-1);
        return true;
    }();
    (void)bound;
}

namespace {

// Every scratch name of this process, removed when it exits: a fuzzer run starts many.
std::set<std::string>& ScratchPaths() {
    static std::set<std::string> paths;
    return paths;
}

void RemoveScratch() {
    std::error_code ec;
    for (const std::string& path : ScratchPaths())
        std::filesystem::remove_all(path, ec);
}

} // namespace

std::string ScratchPath(const std::string& suffix) {
    // An empty TMPDIR counts as unset. In process 123 the suffix "-cli" then gives
    // "/tmp/tessaly-fuzz-123-cli", the same path on each call.
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/tessaly-fuzz-" +
                             std::to_string(getpid()) + suffix;
    // Asking for the set here constructs it before the handler is registered, so at exit the
    // handler runs before the set is destroyed.
    if (ScratchPaths().empty())
        std::atexit(RemoveScratch);
    ScratchPaths().insert(path);
    return path;
}

std::string EnterFreshFolder(const std::string& suffix) {
    const std::string folder = FreshFolder(suffix);
    if (chdir(folder.c_str()) != 0)
        Fail("cannot enter the scratch folder " + folder);
    return folder;
}

std::string FreshFolder(const std::string& suffix) {
    const std::string folder = ScratchPath(suffix);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec)
        Fail("cannot make the scratch folder " + folder + ": " + ec.message());
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

void WriteFile(const std::string& path, std::string_view text) {
    WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find(separator);
        // The parts are views into the caller's text, which must outlive them. Inner empty parts
        // are kept: "a,,b," gives "a", "" and "b".
        parts.push_back(text.substr(0, end));
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
    }
    return parts;
}

void Fail(const std::string& what) {
    // libFuzzer's -close_fd_mask hides stderr but keeps the sanitizers' report channel.
    __sanitizer_report_error_summary(("tessaly-fuzz: " + what).c_str());
    std::abort();
}

} // namespace tessaly::fuzz
