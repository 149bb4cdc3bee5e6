// Writes small test media with our own code and the libraries' encoders, and makes damaged
// copies of files. The media libraries must already be bound (tessaly::LoadLibraries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::testmedia {

// Zero (or a negative duration) means the kind's default. Size and rate apply to the kinds
// with pictures; duration to every kind that has time.
struct TClipSpec {
    std::string Kind;
    double Duration = 2.0;
    int Width = 0;
    int Height = 0;
    int Fps = 0;
    // A file already at the path stays (the first of concurrent writers wins), so that a
    // reader that took it finds the very same file later; else it is replaced.
    bool KeepExisting = false;
};

// Writes the clip to a private temporary name beside path, then moves it into place, so
// that concurrent writers of the same path never let a reader see half a file.
// Throws std::runtime_error.
void WriteClip(const TClipSpec& wanted, const std::string& path);

// A copy of the first keepBytes bytes of in; asking for more than the file holds throws
// std::runtime_error, as does any read or write failure.
void CutFile(const std::string& in, const std::string& out, std::int64_t keepBytes);

// A copy of in with count distinct bytes XOR 0xFF at positions chosen from seed past the first
// 4 KiB, so headers stay readable. The same seed always picks the same positions.
// Throws std::runtime_error.
void FlipBytes(const std::string& in, const std::string& out, int count, unsigned seed);

// The kinds WriteClip knows, in a stable order.
std::vector<std::string> ClipKinds();

} // namespace tessaly::testmedia
