/*
 * Turns an output's first plan into one for HDR pictures: empty fields of the request are filled
 * with HDR choices, the request is planned afresh, and the destination and metadata are set on the
 * new plan.
 */
#include "hdr_output.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "messages.h"
#include "transfer_conversion.h"

PlannedOutput PlanForColour(const PlannedOutput& plan, const ColourSpace& colour, const HdrMetadata& metadata) {
    if (!IsHdrTransfer(colour.transfer) || plan.kind() != OutputKind::Video) return plan;
    OutputRequest request = plan.request;
    if (request.codec.empty() && *plan.format->hdrEncoder) {
        const VideoEncoder* e = EncoderNamed(plan.format->hdrEncoder);
        // Depends on what the linked FFmpeg has: without this encoder the codec stays empty and
        // the format's usual one is kept.
        if (e && avcodec_find_encoder_by_name(e->encoder)) request.codec = e->codec;
    }
    const VideoEncoder* encoder = request.codec.empty() ? plan.encoder : EncoderNamed(request.codec);
    // A pixel format the user gave is kept, even one of 8 bits; the first warning below is for
    // that case.
    if (request.pixFmt.empty() && encoder && encoder->hdrPixFmt != AV_PIX_FMT_NONE)
        request.pixFmt = av_get_pix_fmt_name(encoder->hdrPixFmt);
    PlannedOutput out = PlanOutput(plan.path, request);
    out.destination = plan.destination;
    out.hdr = metadata;
    const char* curve = colour.transfer == AVCOL_TRC_SMPTE2084 ? "PQ" : "HLG";
    if (av_pix_fmt_desc_get(out.pixFmt)->comp[0].depth < 10)
        Warn(out.name() + ": HDR (" + curve + ") pictures are written in 8 bits, as --pix-fmt " + request.pixFmt +
             " asks: expect banding (without --pix-fmt they are written in 10 bits)");
    if (metadata.any() && !out.encoder->hdrMetadata)
        Inform(out.name() + ": the mastering display and light levels go into the container only: " +
               out.encoder->label + " video does not carry them (hevc does)");
    return out;
}
