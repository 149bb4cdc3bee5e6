// A small 24-bit BGR bitmap of our own: the picture the owner's custom hook paints on and the
// previewer shows, without a toolkit in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tessaly {

class TBitmap24 {
public:
    TBitmap24() = default;
    TBitmap24(int width, int height);
    // Moves take the pixels and leave the source empty; each bitmap keeps its own canvas lock,
    // so neither side may be locked meanwhile. No copies: pictures are large.
    TBitmap24(TBitmap24&& other) noexcept;
    TBitmap24& operator=(TBitmap24&& other) noexcept;
    TBitmap24(const TBitmap24&) = delete;
    TBitmap24& operator=(const TBitmap24&) = delete;

    // Reallocates when the size changes, after which the contents are undefined; 0x0 is the
    // empty bitmap. A negative size throws std::invalid_argument.
    void SetSize(int width, int height);
    int Width() const { return WidthValue; }
    int Height() const { return HeightValue; }
    // Bytes per row: at least 3 * width, rows padded to 4 bytes.
    int Stride() const { return StrideValue; }
    // B, G, R per pixel; row is not checked.
    uint8_t* Scanline(int row) { return Bits.data() + static_cast<size_t>(row) * StrideValue; }
    const uint8_t* Scanline(int row) const {
        return Bits.data() + static_cast<size_t>(row) * StrideValue;
    }
    // Held while an owner's handler paints on the bitmap.
    std::mutex& CanvasLock() { return Canvas; }
    // Clipped to the bitmap; an empty or negative extent paints nothing.
    void FillRect(int x, int y, int width, int height, uint8_t red, uint8_t green, uint8_t blue);
    // Channel 0 = B, 1 = G, 2 = R; throws std::out_of_range outside the bitmap.
    uint8_t Pixel(int x, int y, int channel) const;

private:
    int WidthValue = 0;
    int HeightValue = 0;
    int StrideValue = 0;
    std::vector<uint8_t> Bits;
    std::mutex Canvas;
};

} // namespace tessaly
