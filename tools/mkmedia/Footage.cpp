/*
 * Synthesises moving pictures and music from hashed seeds, with no source material. Draw finds the
 * scene that covers a given time and lets Enter build its world once, when the scene number
 * changes; Compose then cuts the camera's window out of that world and lays the moving objects
 * over it. The current scene is the state kept between calls, so drawing forward in time is cheap.
 * Grain and sound stand apart: they depend on their arguments alone, and the video track adds the
 * grain last, after any conversion to the encoder's pixel format.
 */
#include "tools/mkmedia/Footage.h"

#include "media/AVUtilHlpr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tessaly::testmedia {

namespace {

// splitmix64's finaliser: a well mixed number from any seed, the same on every machine.
std::uint64_t Mix(std::uint64_t x) {
    // Without this step a seed of 0 would stay 0 through the shifts and products below. The
    // arithmetic is unsigned, so overflow simply wraps.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// [0, 1)
double Unit(std::uint64_t seed) {
    // Dropping 11 bits leaves 53, as many as a double holds exactly, so the largest result is 1 -
    // 2^-53 and rounding cannot reach 1.
    return static_cast<double>(Mix(seed) >> 11) * 0x1.0p-53;
}

// Callers that want a whole number truncate the result: 0 to 3 then gives 0, 1 or 2, not 3.
double Between(std::uint64_t seed, double low, double high) {
    return low + (high - low) * Unit(seed);
}

// The defaults are the limited range of luma; chroma callers pass 240 as the upper end.
int Clamp8(int value, int low = 16, int high = 235) {
    return std::clamp(value, low, high);
}

// Value noise: a lattice of random levels every `cell` samples, smoothly interpolated, added
// to acc at weight amp. Octaves of it make clouds, foliage, rock: detail at every scale.
void AddNoise(std::vector<float>& acc, int w, int h, int cell, float amp, std::uint64_t seed) {
    // Two spare points a side, because the last sample also reads the lattice point right of it
    // and below it. With w 321 and cell 80 there are 6 columns; x = 320 lies in cell 4 and reads
    // points 4 and 5.
    const int cols = w / cell + 2, rows = h / cell + 2;
    std::vector<float> lattice(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < lattice.size(); ++i)
        lattice[i] = static_cast<float>(Unit(seed * 0x100000001B3ull + i) * 2 - 1);
    // Weight of the far lattice point, taken at the sample's centre. The curve is flat at both
    // ends, so neighbouring cells meet without a crease. For cell 2 the weights are 0.15625 and
    // 0.84375.
    auto smooth = [cell](int offset) {
        const float f = (static_cast<float>(offset) + 0.5f) / static_cast<float>(cell);
        return f * f * (3 - 2 * f);
    };
    // The horizontal weights are the same for each row, so they are worked out once.
    std::vector<float> fx(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        fx[static_cast<std::size_t>(x)] = smooth(x % cell);
    for (int y = 0; y < h; ++y) {
        const float fy = smooth(y % cell);
        const float* top = lattice.data() + static_cast<std::ptrdiff_t>(y / cell) * cols;
        const float* bottom = top + cols;
        float* out = acc.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int gx = x / cell;
            const float f = fx[static_cast<std::size_t>(x)];
            const float upper = top[gx] + (top[gx + 1] - top[gx]) * f;
            const float lower = bottom[gx] + (bottom[gx + 1] - bottom[gx]) * f;
            // Adds rather than stores: Fractal stacks its octaves in the same buffer.
            out[x] += amp * (upper + (lower - upper) * fy);
        }
    }
}

// Octaves from `largest` down to two samples, the fine ones weighing more than in nature:
// fine texture is what costs an encoder's bits and a decoder's time.
std::vector<float> Fractal(int w, int h, int largest, std::uint64_t seed) {
    std::vector<float> acc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
    float total = 0;
    int octave = 0;
    // Halving is in whole numbers: from 80 the cells are 80, 40, 20, 10, 5 and 2. The weight below
    // falls from 1.35 at cell 80 to about 0.51 at cell 2.
    for (int cell = std::max(2, largest); cell >= 2; cell /= 2, ++octave) {
        const float amp = 0.35f + std::sqrt(static_cast<float>(cell) / static_cast<float>(largest));
        // Mixing in the octave number gives each octave a lattice of its own; a shared seed would
        // line up the same levels at several scales.
        AddNoise(acc, w, h, cell, amp, Mix(seed + static_cast<std::uint64_t>(octave)));
        total += amp;
    }
    // Dividing by the sum of the weights keeps the result within -1 to 1, however many octaves
    // were added.
    for (float& v : acc)
        v /= total;
    return acc;
}

} // namespace

// Coordinates outside the plane read the nearest edge sample. Compose relies on this for objects
// whose texture lies near the world's border. The plane must not be empty.
std::uint8_t TFootage::TPlane::At(int x, int y) const {
    x = std::clamp(x, 0, Width - 1);
    y = std::clamp(y, 0, Height - 1);
    return Samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                   static_cast<std::size_t>(x)];
}

// Builds no scene yet: the scene number starts at -1, which makes the first Draw enter one.
TFootage::TFootage(int width, int height) : Width(width), Height(height) {}

void TFootage::Draw(AVFrame* picture, double seconds) {
    // Scenes of 3 to 6 s one after another: cuts the encoders see and put key frames on.
    int number = std::max(0, Scene.Number);
    double start = Scene.Number >= 0 ? Scene.Start : 0;
    // A scene's start is the sum of the lengths before it, so going back in time means counting
    // again from scene 0.
    if (Scene.Number < 0 || seconds < start) {
        number = 0;
        start = 0;
    }
    for (;;) {
        // The length depends on the scene number alone, so cuts fall at the same times in whatever
        // order pictures are drawn. A long jump forward computes just the lengths of the scenes it
        // passes; Enter runs for the one it lands in.
        const double length = Between(Mix(0x5CE7E + static_cast<std::uint64_t>(number)), 3, 6);
        // The end is exclusive: if scene 0 lasts 4 s, the picture at exactly 4 s belongs to scene
        // 1.
        if (seconds < start + length) {
            if (number != Scene.Number)
                Enter(number, start, length);
            break;
        }
        start += length;
        ++number;
    }
    Compose(picture, seconds);
}

void TFootage::Enter(int number, double start, double length) {
    const std::uint64_t seed = Mix(0xF007A6E + static_cast<std::uint64_t>(number) * 977);
    // Each property has its own key `what`, and the same key gives the same random fraction again.
    // Single values use 1 to 7 and 20, objects 30 to 69, blocks 100 and up; a new property needs
    // an unused key, or it will move in step with another.
    auto pick = [seed](int what, double low, double high) {
        return Between(seed + static_cast<std::uint64_t>(what), low, high);
    };
    TScene scene;
    scene.Number = number;
    scene.Start = start;
    scene.Length = length;
    // Every fourth scene an almost still camera; the others pan at 4 to 15 % of the width a
    // second, left or right, drifting a little up or down.
    const double pan = number % 4 == 3 ? 0.01 : pick(1, 0.04, 0.15);
    scene.Vx = (pick(2, 0, 1) < 0.5 ? -1 : 1) * pan * Width;
    scene.Vy = pick(3, -0.03, 0.03) * Height;
    // The world is the picture plus the whole distance panned. At width 1280 and 128 pixels a
    // second for 4 s that is 1280 + 512 + 2 = 1794; the extra columns serve the interpolation in
    // Compose.
    const int ww = Width + static_cast<int>(std::ceil(std::abs(scene.Vx) * length)) + 2;
    const int wh = Height + static_cast<int>(std::ceil(std::abs(scene.Vy) * length)) + 2;

    const std::vector<float> texture = Fractal(ww, wh, Height / 3, seed + 11);
    const double base = pick(4, 70, 150), contrast = pick(5, 120, 190);
    scene.Luma = TPlane{ww, wh, std::vector<std::uint8_t>(texture.size())};
    for (std::size_t i = 0; i < texture.size(); ++i)
        scene.Luma.Samples[i] =
            static_cast<std::uint8_t>(Clamp8(static_cast<int>(base + contrast * texture[i])));

    // Chroma at half size and a little wider, so a pan's last column still has a neighbour.
    const int cw = ww / 2 + 3, ch = wh / 2 + 3;
    // Half of luma's Height / 3, since chroma has half the resolution: colour patches and light
    // patches come out equally large.
    const int largest = std::max(2, Height / 6);
    const std::vector<float> blue = Fractal(cw, ch, largest, seed + 12);
    const std::vector<float> red = Fractal(cw, ch, largest, seed + 13);
    const double u0 = pick(6, 96, 160), v0 = pick(7, 96, 160);
    scene.Cb = TPlane{cw, ch, std::vector<std::uint8_t>(blue.size())};
    scene.Cr = TPlane{cw, ch, std::vector<std::uint8_t>(red.size())};
    for (std::size_t i = 0; i < blue.size(); ++i) {
        scene.Cb.Samples[i] =
            static_cast<std::uint8_t>(Clamp8(static_cast<int>(u0 + 90 * blue[i]), 16, 240));
        scene.Cr.Samples[i] =
            static_cast<std::uint8_t>(Clamp8(static_cast<int>(v0 + 90 * red[i]), 16, 240));
    }

    // Hard-edged blocks, half of them striped (walls, windows, fences): edges and fine lines the
    // pan carries along.
    const int blocks = 8 + static_cast<int>(static_cast<double>(ww) * wh /
                                            std::max(1.0, double(Height) * Height / 6));
    // The number of blocks grows with the world's area, so a long pan does not run into empty
    // stretches: a 1794 by 740 world at picture height 720 gets 8 + 15 = 23. Where blocks overlap
    // their lifts add up, until the clamp stops them.
    for (int b = 0; b < blocks; ++b) {
        const int what = 100 + b * 10;
        const int bw = static_cast<int>(pick(what, Height / 24.0, Height / 4.0)) + 1;
        const int bh = static_cast<int>(pick(what + 1, Height / 24.0, Height / 4.0)) + 1;
        const int bx = static_cast<int>(pick(what + 2, 0, ww - 1));
        const int by = static_cast<int>(pick(what + 3, 0, wh - 1));
        const int lift =
            static_cast<int>((pick(what + 4, 0, 1) < 0.5 ? -1 : 1) * pick(what + 5, 30, 70));
        // 0 means a plain block, otherwise stripes 2 to 8 samples wide.
        const int period = pick(what + 6, 0, 1) < 0.5 ? 0 : static_cast<int>(pick(what + 7, 2, 9));
        const bool across = pick(what + 8, 0, 1) < 0.5;
        const int du = static_cast<int>(pick(what + 9, -40, 40));
        for (int y = by; y < std::min(wh, by + bh); ++y)
            for (int x = bx; x < std::min(ww, bx + bw); ++x) {
                // A plain block is lifted throughout. In a striped one the bands alternate: with
                // lift 60 one band gains 60 and the next loses 20. Bands are counted from the
                // world's origin, not from the block's corner.
                const int step = period ? ((across ? y : x) / period) % 2 : 1;
                std::uint8_t& s =
                    scene.Luma.Samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(ww) +
                                       static_cast<std::size_t>(x)];
                s = static_cast<std::uint8_t>(Clamp8(s + (step ? lift : -lift / 3)));
            }
        for (int y = by / 2; y < std::min(ch, (by + bh) / 2); ++y)
            for (int x = bx / 2; x < std::min(cw, (bx + bw) / 2); ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) +
                                      static_cast<std::size_t>(x);
                scene.Cb.Samples[i] =
                    static_cast<std::uint8_t>(Clamp8(scene.Cb.Samples[i] + du, 16, 240));
                scene.Cr.Samples[i] =
                    static_cast<std::uint8_t>(Clamp8(scene.Cr.Samples[i] - du, 16, 240));
            }
    }

    // Two to four textured ellipses that move their own way across the picture.
    const int objects = 2 + static_cast<int>(pick(20, 0, 3));
    for (int o = 0; o < objects; ++o) {
        const int what = 30 + o * 10;
        TObject object{};
        // The lower limit of 2 keeps the radii usable as divisors in Compose, also after halving
        // for chroma.
        object.Rx = std::max(2, static_cast<int>(pick(what, Height / 14.0, Height / 5.0)));
        object.Ry = std::max(2, static_cast<int>(object.Rx * pick(what + 1, 0.6, 1.2)));
        object.X = pick(what + 2, 0, Width);
        object.Y = pick(what + 3, 0, Height);
        object.Vx = pick(what + 4, -0.3, 0.3) * Width;
        object.Vy = pick(what + 5, -0.15, 0.15) * Height;
        object.Tx = static_cast<int>(pick(what + 6, 0, ww));
        object.Ty = static_cast<int>(pick(what + 7, 0, wh));
        object.Lift =
            static_cast<int>((pick(what + 8, 0, 1) < 0.5 ? -1 : 1) * pick(what + 9, 25, 50));
        scene.Objects.push_back(object);
    }
    // The scene is replaced in one move at the end, so an allocation that throws above leaves the
    // previous scene intact.
    Scene = std::move(scene);
}

// Overwrites each visible sample of the three planes before drawing objects, so the picture may
// hold anything on entry.
void TFootage::Compose(AVFrame* picture, double seconds) const {
    const double dt = seconds - Scene.Start;
    // The largest offset that still leaves a right and lower neighbour: at offset roomX the last
    // column reads up to roomX + Width, which is the world's last one.
    const int roomX = Scene.Luma.Width - Width - 1, roomY = Scene.Luma.Height - Height - 1;
    // A pan to the left starts at the far end and runs back. With roomX 513 and -128 pixels a
    // second the window goes from 513 to 1 in 4 s. The clamp keeps reads inside the world if
    // rounding or an early time would leave it.
    const double ox =
        std::clamp(Scene.Vx >= 0 ? Scene.Vx * dt : roomX + Scene.Vx * dt, 0.0, double(roomX));
    const double oy =
        std::clamp(Scene.Vy >= 0 ? Scene.Vy * dt : roomY + Scene.Vy * dt, 0.0, double(roomY));

    // The camera's window, at sub-pixel positions: bilinear, in 8-bit fixed point.
    auto pan = [](const TPlane& world, double x0, double y0, std::uint8_t* dst, int linesize, int w,
                  int h) {
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        // The weights run from 0 to 255 in 256ths. Truncation equals rounding down here because
        // offsets are never negative.
        const int wx = static_cast<int>((x0 - ix) * 256), wy = static_cast<int>((y0 - iy) * 256);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* r0 =
                world.Samples.data() + static_cast<std::ptrdiff_t>(iy + y) * world.Width + ix;
            const std::uint8_t* r1 = r0 + world.Width;
            std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * linesize;
            for (int x = 0; x < w; ++x) {
                const int upper = r0[x] * (256 - wx) + r0[x + 1] * wx;
                const int lower = r1[x] * (256 - wx) + r1[x + 1] * wx;
                // Two weights of 256 scale the sum by 65536; 32768 rounds to nearest. Samples 100
                // and 200 with wx 64 and wy 0 give 32000, then 8192000, then 125.
                out[x] = static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
            }
        }
    };
    const int cw = AV_CEIL_RSHIFT(Width, 1), ch = AV_CEIL_RSHIFT(Height, 1);
    pan(Scene.Luma, ox, oy, picture->data[0], picture->linesize[0], Width, Height);
    // Half the luma offset points at the same place in the half-size chroma world, so colour stays
    // with its shapes.
    pan(Scene.Cb, ox / 2, oy / 2, picture->data[1], picture->linesize[1], cw, ch);
    pan(Scene.Cr, ox / 2, oy / 2, picture->data[2], picture->linesize[2], cw, ch);

    // fmod keeps the sign of its first argument, so negative results are shifted up: -30 in a span
    // of 400 becomes 370.
    auto wrap = [](double value, double span) {
        const double m = std::fmod(value, span);
        return m < 0 ? m + span : m;
    };
    for (const TObject& o : Scene.Objects) {
        // The span is the picture plus the object's full width, so the jump from one side to the
        // other happens at the border, practically out of view. At width 320 and Rx 40 the centre
        // runs from -40 to 359.
        const int cx = static_cast<int>(wrap(o.X + o.Vx * dt, Width + 2.0 * o.Rx)) - o.Rx;
        const int cy = static_cast<int>(wrap(o.Y + o.Vy * dt, Height + 2.0 * o.Ry)) - o.Ry;
        for (int y = std::max(0, cy - o.Ry); y < std::min(Height, cy + o.Ry); ++y) {
            const double dy = double(y - cy) / o.Ry;
            // Half the ellipse's width on this row: with Rx 40, halfway between centre and top, it
            // is 40 * sqrt(0.75), cut to 34.
            const int half = static_cast<int>(o.Rx * std::sqrt(std::max(0.0, 1 - dy * dy)));
            std::uint8_t* row =
                picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
            for (int x = std::max(0, cx - half); x < std::min(Width, cx + half); ++x)
                row[x] = static_cast<std::uint8_t>(
                    Clamp8(Scene.Luma.At(o.Tx + x - cx, o.Ty + y - cy) + o.Lift));
        }
        // The shift rounds down for negative centres too, where a division would round towards
        // zero and make the colour slip against the luma at the left and top edges.
        const int ccx = cx >> 1, ccy = cy >> 1, rx = std::max(1, o.Rx / 2),
                  ry = std::max(1, o.Ry / 2);
        for (int y = std::max(0, ccy - ry); y < std::min(ch, ccy + ry); ++y) {
            const double dy = double(y - ccy) / ry;
            const int half = static_cast<int>(rx * std::sqrt(std::max(0.0, 1 - dy * dy)));
            std::uint8_t* u =
                picture->data[1] + static_cast<std::ptrdiff_t>(y) * picture->linesize[1];
            std::uint8_t* v =
                picture->data[2] + static_cast<std::ptrdiff_t>(y) * picture->linesize[2];
            for (int x = std::max(0, ccx - half); x < std::min(cw, ccx + half); ++x) {
                u[x] = Scene.Cb.At(o.Tx / 2 + x - ccx, o.Ty / 2 + y - ccy);
                v[x] = Scene.Cr.At(o.Tx / 2 + x - ccx, o.Ty / 2 + y - ccy);
            }
        }
    }
}

// Works in place on a picture that must be writable. The same index gives the same grain again; a
// picture of unknown format is left as it is.
void TFootage::AddGrain(AVFrame* picture, std::int64_t index) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    if (!desc)
        return;
    const int depth = desc->comp[0].depth;
    const int shift = std::max(0, depth - 8);
    // Stops at the first plane that is absent, so a grey picture gets luma grain alone.
    for (int p = 0; p < 3 && picture->data[p]; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(picture->width, desc->log2_chroma_w) : picture->width;
        const int h = p ? AV_CEIL_RSHIFT(picture->height, desc->log2_chroma_h) : picture->height;
        // About three 8-bit levels on luma, two on chroma, in the picture's own steps.
        const int amplitude = (p ? 2 : 3) << shift;
        const int span = 2 * amplitude + 1;
        // In 10 bits the luma limits are 64 and 940. Samples already outside are pulled in as
        // well, so full-range pictures would lose their extremes.
        const int low = 16 << shift, high = (p ? 240 : 235) << shift;
        // The generator below would stay at 0 for ever from a zero state. Mix returns 0 just for
        // one input, whose low two bits are 3, and p stops at 2, so that cannot happen.
        std::uint64_t state =
            Mix(static_cast<std::uint64_t>(index) * 4 + static_cast<std::uint64_t>(p));
        auto next = [&state] {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return state * 0x2545F4914F6CDD1Dull;
        };
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row =
                picture->data[p] + static_cast<std::ptrdiff_t>(y) * picture->linesize[p];
            std::uint64_t bits = 0;
            int left = 0;
            for (int x = 0; x < w; ++x) {
                // One 64-bit number serves four samples, 16 bits each. What is left at the end of
                // a row is dropped.
                if (left == 0) {
                    bits = next();
                    left = 4;
                }
                // Scales 16 random bits to 0 up to span - 1 without a division. For 8-bit luma
                // span is 7: 0 gives -3 and 65535 gives 6 - 3 = 3.
                const int noise =
                    static_cast<int>(((bits & 0xFFFF) * std::uint64_t(span)) >> 16) - amplitude;
                bits >>= 16;
                --left;
                // Deeper samples take two bytes each; memcpy reads and writes them without
                // assuming alignment.
                if (depth > 8) {
                    std::uint16_t s;
                    std::memcpy(&s, row + 2 * x, sizeof s);
                    s = static_cast<std::uint16_t>(std::clamp(s + noise, low, high));
                    std::memcpy(row + 2 * x, &s, sizeof s);
                } else {
                    row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + noise, low, high));
                }
            }
        }
    }
}

double FootageSound(double seconds, std::int64_t sample, int channel, int channels) {
    // A minor pentatonic over three octaves from A2; three notes a chord.
    static const int steps[5] = {0, 3, 5, 7, 10};
    // Chords are numbered by half seconds: at 1.3 s chord 2 is sounding and began 0.3 s ago.
    const std::int64_t chord = static_cast<std::int64_t>(std::floor(seconds * 2));
    const double since = seconds - static_cast<double>(chord) / 2;
    // A 5 ms rise avoids a click at the start; the decay leaves about 14 % by the time the next
    // chord begins.
    const double envelope = std::min(1.0, since / 0.005) * std::exp(-4 * since);
    double value = 0;
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t seed =
            static_cast<std::uint64_t>(chord) * 8 + static_cast<std::uint64_t>(k);
        // Notes run from 45 to 45 + 24 + 10 = 79. Note 69 is 440 Hz, so 45 is 440 / 4 = 110 Hz.
        const int note = 45 + 12 * static_cast<int>(Unit(seed) * 3) +
                         steps[static_cast<int>(Unit(seed + 0x100) * 5)];
        const double hz = 440 * std::pow(2.0, (note - 69) / 12.0);
        const double phase = 2 * std::numbers::pi * hz * since;
        const double tone = std::sin(phase) + 0.4 * std::sin(2 * phase);
        const double right = Unit(seed + 0x200);
        // Odd channels take the right share and even ones the left, the two adding up to 1; mono
        // gets the full tone.
        const double gain = channels < 2 ? 1.0 : channel % 2 ? right : 1 - right;
        value += gain * tone;
    }
    const double hiss = Unit(static_cast<std::uint64_t>(sample) * 8 +
                             static_cast<std::uint64_t>(channel) + 0x4155) *
                            2 -
                        1;
    // Three tones in step can pass 1 in mono, about 0.3 * 3 * 1.2 = 1.08. The writer scales this
    // value to the full range of integer samples, so the limit keeps it from overflowing them.
    return std::clamp(0.3 * envelope * value + 0.01 * hiss, -1.0, 1.0);
}

} // namespace tessaly::testmedia
