/*
 * Reads a clip's packets in decode order, gathers their times, keyframe kinds and parameter sets,
 * and works out which frame each one shows. A clip that cannot be copied still gives an index,
 * with a reason in problem. Extradata is read before the packets, since it gives the length size
 * they are split with. The tables CleanCut looks up are filled last, from the frame numbers, so
 * ask it only of an index whose problem is empty.
 */
#include "clip_index.h"

#include <math.h>

#include <algorithm>

#include "errors.h"

namespace {

const char* KindName(int kind) { return kind == 0 ? "VPS" : kind == 1 ? "SPS" : "PPS"; }

// Adds a parameter set to the clip's table; a set that comes again with
// other contents under the same id makes the clip's problem.
void Note(ClipIndex& ix, const Bytes& unit) {
    const auto id = ParameterSetIdOf(ix.codec, unit);
    if (!id) {
        if (ix.problem.empty()) ix.problem = "a parameter set cannot be read";
        return;
    }
    // emplace leaves a set already there in place, so a repeat is compared with the first one
    // seen, and an equal one changes nothing.
    const auto [at, added] = ix.parameterSets.emplace(*id, unit);
    if (!added && at->second != unit && ix.problem.empty())
        ix.problem = std::string("its ") + KindName(id->kind) + " " + std::to_string(id->id) +
                     " changes midway";
}

}  // namespace

// With frames decoded in the order 0, 2, 1, 3, position 3 can be clean: prefixMost[3] is 2 and
// suffixLeast[3] is 3. Position 2 cannot, as its packet shows frame 1.
bool ClipIndex::CleanCut(int p) const {
    if (p <= 0 || p > frames()) return p == 0 && !packets.empty() && packets[0].cleanKey;
    if (p == frames()) return true;
    return packets[p].cleanKey && packets[p].frame == p && prefixMost[p] == p - 1 && suffixLeast[p] == p;
}

// Decode order 0, 4, 2, 1, 3 gives 2, from position 3 showing frame 1. An empty range gives 0.
int ClipIndex::ReorderDepth(int from, int to) const {
    int depth = 0;
    for (int j = from; j < to; ++j) depth = std::max(depth, j - packets[j].frame);
    return depth;
}

std::unique_ptr<ClipIndex> ReadClipIndex(const std::string& path, const InputRules& rules, AVRational rate,
                                         std::string& codecName) {
    InputFile file(path, rules);
    const int stream = av_find_best_stream(file.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) Fail(path, "has no video stream");
    const AVCodecParameters* par = file->streams[stream]->codecpar;
    // Set before the codec test, so the caller can name a codec that gets nullptr.
    codecName = avcodec_get_name(par->codec_id);
    if (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC) return nullptr;

    auto ix = std::make_unique<ClipIndex>();
    ix->path = path;
    ix->stream = stream;
    ix->codec = par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264 : NalCodec::Hevc;
    ix->codecId = par->codec_id;
    ix->timeBase = file->streams[stream]->time_base;
    ix->width = par->width;
    ix->height = par->height;
    ix->format = static_cast<AVPixelFormat>(par->format);
    ix->matrix = par->color_space;
    ix->range = par->color_range;
    ix->primaries = par->color_primaries;
    ix->transfer = par->color_trc;
    ix->fieldOrder = par->field_order;

    if (par->extradata_size > 0) {
        if (const auto rec = ReadDecoderRecord(ix->codec, par->extradata, static_cast<size_t>(par->extradata_size))) {
            ix->lengthSize = rec->lengthSize;
            for (const Bytes& u : rec->units)
                if (IsParameterSet(ix->codec, NalType(ix->codec, u))) Note(*ix, u);
        } else {
            // Extradata that gives no decoder record is split as Annex B, and lengthSize stays 0
            // for the packets too.
            for (const Bytes& u : SplitNalUnits(par->extradata, static_cast<size_t>(par->extradata_size), 0))
                if (IsParameterSet(ix->codec, NalType(ix->codec, u))) Note(*ix, u);
        }
    }

    PacketPtr packet(av_packet_alloc());
    if (!packet) Fail(path, "out of memory");
    std::vector<int64_t> pts;
    while (file.ReadPacket(stream, packet.get()) >= 0) {
        IndexedPacket p;
        p.pts = packet->pts;
        p.dts = packet->dts;
        // The first problem is kept, and reading goes on past it.
        if (packet->pts == AV_NOPTS_VALUE && ix->problem.empty()) ix->problem = "a frame has no time stamp";
        if ((packet->flags & AV_PKT_FLAG_DISCARD) && ix->problem.empty())
            ix->problem = "its edit list leaves out some of its frames";
        const std::vector<Bytes> units =
            SplitNalUnits(packet->data, static_cast<size_t>(packet->size), ix->lengthSize);
        if (units.empty() && ix->problem.empty()) ix->problem = "a packet cannot be split into NAL units";
        bool sliceSeen = false;
        for (const Bytes& u : units) {
            const int type = NalType(ix->codec, u);
            if (IsParameterSet(ix->codec, type)) Note(*ix, u);
            if (!ix->seiNamesSets && SeiNamesParameterSets(ix->codec, u)) ix->seiNamesSets = true;
            // A picture may have several slices; the first decides the packet's kind.
            if (IsSlice(ix->codec, type) && !sliceSeen) {
                sliceSeen = true;
                p.cleanKey = IsCleanKeyframe(ix->codec, type) && (packet->flags & AV_PKT_FLAG_KEY);
                p.cra = IsCra(ix->codec, type);
            }
        }
        ix->packets.push_back(p);
        av_packet_unref(packet.get());
    }
    if (ix->packets.empty()) {
        ix->problem = "it holds no video packets";
        return ix;
    }
    // Must come before the grid: AV_NOPTS_VALUE is the lowest int64_t and would be taken as the
    // first time.
    if (!ix->problem.empty()) return ix;

    // Each packet's frame on the rate's grid, counted from the first shown;
    // every frame once. Phones stamp their frames a little unevenly: up to a
    // quarter of a frame off the grid is taken as on it (the frame is the
    // one the encoded frames would show there too).
    int64_t first = INT64_MAX;
    for (const IndexedPacket& p : ix->packets) first = std::min(first, p.pts);
    // With a 1/90000 time base at 30 frames a second, 3700 ticks is 1.23 and counts as frame 1,
    // while 3800 is 1.27 and is refused.
    const double framesPerTick = av_q2d(ix->timeBase) * av_q2d(rate);
    std::vector<bool> seen(ix->packets.size(), false);
    for (IndexedPacket& p : ix->packets) {
        const double at = static_cast<double>(p.pts - first) * framesPerTick;
        const double frame = std::round(at);
        // The range tests must precede the lookup in seen. Together they let each number below the
        // packet count come once, so a gap fails too: three packets at 0, 1 and 3 stop at 3.
        if (fabs(at - frame) > 0.25 || frame < 0 || frame >= static_cast<double>(ix->packets.size()) ||
            seen[static_cast<size_t>(frame)]) {
            ix->problem = "its frames are not evenly spaced at the output's rate";
            return ix;
        }
        p.frame = static_cast<int>(frame);
        seen[static_cast<size_t>(frame)] = true;
    }
    const int n = ix->frames();
    // The extra entry stands for an empty run of packets. Decode order 0, 2, 1, 3 gives prefixMost
    // -1, 0, 2, 2, 3 and suffixLeast 0, 1, 1, 3, 4.
    ix->prefixMost.assign(static_cast<size_t>(n) + 1, -1);
    ix->suffixLeast.assign(static_cast<size_t>(n) + 1, n);
    for (int j = 0; j < n; ++j) ix->prefixMost[j + 1] = std::max(ix->prefixMost[j], ix->packets[j].frame);
    for (int j = n; j-- > 0;) ix->suffixLeast[j] = std::min(ix->suffixLeast[j + 1], ix->packets[j].frame);
    if (!ix->packets[0].cleanKey) ix->problem = "it does not start with a keyframe";
    return ix;
}
