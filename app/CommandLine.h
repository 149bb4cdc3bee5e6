// The window's command line, without the toolkit: the program parses it, and the manual's
// generator writes tessaly(1) from the same table.
#pragma once

namespace tessaly {

struct TWindowOption {
    const char* Short; // one letter, or empty
    const char* Long;
    const char* Help;
};

inline constexpr TWindowOption WindowOptions[] = {
    {"h", "help", "show this help and end"},
    {"v", "version", "show the version and end"},
};

inline constexpr const char* WindowOperands = "[FILE...]";
inline constexpr const char* WindowOperandsHelp =
    "files to add to the list, as if dropped on it; a window already open takes them";
inline constexpr const char* WindowSummary =
    "the batch video converter: a list of media files, each converted with an output format "
    "preset";

} // namespace tessaly
