/*
 * Joins caller-made source and sink filters through a textual description, then configures the
 * graph. The single-source form is the general one with a list of one.
 */
#include "ffmpeg_util.h"

extern "C" {
#include <libavutil/mem.h>
}

int LinkFilterGraph(AVFilterGraph* graph, AVFilterContext* const* sources, int sourceCount, AVFilterContext* sink,
                    const std::string& description) {
    // The graph's open ends, as avfilter_graph_parse_ptr names them: our
    // sources feed its inputs, its output feeds our sink.
    AVFilterInOut* outputs = nullptr;
    // Each entry is pushed at the head, so walking backwards leaves the list in the order of
    // `sources`.
    for (int i = sourceCount - 1; i >= 0; --i) {
        AVFilterInOut* io = avfilter_inout_alloc();
        if (!io) {
            avfilter_inout_free(&outputs);
            return AVERROR(ENOMEM);
        }
        io->name = av_strdup(sources[i]->name);
        io->filter_ctx = sources[i];
        io->next = outputs;
        outputs = io;
    }
    FilterInOutPtr outs(outputs);
    FilterInOutPtr ins(avfilter_inout_alloc());
    if (!ins) return AVERROR(ENOMEM);
    ins->name = av_strdup(sink->name);
    ins->filter_ctx = sink;
    // The parser rewrites both list pointers to whatever stays unlinked, so the smart pointers
    // give up ownership first and the leftovers are freed by hand, whether or not parsing
    // succeeded.
    AVFilterInOut* in = ins.release();
    AVFilterInOut* out = outs.release();
    int rc = avfilter_graph_parse_ptr(graph, description.c_str(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (rc >= 0) rc = avfilter_graph_config(graph, nullptr);
    return rc;
}

int LinkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink,
                    const std::string& description) {
    return LinkFilterGraph(graph, &source, 1, sink, description);
}
