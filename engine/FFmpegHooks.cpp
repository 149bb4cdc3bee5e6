// Frame pre-processing: deinterlacing, the owner's before-hook and custom hook, the frame
// hook plug-ins; and the preview of encoded pictures.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVUtilHlpr.h"
#include "media/SwScaleHlpr.h"

namespace tessaly {

void TCustomFFmpeg::SetPostHooks(uint8_t flags) {
    // Preview takes the same lock, so the previewer cannot be destroyed while it shows a picture.
    std::lock_guard guard(PreviewLock());
    const uint8_t old = PostHookFlags.load();
    if (flags == old)
        return;
    // Only clearing the preview bit drops the previewer; changes to other bits keep it.
    if ((old & PostHookPreview) && !(flags & PostHookPreview))
        Run->Previewer.reset();
    PostHookFlags = flags;
}

bool TPictureHooks::Deinterlace(AVFrame* picture) {
    // A vertical blend of each line with its neighbours, on 8-bit planar pictures only.
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
        desc->comp[0].depth != 8)
        return false;
    std::vector<uint8_t> previous;
    for (int p = 0; p < desc->nb_components && p < 3; ++p) {
        // The double negation rounds chroma sizes up: width 5 with shift 1 gives 3, where 5 >> 1
        // would lose the last column.
        const int width = p ? -((-picture->width) >> desc->log2_chroma_w) : picture->width;
        const int height = p ? -((-picture->height) >> desc->log2_chroma_h) : picture->height;
        uint8_t* plane = picture->data[p];
        const int stride = picture->linesize[p];
        previous.assign(plane, plane + width);
        // The first and last lines lack a neighbour and stay as they are, so a plane of fewer than
        // three lines is unchanged.
        for (int y = 1; y + 1 < height; ++y) {
            uint8_t* line = plane + ptrdiff_t(y) * stride;
            const uint8_t* next = line + stride;
            for (int x = 0; x < width; ++x) {
                const uint8_t current = line[x];
                // Weights 1, 2, 1 with rounding: 10 above, 50 here and 30 below give 142 >> 2 =
                // 35. The result cannot pass 255.
                line[x] = uint8_t((previous[x] + 2 * current + next[x] + 2) >> 2);
                // The plane is overwritten in place, so the line's original sample is kept for
                // blending the next line.
                previous[x] = current;
            }
        }
    }
    return true;
}

bool TPictureHooks::PictureToBitmap(TRGBConversionState& state, const AVFrame* picture) {
    TBitmap24& bitmap = state.Bitmap;
    if (bitmap.Width() != picture->width || bitmap.Height() != picture->height)
        bitmap.SetSize(picture->width, picture->height);
    // The library reuses the context when the shape is the same, else frees it and makes another.
    // Ownership is released first so that it is not freed twice.
    state.ToRGBContext.reset(
        av::sws_getCachedContext(state.ToRGBContext.release(), picture->width, picture->height,
                                 AVPixelFormat(picture->format), picture->width, picture->height,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!state.ToRGBContext) {
        Session.Log(0, "Cannot initialize the toRGB conversion context");
        return false;
    }
    uint8_t* rows[4] = {bitmap.Scanline(0), nullptr, nullptr, nullptr};
    const int strides[4] = {bitmap.Stride(), 0, 0, 0};
    av::sws_scale(state.ToRGBContext.get(), picture->data, picture->linesize, 0, picture->height,
                  rows, strides);
    return true;
}

// The picture goes to a BGR bitmap, through the owner's handler, and back into the same frame. The
// frame must already be writable, which PreProcess sees to.
void TPictureHooks::RunCustomHook(AVFrame* picture, int64_t pts) {
    TRGBConversionState& state = Session.Run->CustomHookConversion;
    bool stop = !PictureToBitmap(state, picture);
    if (!stop) {
        bool update = true;
        {
            std::lock_guard canvas(state.Bitmap.CanvasLock());
            try {
                Session.CustomHookHandler(Session, state.Bitmap, Session.Run->HookFrames, pts,
                                          update, stop);
            } catch (const std::exception& e) {
                Session.Log(0, std::string("Error occurs OnCustomHook: ") + e.what());
                // A bitmap the handler may have left half drawn is not written back. The exception
                // alone does not stop the hook for later pictures.
                update = false;
            }
        }
        if (update) {
            state.FromRGBContext.reset(av::sws_getCachedContext(
                state.FromRGBContext.release(), picture->width, picture->height, AV_PIX_FMT_BGR24,
                picture->width, picture->height, AVPixelFormat(picture->format), SWS_BICUBIC,
                nullptr, nullptr, nullptr));
            if (!state.FromRGBContext) {
                Session.Log(0, "Cannot initialize the fromRGB conversion context");
                stop = true;
            } else {
                const uint8_t* rows[4] = {state.Bitmap.Scanline(0), nullptr, nullptr, nullptr};
                const int strides[4] = {state.Bitmap.Stride(), 0, 0, 0};
                av::sws_scale(state.FromRGBContext.get(), rows, strides, 0, picture->height,
                              picture->data, picture->linesize);
            }
        }
    }
    // Reached after the write-back, so a handler that asks to stop still gets its last changes
    // into the picture. Clearing VideoHooksActive as well keeps PreProcess from turning to the
    // before-hook or the plug-ins next time.
    if (stop) {
        Session.Run->CustomHookEnabled = false;
        Session.Run->HookAction = haStop;
        S.Hooks.VideoHooksActive = 0;
    }
}

// An enabled custom hook takes precedence over the before-hook, the ranges and the plug-ins. With
// neither a before-hook nor ranges, HookAction is left as it was.
void TPictureHooks::PreProcess(TInputStreamState& ist, AVFrame* frame) {
    ++Session.Run->HookFrames;
    const int64_t pts = ist.Pts;
    const bool customHook = Session.CustomHookHandler && Session.Run->CustomHookEnabled;
    if (!customHook && S.Hooks.VideoHooksActive) {
        if (Session.BeforeHookHandler) {
            try {
                Session.BeforeHookHandler(Session, pts, Session.Run->HookAction);
            } catch (const std::exception& e) {
                Session.Log(0, std::string("Error occurs OnBeforeHook: ") + e.what());
                Session.Run->HookAction = haStop;
            }
            if (Session.Run->HookAction == haStop)
                S.Hooks.VideoHooksActive = 0;
        } else if (!S.Hooks.HookRanges.empty()) {
            // Ranges are sorted by their end; the scan resumes where the last one matched.
            Session.Run->HookAction = haIgnore;
            const auto& ranges = S.Hooks.HookRanges;
            // With ranges 0-100 and 200-300, a pts of 150 is ignored, 250 matches the second, and
            // 350 ends the hooks. Ranges before the last match are not looked at again, so times
            // are expected to rise.
            for (size_t i = size_t(S.Hooks.HookRangeIndex); i < ranges.size(); ++i) {
                if (ranges[i].first <= pts && pts <= ranges[i].second) {
                    S.Hooks.HookRangeIndex = int(i);
                    Session.Run->HookAction = haContinue;
                    break;
                }
                if (i + 1 == ranges.size() && ranges[i].second < pts) {
                    Session.Run->HookAction = haStop;
                    S.Hooks.VideoHooksActive = 0;
                }
            }
        }
    }
    const bool plugins = S.Hooks.VideoHooksActive && Session.Run->HookAction == haContinue;
    // Leaving here spares pictures that nothing will change the copy below.
    if (!S.Picture.Deinterlace && !customHook && !plugins)
        return;
    // The decoder may still refer to its picture: work on a copy of our own.
    if (av::av_frame_make_writable(frame) < 0) {
        Session.Log(0, "hook buf malloc error.");
        return;
    }
    // Deinterlacing comes first, so the hooks see the blended picture; if it fails, they still
    // run.
    if (S.Picture.Deinterlace && !Deinterlace(frame))
        Session.Log(0, "Deinterlacing failed.");
    if (customHook) {
        RunCustomHook(frame, pts);
    } else if (plugins) {
        // It borrows the frame's own planes, so what a plug-in writes there needs no copying back.
        THookPicture picture{};
        for (int p = 0; p < 4; ++p) {
            picture.data[p] = frame->data[p];
            picture.linesize[p] = frame->linesize[p];
        }
        FrameHookProcess(Session.Hooks, &picture, frame->format, frame->width, frame->height, pts);
    }
}

void TPictureHooks::Preview(const AVFrame* picture, int64_t pts) {
    std::lock_guard guard(PreviewLock());
    uint8_t flags = Session.PostHookFlags.load();
    const int64_t now = av::av_gettime_relative();
    // NoPreviewYet is INT64_MIN and is tested first, because subtracting it from the clock would
    // overflow. The clock is in microseconds, and so is PreviewInterval.
    if (!(flags & PostHookPreview) || (Session.Run->LastPreview != TRunData::NoPreviewYet &&
                                       now - Session.Run->LastPreview <= Session.PreviewInterval))
        return;
    bool ok = PictureToBitmap(Session.Run->PreviewConversion, picture);
    if (ok) {
        if (!Session.Run->Previewer)
            Session.Run->Previewer = std::make_unique<TPreviewer>();
        ok = Session.Run->Previewer->ShowFrame(Session.Run->PreviewConversion.Bitmap,
                                               Session.Run->HookFrames, pts);
    }
    Session.Run->LastPreview = now;
    if (!ok) {
        // A failure turns the preview off until SetPostHooks sets the bit again, instead of
        // failing on each picture; the other bits stay.
        flags &= uint8_t(~PostHookPreview);
        Session.Run->Previewer.reset();
    }
    // Still under the lock, so storing the flags read above cannot undo a change by SetPostHooks.
    Session.PostHookFlags = flags;
}

} // namespace tessaly
