/*
 * Holds a 24-bit picture in one block of memory, three bytes per pixel in blue, green, red order,
 * with each row padded to a multiple of four bytes. SetSize keeps the block and the three
 * dimensions in step, and FillRect and Pixel rely on that when they address rows through Scanline.
 */
#include "media/Bitmap24.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace tessaly {

TBitmap24::TBitmap24(int width, int height) {
    SetSize(width, height);
}

TBitmap24::TBitmap24(TBitmap24&& other) noexcept {
    *this = std::move(other);
}

TBitmap24& TBitmap24::operator=(TBitmap24&& other) noexcept {
    if (this != &other) {
        Bits = std::move(other.Bits);
        // The source is left as a valid 0x0 bitmap that can be sized again.
        other.Bits.clear();
        WidthValue = std::exchange(other.WidthValue, 0);
        HeightValue = std::exchange(other.HeightValue, 0);
        StrideValue = std::exchange(other.StrideValue, 0);
    }
    return *this;
}

void TBitmap24::SetSize(int width, int height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("negative bitmap size");
    // An unchanged size keeps the pixels; a real change replaces them with zeros, which is black.
    if (width == WidthValue && height == HeightValue)
        return;
    // 64-bit, so that a huge width is refused instead of wrapping the row size.
    int64_t stride = (int64_t{3} * width + 3) & ~int64_t{3};
    if (stride > INT_MAX)
        throw std::length_error("bitmap too wide");
    // Allocated before any member changes, so a failed allocation leaves the old picture intact.
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(height));
    Bits.swap(bits);
    WidthValue = width;
    HeightValue = height;
    StrideValue = static_cast<int>(stride);
}

void TBitmap24::FillRect(int x, int y, int width, int height, uint8_t red, uint8_t green,
                         uint8_t blue) {
    // 64-bit ends: x + width must not overflow for far-off rectangles.
    int64_t left = std::max<int64_t>(x, 0);
    int64_t top = std::max<int64_t>(y, 0);
    // Clipping: x = -2 with width 5 fills columns 0 to 2.
    int64_t right = std::min<int64_t>(int64_t{x} + width, WidthValue);
    int64_t bottom = std::min<int64_t>(int64_t{y} + height, HeightValue);
    for (int64_t row = top; row < bottom; ++row) {
        uint8_t* pixel = Scanline(static_cast<int>(row)) + 3 * left;
        for (int64_t column = left; column < right; ++column) {
            *pixel++ = blue;
            *pixel++ = green;
            *pixel++ = red;
        }
    }
}

uint8_t TBitmap24::Pixel(int x, int y, int channel) const {
    if (x < 0 || x >= WidthValue || y < 0 || y >= HeightValue || channel < 0 || channel > 2)
        throw std::out_of_range("pixel outside the bitmap");
    // Channel 0 is blue, 1 green and 2 red.
    return Scanline(y)[3 * x + channel];
}

} // namespace tessaly
