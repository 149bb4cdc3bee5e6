/*
 * Releases library objects through the run-time bound pointers in tessaly::av, so the library
 * concerned must still be bound when an owner dies. The unique_ptr aliases skip their deleter for
 * a null pointer, but TDictionary and TSubtitle call the library from their destructors even when
 * empty.
 */
#include "media/LibAVOwners.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFilterHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/SwResampleHlpr.h"
#include "media/SwScaleHlpr.h"

namespace tessaly {

void TCodecContextFree::operator()(AVCodecContext* context) const {
    // The library nulls the pointer it is given, which here is only the by-value parameter; the
    // unique_ptr that called is already letting go of its own.
    av::avcodec_free_context(&context);
}

void TFormatContextFree::operator()(AVFormatContext* context) const {
    av::avformat_free_context(context);
}

void TInputContextClose::operator()(AVFormatContext* context) const {
    av::avformat_close_input(&context);
}

void TOutputContextClose::operator()(AVFormatContext* context) const {
    // The file must be closed while the context still exists, since pb is reached through it and
    // avformat_free_context does not close it.
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
        av::avio_closep(&context->pb);
    av::avformat_free_context(context);
}

void TSwsContextFree::operator()(SwsContext* context) const {
    av::sws_freeContext(context);
}

void TBsfContextFree::operator()(AVBSFContext* context) const {
    av::av_bsf_free(&context);
}

void TSwrFree::operator()(SwrContext* context) const {
    av::swr_free(&context);
}

void TAudioFifoFree::operator()(AVAudioFifo* fifo) const {
    av::av_audio_fifo_free(fifo);
}

void TFrameFree::operator()(AVFrame* frame) const {
    av::av_frame_free(&frame);
}

void TPacketFree::operator()(AVPacket* packet) const {
    av::av_packet_free(&packet);
}

void TFilterGraphFree::operator()(AVFilterGraph* graph) const {
    av::avfilter_graph_free(&graph);
}

void TFilterInOutFree::operator()(AVFilterInOut* inout) const {
    av::avfilter_inout_free(&inout);
}

void TLibraryMemoryFree::operator()(void* memory) const {
    av::av_free(memory);
}

TDictionary::~TDictionary() {
    av::av_dict_free(&Dictionary);
}

TSubtitle::~TSubtitle() {
    av::avsubtitle_free(&Subtitle);
}

} // namespace tessaly
