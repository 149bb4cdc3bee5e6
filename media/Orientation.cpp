/*
 * Reduces a display matrix to quarter turns plus a mirror, then applies that to pictures.
 * StreamOrientation feeds a stream's matrix to MatrixOrientation; UprightFilters and UprightBitmap
 * carry out the result as a filter chain or on pixels. All of them keep one order, the turn first
 * and the mirror second, and changing it in one place would make sideways mirrored pictures
 * disagree.
 */
#include "media/Orientation.h"

#include "media/AVFormatHlpr.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tessaly {

TOrientation MatrixOrientation(const int32_t* matrix) {
    if (!matrix)
        return {};
    // (x' y') = (x y) * [a b; c d]: the mapping from stored to shown pixels.
    double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    TOrientation result;
    // A mirror makes the determinant negative: undo it to read the turn.
    if (a * d - b * c < 0) {
        result.Mirrored = true;
        // a and c together produce x', so negating both removes a left-right mirror applied after
        // the turn.
        a = -a;
        c = -c;
    }
    // A zero column has no direction and would divide by zero below. Dividing by the lengths also
    // cancels the fixed-point scale, so the raw integers need no conversion.
    if (std::hypot(a, c) == 0 || std::hypot(b, d) == 0)
        return {};
    // Clockwise on the screen, whose y axis points down (the opposite sign of what
    // av_display_rotation_get reads).
    const double clockwise =
        std::atan2(b / std::hypot(b, d), a / std::hypot(a, c)) * 180 / std::numbers::pi;
    const long quarters = std::lround(clockwise / 90);
    // C++ remainders keep the sign: -90 degrees gives -1 quarter, then -1 + 4 = 3 turns clockwise.
    result.Turns = int(((quarters % 4) + 4) % 4);
    return result;
}

TOrientation StreamOrientation(const AVStream* stream) {
    if (!stream)
        return {};
    size_t size = 0;
    const uint8_t* data = av::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    int32_t matrix[9];
    // Copied out because the side data is a plain byte pointer with no promise of int32_t
    // alignment.
    std::memcpy(matrix, data, sizeof matrix);
    return MatrixOrientation(matrix);
}

std::string UprightFilters(const TOrientation& orientation) {
    static const char* const turns[] = {"", "transpose=clock", "hflip,vflip", "transpose=cclock"};
    std::string chain = turns[orientation.Turns & 3];
    // One turn with a mirror gives "transpose=clock,hflip".
    if (orientation.Mirrored)
        chain += chain.empty() ? "hflip" : ",hflip";
    return chain;
}

TBitmap24 UprightBitmap(const TBitmap24& stored, const TOrientation& orientation) {
    const int w = stored.Width(), h = stored.Height();
    const bool sideways = orientation.Sideways();
    TBitmap24 shown(sideways ? h : w, sideways ? w : h);
    const int sw = shown.Width();
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = stored.Scanline(y);
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            switch (orientation.Turns & 3) {
            case 1:
                // For a 4x2 picture turned once, stored (0,0) lands at (1,0), the top right of the
                // 2x4 result.
                tx = h - 1 - y;
                ty = x;
                break;
            case 2:
                tx = w - 1 - x;
                ty = h - 1 - y;
                break;
            case 3:
                tx = y;
                ty = w - 1 - x;
                break;
            default:
                break;
            }
            // Mirrored across the shown width, which is the stored height when sideways.
            if (orientation.Mirrored)
                tx = sw - 1 - tx;
            std::memcpy(shown.Scanline(ty) + 3 * tx, from + 3 * x, 3);
        }
    }
    return shown;
}

} // namespace tessaly
