/* Example video hook: fills a rectangle in a solid colour.
 * Arguments: x y width height colour, the colour as RRGGBB hex (ff0000 is red). The box is
 * clipped to the picture. Planar YUV 4:2:0, 4:2:2, 4:4:4 and packed RGB24/BGR24 pictures are
 * painted; pictures of other formats pass unchanged. */
#include "media/FrameHookApi.h"

#include <errno.h>
#include <libavutil/pixfmt.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

typedef struct TBox {
    long long X, Y, Width, Height;
    uint8_t R, G, B;
    uint8_t Y601, U601, V601; /* BT.601, limited range */
} TBox;

static int ParseInt(const char* text, long long* value) {
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno || v < INT_MIN || v > INT_MAX)
        return 0;
    *value = v;
    return 1;
}

static int ParseColour(const char* text, TBox* box) {
    if (strlen(text) != 6 || strspn(text, "0123456789abcdefABCDEF") != 6)
        return 0;
    unsigned long rgb = strtoul(text, NULL, 16);
    box->R = (uint8_t)(rgb >> 16);
    box->G = (uint8_t)(rgb >> 8);
    box->B = (uint8_t)rgb;
    return 1;
}

static uint8_t Round(double v) {
    return (uint8_t)(v + 0.5);
}

TFrameHookConfigure Configure;
int Configure(void** context, int argc, char* argv[], int highestIndex) {
    (void)highestIndex;
    TBox box;
    if (argc != 6 || !ParseInt(argv[1], &box.X) || !ParseInt(argv[2], &box.Y) ||
        !ParseInt(argv[3], &box.Width) || !ParseInt(argv[4], &box.Height) || box.Width <= 0 ||
        box.Height <= 0 || !ParseColour(argv[5], &box))
        return 1;
    double r = box.R, g = box.G, b = box.B;
    box.Y601 = Round(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    box.U601 = Round(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    box.V601 = Round(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    TBox* state = malloc(sizeof *state);
    if (!state)
        return 1;
    *state = box;
    *context = state;
    return 0;
}

/* Fills [x0, x1) x [y0, y1) of a plane with value, one pixel of size bytes after another. */
static void Fill(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, const uint8_t* value,
                 int size) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = plane + (ptrdiff_t)y * linesize + (ptrdiff_t)x0 * size;
        for (int x = x0; x < x1; ++x, p += size)
            memcpy(p, value, (size_t)size);
    }
}

static long long Clip(long long v, int limit) {
    return v < 0 ? 0 : v > limit ? limit : v;
}

TFrameHookProcess Process;
void Process(void* context, THookPicture* picture, int pixelFormat, int width, int height,
             int64_t ptsMicroseconds) {
    (void)ptsMicroseconds;
    const TBox* box = context;
    if (!box)
        return;
    int x0 = (int)Clip(box->X, width), x1 = (int)Clip(box->X + box->Width, width);
    int y0 = (int)Clip(box->Y, height), y1 = (int)Clip(box->Y + box->Height, height);
    if (x0 >= x1 || y0 >= y1)
        return;
    int shiftX, shiftY;
    switch (pixelFormat) {
    case AV_PIX_FMT_RGB24: {
        uint8_t rgb[3] = {box->R, box->G, box->B};
        Fill(picture->data[0], picture->linesize[0], x0, y0, x1, y1, rgb, 3);
        return;
    }
    case AV_PIX_FMT_BGR24: {
        uint8_t bgr[3] = {box->B, box->G, box->R};
        Fill(picture->data[0], picture->linesize[0], x0, y0, x1, y1, bgr, 3);
        return;
    }
    case AV_PIX_FMT_YUV420P:
        shiftX = 1, shiftY = 1;
        break;
    case AV_PIX_FMT_YUV422P:
        shiftX = 1, shiftY = 0;
        break;
    case AV_PIX_FMT_YUV444P:
        shiftX = 0, shiftY = 0;
        break;
    default:
        return;
    }
    Fill(picture->data[0], picture->linesize[0], x0, y0, x1, y1, &box->Y601, 1);
    /* A chroma sample takes the colour when any luma sample it covers is in the box. */
    int cx0 = x0 >> shiftX, cx1 = (x1 + (1 << shiftX) - 1) >> shiftX;
    int cy0 = y0 >> shiftY, cy1 = (y1 + (1 << shiftY) - 1) >> shiftY;
    Fill(picture->data[1], picture->linesize[1], cx0, cy0, cx1, cy1, &box->U601, 1);
    Fill(picture->data[2], picture->linesize[2], cx0, cy0, cx1, cy1, &box->V601, 1);
}

TFrameHookRelease Release;
void Release(void* context) {
    free(context);
}
