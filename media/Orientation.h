// How a player turns a stored picture: phones record landscape pixels and a display matrix
// that says how to show them.
#pragma once

#include "media/Bitmap24.h"
#include "media/LibAV.h"

#include <string>

namespace tessaly {

struct TOrientation {
    int Turns = 0;         // quarter turns clockwise, 0 to 3
    bool Mirrored = false; // then mirrored left to right
    bool Upright() const { return Turns == 0 && !Mirrored; }
    bool Sideways() const { return Turns % 2 != 0; }
    int Degrees() const { return Turns * 90; }
};

// From a display matrix (nine 16.16 and 2.30 fixed-point values, as the libraries keep them);
// upright for a null or degenerate matrix.
TOrientation MatrixOrientation(const int32_t* matrix);
// The stream's display matrix read; upright when it has none.
TOrientation StreamOrientation(const AVStream* stream);
// The libavfilter chain that turns stored pictures upright; empty when they are.
std::string UprightFilters(const TOrientation& orientation);
// A copy of the bitmap turned as a player shows it.
TBitmap24 UprightBitmap(const TBitmap24& stored, const TOrientation& orientation);

} // namespace tessaly
