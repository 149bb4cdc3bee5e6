// Pictures and sound that cost what filmed material costs to code: textured scenes with fine
// detail, a camera pan, objects moving their own way, grain and a cut every few seconds; chords
// over a little hiss. Every number comes from fixed seeds, so the same tool writes the same
// content each time.
#pragma once

#include "media/LibAV.h"

#include <cstdint>
#include <vector>

namespace tessaly::testmedia {

class TFootage {
public:
    TFootage(int width, int height);

    // Draws the moment `seconds` into an 8-bit 4:2:0 picture of the size given.
    void Draw(AVFrame* picture, double seconds);

    // Fresh grain for picture `index` on every plane of a planar YUV picture of 8 to 16 bits,
    // finer than one 8-bit level when the depth allows.
    static void AddGrain(AVFrame* picture, std::int64_t index);

private:
    struct TPlane {
        int Width = 0;
        int Height = 0;
        std::vector<std::uint8_t> Samples;
        std::uint8_t At(int x, int y) const;
    };
    struct TObject {
        double X, Y, Vx, Vy; // centre and speed, pixels and pixels a second
        int Rx, Ry;          // half sides of the ellipse
        int Tx, Ty;          // where in the scene's texture its own texture lies
        int Lift;            // luma added over it, so it stands out
    };
    struct TScene {
        int Number = -1;
        double Start = 0;
        double Length = 0;
        double Vx = 0, Vy = 0; // the pan, pixels a second
        TPlane Luma, Cb, Cr;   // the world the camera pans over
        std::vector<TObject> Objects;
    };

    void Enter(int number, double start, double length);
    void Compose(AVFrame* picture, double seconds) const;

    int Width;
    int Height;
    TScene Scene;
};

// The sound of TFootage at time `seconds` for channel `channel` of `channels`: plucked chords
// that change twice a second, panned, over a low hiss. Within -1..1.
double FootageSound(double seconds, std::int64_t sample, int channel, int channels);

} // namespace tessaly::testmedia
