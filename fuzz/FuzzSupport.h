// Shared by the fuzz targets: binds the media libraries once and gives each process its own
// scratch files, since the engine reads and writes media by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::fuzz {

// Binds the libraries (aborts when they cannot be bound: nothing could be fuzzed) and
// silences their log so the fuzzer's output stays readable.
void Initialize();

// A file of this process under the temporary folder, named with the given suffix; removed
// when the process exits.
std::string ScratchPath(const std::string& suffix);
// An empty folder of this process under the temporary folder: whatever an earlier input left
// in it is removed first.
std::string FreshFolder(const std::string& suffix);

// A fresh scratch folder made the current one, for runs that write files where they are (a
// pass's statistics, a kept partial output).
std::string EnterFreshFolder(const std::string& suffix);

// Writes the bytes to the path, replacing what was there.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
void WriteFile(const std::string& path, std::string_view text);

// The text split at each separator; a trailing separator gives no empty last part.
std::vector<std::string_view> Split(std::string_view text, char separator);

// A broken invariant: says which (the fuzzer's output shows it even with its descriptors
// closed) and aborts, so that the input is kept as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const std::string& what) {
    if (!holds)
        Fail(what);
}

} // namespace tessaly::fuzz
