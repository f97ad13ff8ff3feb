#include "transfer_conversion.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <stdio.h>

namespace {

// BT.2408: the light of SDR white (and of HDR's reference white).
constexpr double kReferenceWhiteNits = 203;
// The peak of the HLG display the conversions assume (BT.2100's reference).
constexpr double kHlgPeakNits = 1000;

const char* ZscaleTransfer(AVColorTransferCharacteristic t) {
    switch (t) {
        case AVCOL_TRC_SMPTE2084: return "smpte2084";
        case AVCOL_TRC_ARIB_STD_B67: return "arib-std-b67";
        case AVCOL_TRC_SMPTE170M: return "601";
        case AVCOL_TRC_BT2020_10: return "2020_10";
        case AVCOL_TRC_BT2020_12: return "2020_12";
        case AVCOL_TRC_IEC61966_2_1: return "iec61966-2-1";
        case AVCOL_TRC_LINEAR: return "linear";
        default: return "709";  // BT.709 and the curves players show as it
    }
}

const char* ZscalePrimaries(AVColorPrimaries p) {
    switch (p) {
        case AVCOL_PRI_BT2020: return "bt2020";
        case AVCOL_PRI_BT470BG: return "bt470bg";
        case AVCOL_PRI_SMPTE170M: return "smpte170m";
        case AVCOL_PRI_SMPTE432: return "smpte432";
        case AVCOL_PRI_SMPTE431: return "smpte431";
        default: return "bt709";
    }
}

const char* ZscaleMatrix(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT2020_NCL: return "bt2020nc";
        case AVCOL_SPC_BT2020_CL: return "bt2020c";
        case AVCOL_SPC_BT470BG: return "bt470bg";
        case AVCOL_SPC_SMPTE170M: return "smpte170m";
        default: return "bt709";
    }
}

// The light linear 1.0 stands for on either side of the conversion.
double NominalPeak(AVColorTransferCharacteristic t) {
    return t == AVCOL_TRC_ARIB_STD_B67 ? kHlgPeakNits : kReferenceWhiteNits;
}

}  // namespace

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool NeedsTransferConversion(const ColourSpace& in, const ColourSpace& out) {
    if (!IsHdrTransfer(in.transfer) && !IsHdrTransfer(out.transfer)) return false;
    return in.transfer != out.transfer || in.primaries != out.primaries;
}

double PeakNits(const AVFrame* frame) {
    if (const AVFrameSideData* d = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const AVContentLightMetadata* light = reinterpret_cast<const AVContentLightMetadata*>(d->data);
        if (light->MaxCLL > 0) return light->MaxCLL;
    }
    if (const AVFrameSideData* d = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const AVMasteringDisplayMetadata* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
        if (m->has_luminance && av_q2d(m->max_luminance) > 0) return av_q2d(m->max_luminance);
    }
    return 1000;
}

std::string TransferConversionChain(const ColourSpace& in, bool inRgb, const ColourSpace& out, double peakNits) {
    std::string chain;
    char text[256];
    // To linear light, 1.0 standing for the source's nominal peak.
    snprintf(text, sizeof text, "zscale=tin=%s:pin=%s", ZscaleTransfer(in.transfer), ZscalePrimaries(in.primaries));
    chain += text;
    if (!inRgb) {
        snprintf(text, sizeof text, ":min=%s:rin=%s", ZscaleMatrix(in.matrix),
                 in.range == AVCOL_RANGE_JPEG ? "full" : "limited");
        chain += text;
    }
    snprintf(text, sizeof text, ":t=linear:npl=%g,format=gbrpf32le", NominalPeak(in.transfer));
    chain += text;
    // Then 1.0 is reference white (where HLG's 1.0 was its peak) ...
    const double toWhite = NominalPeak(in.transfer) / kReferenceWhiteNits;
    // ... HDR into SDR: reference white stays near SDR white and the light
    // above it up to the source's peak is rolled off into the rest.
    const bool toneMap = IsHdrTransfer(in.transfer) && !IsHdrTransfer(out.transfer);
    const double fromWhite = kReferenceWhiteNits / NominalPeak(out.transfer);
    const double scale = toWhite * fromWhite;
    if (scale != 1.0) {
        snprintf(text, sizeof text, ",tonemap=linear:param=%.6f:peak=1:desat=0", scale);
        chain += text;
    }
    const double peak = (in.transfer == AVCOL_TRC_ARIB_STD_B67 ? kHlgPeakNits : peakNits) / kReferenceWhiteNits;
    if (toneMap && peak > 1) {
        snprintf(text, sizeof text, ",tonemap=mobius:peak=%.6f:desat=0", peak);
        chain += text;
    }
    // Into the output's primaries and transfer.
    snprintf(text, sizeof text, ",zscale=p=%s:t=%s:npl=%g,format=gbrp16le", ZscalePrimaries(out.primaries),
             ZscaleTransfer(out.transfer), NominalPeak(out.transfer));
    chain += text;
    return chain;
}
