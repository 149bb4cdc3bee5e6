/*
 * Formats text in two passes, measuring then writing, and trims it.
 */
#include "media/TextFormat.h"

#include <cstdio>

namespace tessaly {

std::string FormatTextV(const char* format, va_list args) {
    // Measuring consumes a va_list, so it works on a copy and args stays fresh for the second
    // pass.
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    // The extra byte is for the terminator, which falls on the string's own.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string TrimText(const std::string& text, const char* blanks) {
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // "  ab " has first 2 and last 3, so 2 characters are kept.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatTextV(format, args);
    va_end(args);
    return out;
}

} // namespace tessaly
