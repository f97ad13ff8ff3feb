// The index of a clip's compressed video, read without decoding: every
// packet's times and kind in decode order, its parameter sets, and the
// places where the clip can be cut without decoding (clean keyframes: all
// before in decode order shows before, all after shows after, nothing after
// refers back).
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_util.h"
#include "input_file.h"
#include "nal_units.h"

struct IndexedPacket {
    int64_t pts = 0, dts = 0;
    int frame = 0;          // the frame it shows, counted from the clip's first at the rate
    bool cleanKey = false;  // an IDR (HEVC: IDR, CRA or BLA)
    bool cra = false;       // HEVC's CRA: marked BLA where a copy starts at it
};

struct ClipIndex {
    std::string path;
    int stream = -1;
    NalCodec codec = NalCodec::H264;
    int lengthSize = 0;  // of the packets' NAL units; 0: Annex B
    AVRational timeBase{1, 1};
    // The stream as stored: codec, size, format, colour tags, field order.
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    std::vector<IndexedPacket> packets;             // decode order
    std::map<ParameterSetId, Bytes> parameterSets;  // from the sample entry and the packets
    bool seiNamesSets = false;  // an SEI message names a parameter set (see SeiNamesParameterSets)
    IdMap ids;                  // where its parameter sets move in the output (see MoveClashingIds)
    // Why no frame of it can be copied ("" when some can): frames off the
    // rate's grid, parameter sets that change, packets an edit list drops.
    std::string problem;

    int frames() const { return static_cast<int>(packets.size()); }
    // Whether decode position `p` is a clean cut: packets [0, p) show
    // frames [0, p) and packets [p, end) frames [p, end), and packet p is a
    // clean keyframe showing frame p, so that nothing after it shows before
    // it (an open GOP's leading pictures, which refer back, rule a CRA out);
    // or p is the end.
    bool CleanCut(int p) const;
    // The most frames any packet shows after its decode position: how far
    // its decode times run ahead of its frames, over decode positions
    // [from, to).
    int ReorderDepth(int from, int to) const;

    std::vector<int> prefixMost, suffixLeast;  // frames shown over [0, p) and [p, end)
};

// Reads the index of the video stream of `path` (H.264 or HEVC) at `rate`.
// nullptr for another codec (see `codecName`). Throws UserError when the
// file cannot be read.
std::unique_ptr<ClipIndex> ReadClipIndex(const std::string& path, const InputRules& rules, AVRational rate,
                                         std::string& codecName);
