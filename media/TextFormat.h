// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace tessaly {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

} // namespace tessaly
