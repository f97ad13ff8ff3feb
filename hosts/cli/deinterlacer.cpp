/*
 * Runs decoded frames through an FFmpeg filter graph holding bwdif. Give builds the graph from the
 * first frame, whose size and format it needs, and pushes frames in; Take pulls finished ones out.
 * Call Take until it returns false after each Give, because a change of size or format replaces
 * the graph along with whatever it still holds.
 */
#include "deinterlacer.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <stdio.h>

#include "errors.h"

Deinterlacer::Deinterlacer(std::string name, AVRational timeBase, int threads)
    : name_(std::move(name)), timeBase_(timeBase), threads_(threads) {}

void Deinterlacer::Build(const AVFrame* frame) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) Fail(name_, "out of memory");
    graph_->nb_threads = threads_;
    // A ratio whose numerator is 0 is unknown; the filter is then told 1:1.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    char args[256];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
             frame->height, frame->format, timeBase_.num, timeBase_.den, sar.num, sar.den);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_.get());
    // A frame for each frame; the field order each frame states.
    if (rc >= 0) rc = LinkFilterChain(graph_.get(), source_, sink_, "bwdif=mode=send_frame:parity=auto:deint=interlaced");
    if (rc < 0) Fail(name_, "cannot deinterlace its pictures (bwdif): " + AvErrorText(rc));
    format_ = frame->format;
    width_ = frame->width;
    height_ = frame->height;
}

void Deinterlacer::Give(AVFrame* frame) {
    if (!frame) {
        // Without a graph no frame has been given, so there is nothing to flush.
        const int rc = graph_ ? av_buffersrc_add_frame_flags(source_, nullptr, 0) : 0;
        if (rc < 0) Fail(name_, "cannot deinterlace its last picture: " + AvErrorText(rc));
        return;
    }
    // A clip whose pictures change size or format midway: a filter for the
    // new ones (the old filter's last frame is let go).
    if (!graph_ || frame->format != format_ || frame->width != width_ || frame->height != height_) Build(frame);
    // KEEP_REF has the filter take a reference of its own; the caller's frame is then blanked
    // here, also when the call failed.
    const int rc = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_unref(frame);
    if (rc < 0) Fail(name_, "cannot deinterlace a picture: " + AvErrorText(rc));
}

bool Deinterlacer::Take(AVFrame* into) {
    if (!graph_) return false;
    const int rc = av_buffersink_get_frame(sink_, into);
    // Neither code is a failure, so they are sorted out before the test that throws.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
    if (rc < 0) Fail(name_, "cannot deinterlace a picture: " + AvErrorText(rc));
    return true;
}
