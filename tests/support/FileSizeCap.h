// A full file system for this process, without privileges or mounts.
#pragma once

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tessaly::test {

// Caps the size of every file the process writes while it lives: writes past the cap fail
// with EFBIG (SIGXFSZ is ignored meanwhile). Set it after the test media exists.
class TFileSizeCap {
public:
    explicit TFileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = Old;
        cap.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    }
    ~TFileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeCap(const TFileSizeCap&) = delete;
    TFileSizeCap& operator=(const TFileSizeCap&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = SIG_DFL;
};

} // namespace tessaly::test
