// Shared by the fuzz targets: binds the media libraries once and gives each process its own
// scratch files, since the engine reads and writes media by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly::fuzz {

// Binds the libraries (aborts when they cannot be bound: nothing could be fuzzed) and
// silences their log so the fuzzer's output stays readable.
void Initialize();

// A file of this process under the temporary folder, named with the given suffix.
std::string ScratchPath(const std::string& suffix);

// Writes the bytes to the path, replacing what was there.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

} // namespace tessaly::fuzz
