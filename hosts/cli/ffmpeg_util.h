// Small helpers around FFmpeg's C API: owning pointers and error text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

inline std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct AvFilterGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct AvFilterInOutFree {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
// A demuxer opened with avformat_open_input.
struct AvInputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// A muxer from avformat_alloc_output_context2, with the file it may have
// opened (an I/O context of the caller's own is the caller's to free).
struct AvOutputClose {
    void operator()(AVFormatContext* f) const {
        if (!(f->oformat->flags & AVFMT_NOFILE) && !(f->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

using FramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, AvFilterGraphFree>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, AvFilterInOutFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, AvInputClose>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, AvOutputClose>;

// Parses `description` between one named source and one named sink of
// `graph` (the "in" and "out" of a filter chain) and configures the graph.
// Returns FFmpeg's error code.
int LinkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink,
                    const std::string& description);

// Parses a graph description whose open inputs and outputs are named by the
// given filters' names; configures the graph.
int LinkFilterGraph(AVFilterGraph* graph, AVFilterContext* const* sources, int sourceCount, AVFilterContext* sink,
                    const std::string& description);
