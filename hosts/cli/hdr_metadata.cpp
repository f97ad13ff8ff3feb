/*
 * Carries HDR10 metadata from an input to an output. Reading fills a struct whose flags say which
 * of the two parts are present; the writers consult those flags and leave out what is absent. One
 * writer makes encoder text, the other attaches the raw structs to a stream.
 */
#include "hdr_metadata.h"

#include <math.h>
#include <string.h>

HdrMetadata HdrMetadataOf(const AVStream* stream, const AVFrame* first) {
    HdrMetadata m;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
    // The stream's block wins; one that is missing or too short to fill the struct falls through
    // to the first frame's.
    if (data && size >= sizeof m.mastering) {
        memcpy(&m.mastering, data, sizeof m.mastering);
        m.hasMastering = true;
    } else if (const AVFrameSideData* d = av_frame_get_side_data(first, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        memcpy(&m.mastering, d->data, sizeof m.mastering);
        m.hasMastering = true;
    }
    data = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
    if (data && size >= sizeof m.light) {
        memcpy(&m.light, data, sizeof m.light);
        m.hasLight = true;
    } else if (const AVFrameSideData* d = av_frame_get_side_data(first, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        memcpy(&m.light, d->data, sizeof m.light);
        m.hasLight = true;
    }
    // A block with neither primaries nor luminance says nothing, so it counts as absent.
    m.hasMastering = m.hasMastering && (m.mastering.has_primaries || m.mastering.has_luminance);
    return m;
}

std::string X265HdrParams(const HdrMetadata& m) {
    std::string params;
    // Needs both halves, since the text has no form here for one alone; AddHdrSideData still
    // passes on a block with just one.
    if (m.hasMastering && m.mastering.has_primaries && m.mastering.has_luminance) {
        // Chromaticities in 1/50000, light in 1/10000 cd/m²; green, blue,
        // red (FFmpeg keeps red, green, blue).
        auto c = [](AVRational v) { return std::to_string(lround(av_q2d(v) * 50000)); };
        auto l = [](AVRational v) { return std::to_string(lround(av_q2d(v) * 10000)); };
        const auto& p = m.mastering.display_primaries;
        // Indices 1, 2, 0 turn red, green, blue into green, blue, red. A red x of 0.708 is written
        // as 35400, and a peak of 1000 cd/m² as 10000000.
        params += "master-display=G(" + c(p[1][0]) + "," + c(p[1][1]) + ")B(" + c(p[2][0]) + "," + c(p[2][1]) +
                  ")R(" + c(p[0][0]) + "," + c(p[0][1]) + ")WP(" + c(m.mastering.white_point[0]) + "," +
                  c(m.mastering.white_point[1]) + ")L(" + l(m.mastering.max_luminance) + "," +
                  l(m.mastering.min_luminance) + ")";
    }
    if (m.hasLight) {
        if (!params.empty()) params += ":";
        params += "max-cll=" + std::to_string(m.light.MaxCLL) + "," + std::to_string(m.light.MaxFALL);
    }
    return params;
}

void AddHdrSideData(AVStream* stream, const HdrMetadata& m) {
    if (m.hasMastering) {
        // The stream owns the new block. If the allocation fails the metadata is left out and the
        // caller is not told.
        uint8_t* d = av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof m.mastering);
        if (d) memcpy(d, &m.mastering, sizeof m.mastering);
    }
    if (m.hasLight) {
        uint8_t* d = av_stream_new_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof m.light);
        if (d) memcpy(d, &m.light, sizeof m.light);
    }
}
