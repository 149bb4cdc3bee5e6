// Collects what the media libraries log while it lives.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

class TLogCapture {
public:
    TLogCapture();
    ~TLogCapture();
    // (library level, text) in the order logged.
    std::vector<std::pair<int, std::string>> Lines() const;
    bool Contains(int level, const std::string& text) const;
};

} // namespace tessaly::test
