/*
 * Holds back a GIF's frames until one palette has been made from them all, then maps each to it
 * and passes it to the encoder. Add feeds a frame to the counting graph and keeps it in memory, or
 * through Spool in a temporary file once memory is full. Flush ends the counting, takes the
 * palette, builds a second graph and sends it the kept frames, then those Unspool reads back. Call
 * Add for each frame in display order, then Flush once.
 */
#include "gif_frames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "errors.h"
#include "stop_signals.h"

namespace {

// Frames kept in memory until the palette is made, counted by their
// pictures and what FFmpeg keeps beside each.
constexpr int64_t kKeptBytes = int64_t(256) << 20;
constexpr int64_t kFrameOverhead = 4096;

}  // namespace

GifFrames::GifFrames(std::string name, int width, int height, AVRational timeBase, int threads,
                     std::string spoolFolder)
    : name_(std::move(name)), spoolFolder_(std::move(spoolFolder)), width_(width), height_(height),
      threads_(threads), timeBase_(timeBase) {
    counting_ = NewGraph();
    char args[256];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width_, height_,
             AV_PIX_FMT_BGR24, timeBase_.num, timeBase_.den);
    int rc = avfilter_graph_create_filter(&countIn_, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                          counting_.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&countOut_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          counting_.get());
    // palettegen takes 32-bit pixels, hence the step from BGR24 to bgra.
    if (rc >= 0) rc = LinkFilterChain(counting_.get(), countIn_, countOut_, "format=bgra,palettegen=stats_mode=full");
    if (rc < 0) Fail(name_, "cannot set up the GIF palette filters: " + AvErrorText(rc));
}

GifFrames::~GifFrames() {
    // The file has no name, so closing it also gives back its disk space.
    if (spool_ >= 0) close(spool_);
}

FilterGraphPtr GifFrames::NewGraph() const {
    FilterGraphPtr graph(avfilter_graph_alloc());
    if (!graph) Fail(name_, "out of memory");
    // Set before any filter is added, as FFmpeg asks.
    graph->nb_threads = threads_;  // 0: one per core, as the encoders
    return graph;
}

void GifFrames::Add(const AVFrame* frame) {
    // KEEP_REF leaves the caller's reference in place, which is what makes the const_cast
    // acceptable.
    int rc = av_buffersrc_add_frame_flags(countIn_, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
    // Asking for the palette runs the graph: the frame's colours are counted
    // now (the palette itself comes only after the last frame).
    FramePtr palette(av_frame_alloc());
    if (!palette) Fail(name_, "out of memory");
    if (rc >= 0) rc = av_buffersink_get_frame(countOut_, palette.get());
    // EAGAIN is the normal answer here: palettegen has counted the frame and wants more.
    if (rc < 0 && rc != AVERROR(EAGAIN)) Fail(name_, "cannot filter a frame: " + AvErrorText(rc));

    // Counts padded rows: at 3000 bytes a row and 500 rows, a frame costs 1,504,096 bytes, so 178
    // fit in memory.
    const int64_t bytes = static_cast<int64_t>(frame->linesize[0]) * frame->height + kFrameOverhead;
    // Once the file is open, no later frame goes to memory, even a small one that would fit. Flush
    // relies on this to keep the order: all of kept_, then the file.
    if (spool_ < 0 && keptBytes_ + bytes <= kKeptBytes) {
        // A clone shares the pixels of a reference-counted frame, so drawing into that buffer
        // later would change the kept frame too.
        FramePtr kept(av_frame_clone(frame));
        if (!kept) Fail(name_, "out of memory");
        kept_.push_back(std::move(kept));
        keptBytes_ += bytes;
    } else {
        Spool(frame);
    }
}

void GifFrames::Spool(const AVFrame* frame) {
    if (spool_ < 0) {
        const char* tmp = getenv("TMPDIR");
        const std::string fallback = tmp && *tmp ? tmp : "/tmp";
        // O_TMPFILE fails on file systems that lack it, so the fallback folder gets a try after
        // the chosen one. The errno reported is that of the last try.
        for (const std::string& folder : {spoolFolder_.empty() ? fallback : spoolFolder_, fallback}) {
            spool_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (spool_ >= 0) break;
        }
        if (spool_ < 0)
            Fail(name_, std::string("cannot keep its frames until its palette is made (in an unnamed file in ") +
                            fallback + "): " + strerror(errno));
    }
    const size_t row = 3 * static_cast<size_t>(width_);
    // Frames lie end to end without padding: at 100 x 50, a row is 300 bytes and frame 2 starts at
    // byte 30000. Unspool computes the same offset.
    const off_t at = static_cast<off_t>(spooled_) * static_cast<off_t>(row) * height_;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* bytes = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (size_t done = 0; done < row;) {
            // pwrite may take part of a row, so the loop goes on from what was written; a signal's
            // interruption is simply retried.
            const ssize_t n = pwrite(spool_, bytes + done, row - done, at + static_cast<off_t>(y * row + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                Fail(name_, std::string("cannot keep its frames until its palette is made: ") + strerror(errno));
            done += static_cast<size_t>(n);
        }
    }
    spooledPts_.push_back(frame->pts);
    // One value serves the whole file: the last spooled frame's aspect is given to each frame read
    // back.
    sar_ = frame->sample_aspect_ratio;
    ++spooled_;
}

FramePtr GifFrames::Unspool(int64_t index) {
    FramePtr frame(av_frame_alloc());
    if (!frame) Fail(name_, "out of memory");
    frame->format = AV_PIX_FMT_BGR24;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) Fail(name_, "out of memory");
    const size_t row = 3 * static_cast<size_t>(width_);
    const off_t at = static_cast<off_t>(index) * static_cast<off_t>(row) * height_;
    for (int y = 0; y < height_; ++y) {
        uint8_t* bytes = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (size_t done = 0; done < row;) {
            const ssize_t n = pread(spool_, bytes + done, row - done, at + static_cast<off_t>(y * row + done));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before the row did, which would leave part of the picture
            // unset.
            if (n <= 0)
                Fail(name_, std::string("cannot read back its frames: ") + (n < 0 ? strerror(errno) : "cut short"));
            done += static_cast<size_t>(n);
        }
    }
    frame->pts = spooledPts_[static_cast<size_t>(index)];
    frame->sample_aspect_ratio = sar_;  // as the frames kept in memory carry theirs
    return frame;
}

void GifFrames::Flush(const std::function<void(const AVFrame*)>& encode) {
    // The palette, from every frame's colours.
    int rc = av_buffersrc_add_frame_flags(countIn_, nullptr, 0);
    FramePtr palette(av_frame_alloc());
    if (!palette) Fail(name_, "out of memory");
    if (rc >= 0) rc = av_buffersink_get_frame(countOut_, palette.get());
    if (rc < 0) Fail(name_, "cannot make the GIF's palette: " + AvErrorText(rc));
    // Frees the colour counts before mapping starts. countIn_ and countOut_ dangle from here on,
    // so neither Add nor a second Flush may follow.
    counting_.reset();

    // Each frame mapped to it, as the one graph that held them all did.
    FilterGraphPtr mapping = NewGraph();
    AVFilterContext* sources[2] = {nullptr, nullptr};
    AVFilterContext* out = nullptr;
    char args[256];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width_, height_,
             AV_PIX_FMT_BGR24, timeBase_.num, timeBase_.den);
    rc = avfilter_graph_create_filter(&sources[0], avfilter_get_by_name("buffer"), "in", args, nullptr, mapping.get());
    if (rc >= 0) {
        // The palette travels as a small picture of its own, so its size and format come from the
        // frame, not from the GIF.
        snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", palette->width,
                 palette->height, palette->format, timeBase_.num, timeBase_.den);
        rc = avfilter_graph_create_filter(&sources[1], avfilter_get_by_name("buffer"), "palette", args, nullptr,
                                          mapping.get());
    }
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          mapping.get());
    if (rc >= 0)
        rc = LinkFilterGraph(mapping.get(), sources, 2, out,
                             "[in]format=bgra[frames];[frames][palette]paletteuse=dither=sierra2_4a[out]");
    if (rc < 0) Fail(name_, "cannot set up the GIF palette filters: " + AvErrorText(rc));
    palette->pts = 0;
    // The palette goes in before any picture, and its input is then ended: paletteuse applies the
    // one palette to all pictures instead of waiting for another.
    rc = av_buffersrc_add_frame_flags(sources[1], palette.get(), 0);
    if (rc >= 0) rc = av_buffersrc_add_frame_flags(sources[1], nullptr, 0);
    if (rc < 0) Fail(name_, "cannot filter: " + AvErrorText(rc));

    FramePtr mapped(av_frame_alloc());
    if (!mapped) Fail(name_, "out of memory");
    auto drain = [&]() {
        int got;
        while ((got = av_buffersink_get_frame(out, mapped.get())) >= 0) {
            // The mapped frame is released right after this call, so encode must take its own
            // reference to keep it longer.
            encode(mapped.get());
            av_frame_unref(mapped.get());
        }
        // EAGAIN means the graph wants another picture, EOF that it has finished; both end the
        // draining normally.
        if (got != AVERROR_EOF && got != AVERROR(EAGAIN)) Fail(name_, "cannot filter: " + AvErrorText(got));
    };
    auto send = [&](AVFrame* frame) {
        ThrowIfStopped();
        // Without KEEP_REF the graph takes over the frame's buffers. Draining after each send
        // keeps mapped frames from piling up.
        const int sent = av_buffersrc_add_frame_flags(sources[0], frame, 0);
        if (sent < 0) Fail(name_, "cannot filter a frame: " + AvErrorText(sent));
        drain();
    };
    while (!kept_.empty()) {
        // Taken off the queue before it is sent, so memory falls as the mapping proceeds.
        FramePtr frame = std::move(kept_.front());
        kept_.pop_front();
        send(frame.get());
    }
    for (int64_t i = 0; i < spooled_; ++i) {
        FramePtr frame = Unspool(i);
        send(frame.get());
    }
    // Ends the picture input, so that frames the graph still holds come out in the last drain.
    send(nullptr);
}
