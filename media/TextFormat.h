// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace tessaly {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// The text without the given characters at either end.
std::string TrimText(const std::string& text, const char* blanks = " ");

} // namespace tessaly
