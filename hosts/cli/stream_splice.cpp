/*
 * Joins packets copied from indexed clips with packets from an encoder into one H.264 or HEVC
 * stream that shares a single collection of parameter sets. Clashing ids are settled first, clip
 * by clip, and the StreamSplice constructor then gathers the renumbered sets and picks ids for the
 * encoder that none of them use. The encoder and the output stream are set up from that choice.
 * After that, encoded and copied packets both draw their decode times from the one counter next_,
 * so they must be handed over in the stream's decode order. CopyPackets feeds the copied ones from
 * a clip's file.
 */
#include "stream_splice.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <string.h>

#include <algorithm>
#include <set>

#include "errors.h"
#include "stop_signals.h"

namespace {

// The encoder's own parameter string with `more` after it.
void AppendParams(AVCodecContext* c, const char* option, const std::string& more) {
    // av_opt_set replaces the whole string, so what is already set is read first and written back
    // in front. av_opt_get hands over an allocated copy, which is freed here.
    uint8_t* current = nullptr;
    std::string params;
    if (av_opt_get(c->priv_data, option, 0, &current) >= 0 && current) params = reinterpret_cast<char*>(current);
    av_free(current);
    params += (params.empty() ? "" : ":") + more;
    av_opt_set(c->priv_data, option, params.c_str(), 0);
}

// From the profile_idc of an SPS to the name x264's profile option takes: 100 gives "high". Any
// other number gives "", and SetUpEncoder then leaves the option alone.
const char* X264Profile(int profileIdc) {
    switch (profileIdc) {
        case 66: return "baseline";
        case 77: return "main";
        case 100: return "high";
        case 110: return "high10";
        case 122: return "high422";
        case 244: return "high444";
        default: return "";
    }
}

}  // namespace

namespace {

const char* KindName(int kind) { return kind == 0 ? "VPS" : kind == 1 ? "SPS" : "PPS"; }

// A free id of `kind` beside `used`: VPS and SPS 0 to 15 (H.264's SPS to
// 31), PPS to 63, and one a PPS id `from` may move to in a slice. -1: none.
int FreeId(NalCodec codec, int kind, const std::map<ParameterSetId, Bytes>& used, const std::set<int>& taken, int from) {
    const int most = kind == 0 ? 15 : kind == 1 ? (codec == NalCodec::H264 ? 31 : 15) : 63;
    // The lowest id that fits. With 0 in `used` and 1 in `taken`, the answer is 2.
    for (int id = 0; id <= most; ++id)
        if (!used.count(ParameterSetId{kind, id}) && !taken.count(id) && (kind != 2 || PpsIdMayMove(from, id)))
            return id;
    return -1;
}

}  // namespace

// Compares with `a`'s sets under the ids they have in its own file; a.ids is not consulted.
std::string MoveClashingIds(const ClipIndex& a, ClipIndex& b) { return MoveClashingIds(a.parameterSets, b); }

// Fills b.ids while walking the sets. When a reason is returned, b.ids may still hold the moves
// made up to that point.
std::string MoveClashingIds(const std::map<ParameterSetId, Bytes>& used, ClipIndex& b) {
    b.ids = IdMap();
    std::string clash;
    // Kinds in order, VPS, SPS, PPS: a set that refers to a moved one is
    // rewritten, and then may clash in its turn.
    for (int kind = 0; kind < 3; ++kind) {
        // Every id `b` itself has of this kind counts as taken, moved or not, so a moved set
        // cannot land on one of its neighbours.
        std::set<int> taken;
        for (const auto& [id, bytes] : b.parameterSets)
            if (id.kind == kind) taken.insert(id.id);
        for (const auto& [id, bytes] : b.parameterSets) {
            if (id.kind != kind) continue;
            // b.ids already holds the moves of the earlier kinds, so an SPS whose VPS moved is
            // compared as it will be written, not as it was read.
            const auto rewritten = Renumber(b.codec, bytes, b.ids);
            const auto there = used.find(id);
            if (!rewritten) return std::string("its ") + KindName(kind) + " " + std::to_string(id.id) + " cannot be read";
            // Equal bytes under the same id are no clash: both clips share the one set.
            if (there == used.end() || there->second == *rewritten) continue;
            if (clash.empty()) clash = std::string(KindName(kind)) + " " + std::to_string(id.id);
            // With SPS 0 differing in `used` and `b` holding SPS 0 and 1, 0 and 1 are ruled out
            // and SPS 0 moves to 2, if `used` has no 2.
            const int to = FreeId(b.codec, kind, used, taken, id.id);
            if (to < 0) return "its " + clash + " differs from the other clip's under the same id, and no id is free";
            taken.insert(to);
            b.ids.of(kind)[id.id] = to;
        }
    }
    if (!b.ids.empty() && b.seiNamesSets)
        return "its " + clash + " differs from the other clip's under the same id, and its SEI messages name it";
    return "";
}

std::string AddMovedSets(const ClipIndex& clip, std::map<ParameterSetId, Bytes>& used) {
    for (const auto& [id, bytes] : clip.parameterSets) {
        const auto moved = Renumber(clip.codec, bytes, clip.ids);
        const auto movedId = moved ? ParameterSetIdOf(clip.codec, *moved) : std::nullopt;
        if (!movedId) return "its parameter sets cannot be given new ids";
        // emplace keeps a set already there, which is right only once MoveClashingIds has run for
        // this clip: the same id then means the same bytes.
        used.emplace(*movedId, *moved);
    }
    return "";
}

StreamSplice::StreamSplice(NalCodec codec, const std::vector<const ClipIndex*>& copied, int copiedDelay)
    : codec_(codec) {
    for (const ClipIndex* clip : copied)
        for (const auto& [id, bytes] : clip->parameterSets) {
            const auto moved = Renumber(codec_, bytes, clip->ids);
            const auto movedId = moved ? ParameterSetIdOf(codec_, *moved) : std::nullopt;
            if (!movedId) throw UserError(clip->path + ": its parameter sets cannot be given new ids");
            // A set shared by several clips is listed once, at its first clip's place. Sets that
            // differ under one id must have been moved apart before, as the first would win here.
            if (copiedSets_.emplace(*movedId, *moved).second) copiedOrder_.push_back(*moved);
        }
    // SPSs first (A's before B's), then the rest: the record's profile and
    // level are read from its first SPS.
    std::stable_sort(copiedOrder_.begin(), copiedOrder_.end(), [&](const Bytes& x, const Bytes& y) {
        // The ids can be dereferenced unchecked: a unit enters copiedOrder_ only after its id was
        // read above.
        return ParameterSetIdOf(codec_, x)->kind < ParameterSetIdOf(codec_, y)->kind;
    });
    auto free = [&](int kind, int id) { return copiedSets_.count(ParameterSetId{kind, id}) == 0; };
    if (codec_ == NalCodec::H264) {
        // One number has to be free both as SPS and as PPS id, since x264 uses it for both. With
        // copied SPS 0 and PPS 0 and 1, id 1 fails on the PPS and 2 is taken.
        h264Id_ = -1;
        for (int id = 0; id < 32 && h264Id_ < 0; ++id)
            if (free(1, id) && free(2, id)) h264Id_ = id;
        if (h264Id_ < 0) throw UserError("the copied clips use every H.264 parameter set id");
        for (const auto& [id, bytes] : copiedSets_)
            if (id.kind == 1)
                if (const auto p = H264ProfileOf(bytes)) {
                    profile_ = X264Profile(p->profile);
                    break;
                }
        // The baseline profile allows no B-frames.
        bframes_ = profile_ == "baseline" ? 0 : 3;
    } else {
        // x265 writes every id as 0.
        for (int kind = 0; kind < 3; ++kind) {
            const int to = FreeId(codec_, kind, copiedSets_, {}, 0);
            if (to < 0) throw UserError("the copied clips use every HEVC parameter set id the encoder could take");
            encoderIds_.of(kind)[0] = to;
        }
        bframes_ = 4;
    }
    // B-frames put a frame at most `bframes` places after its decode
    // position.
    delay_ = std::max(copiedDelay, bframes_);
}

void StreamSplice::SetUpEncoder(AVCodecContext* c) const {
    // The encoder's parameter sets are wanted apart from its packets, for
    // the sample description, whatever the container.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec_ == NalCodec::H264) {
        // The B-frame limit given here is the one delay_ was worked out from; a higher one could
        // let a decode time pass its frame's time in Encoded.
        AppendParams(c, "x264-params", "sps-id=" + std::to_string(h264Id_) + ":bframes=" + std::to_string(bframes_));
        if (!profile_.empty()) av_opt_set(c->priv_data, "profile", profile_.c_str(), 0);
    } else {
        AppendParams(c, "x265-params", "bframes=" + std::to_string(bframes_) + ":repeat-headers=0");
    }
}

void StreamSplice::SetUpStream(AVStream* stream, const AVOutputFormat* muxer) {
    AVCodecParameters* par = stream->codecpar;
    Bytes extradata;
    for (const Bytes& unit : copiedOrder_) AppendAnnexB(extradata, unit);
    for (const Bytes& unit : SplitNalUnits(par->extradata, static_cast<size_t>(par->extradata_size), 0)) {
        // Other units in the encoder's headers, such as an SEI message, stay out of the sample
        // description.
        if (!IsParameterSet(codec_, NalType(codec_, unit))) continue;
        // x264 already wrote its sets under h264Id_, so they go in as they are.
        if (codec_ == NalCodec::H264) {
            AppendAnnexB(extradata, unit);
            continue;
        }
        const auto moved = Renumber(codec_, unit, encoderIds_);
        if (!moved) throw UserError("cannot move the HEVC encoder's parameter sets to ids of their own");
        AppendAnnexB(extradata, *moved);
    }
    // The old extradata can go only now that its units have been gathered into the new one. FFmpeg
    // wants the zeroed padding after the data, and it is not counted in the size.
    av_freep(&par->extradata);
    par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) throw UserError("out of memory");
    memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
    if (codec_ == NalCodec::Hevc && strcmp(muxer->name, "mpegts") == 0) inBand_ = extradata;
    const bool isoFile = strcmp(muxer->name, "mp4") == 0 || strcmp(muxer->name, "mov") == 0;
    if (isoFile) par->codec_tag = codec_ == NalCodec::H264 ? MKTAG('a', 'v', 'c', '1') : MKTAG('h', 'v', 'c', '1');
}

// Swaps only the payload; times, flags and side data stay. The buffer is a new one, so other
// references to the old data are not disturbed.
void StreamSplice::Replace(AVPacket* packet, const Bytes& data) const {
    AVBufferRef* buf = av_buffer_alloc(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buf) throw UserError("out of memory");
    memcpy(buf->data, data.data(), data.size());
    memset(buf->data + data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet->buf);
    packet->buf = buf;
    packet->data = buf->data;
    packet->size = static_cast<int>(data.size());
}

void StreamSplice::Prepend(Bytes& data, bool keyframe) const {
    // inBand_ is filled by SetUpStream for HEVC in MPEG-TS and is otherwise empty, which makes
    // this do nothing.
    if (keyframe && !inBand_.empty()) data.insert(data.begin(), inBand_.begin(), inBand_.end());
}

void StreamSplice::Encoded(AVPacket* packet) {
    // H.264 packets pass unchanged, as x264 writes its slices with the chosen id from the start.
    if (codec_ == NalCodec::Hevc) {
        Bytes data;
        for (const Bytes& unit : SplitNalUnits(packet->data, static_cast<size_t>(packet->size), 0)) {
            if (IsParameterSet(codec_, NalType(codec_, unit))) continue;
            const auto moved = Renumber(codec_, unit, encoderIds_);
            if (!moved) throw UserError("cannot move the HEVC encoder's slices to its parameter sets' new ids");
            AppendAnnexB(data, *moved);
        }
        Prepend(data, packet->flags & AV_PKT_FLAG_KEY);
        Replace(packet, data);
    }
    // Decode times start delay_ frames early to leave room for reordering. With a delay of 3 the
    // first packets get -3, -2, -1 and 0, whether encoded or copied.
    packet->dts = next_++ - delay_;
    // A packet may not be decoded after it is shown. With a delay of 3, the tenth packet gets
    // decode time 6, so its frame must be 6 or later.
    if (packet->dts > packet->pts) throw UserError("the encoder's frames run further ahead than planned");
}

void StreamSplice::Copied(AVPacket* packet, const ClipIndex& clip, const AVPacket* source, int64_t frame,
                          bool starts) {
    Bytes data;
    for (Bytes& unit : SplitNalUnits(source->data, static_cast<size_t>(source->size), clip.lengthSize)) {
        const int type = NalType(codec_, unit);
        if (IsParameterSet(codec_, type)) continue;  // all are in the sample description
        // The leading pictures of a CRA may refer to frames before the cut, which are not in this
        // stream; a BLA tells the decoder to drop them. It is marked before the unit is appended
        // or renumbered below.
        if (starts && IsCra(codec_, type)) MarkCraAsBla(unit);
        if (clip.ids.empty()) {
            AppendAnnexB(data, unit);
            continue;
        }
        const auto moved = Renumber(codec_, unit, clip.ids);
        if (!moved) Fail(clip.path, "a slice cannot be moved to its parameter sets' new ids");
        AppendAnnexB(data, *moved);
    }
    // The flag is read from `source`, as `packet` has not taken over its properties yet.
    Prepend(data, source->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(packet);
    if (av_packet_copy_props(packet, source) < 0) throw UserError("out of memory");
    Replace(packet, data);
    packet->pts = frame;
    packet->dts = next_++ - delay_;
    packet->duration = 1;
    // The byte position in the source file means nothing in the output.
    packet->pos = -1;
}

void CopyPackets(const ClipIndex& clip, const InputRules& rules, int from, int to, int64_t offset,
                 StreamSplice& splice, const std::function<void(AVPacket*)>& write,
                 const std::function<void(int)>& after) {
    if (from >= to) return;
    InputFile file(clip.path, rules);
    for (unsigned i = 0; i < file->nb_streams; ++i)
        if (static_cast<int>(i) != clip.stream) file->streams[i]->discard = AVDISCARD_ALL;
    const IndexedPacket& start = clip.packets[static_cast<size_t>(from)];
    // If seeking by decode time fails, the presentation time is tried. That second result goes
    // unchecked: the loop skips ahead to the start packet, and never meeting it ends in the error
    // after the loop.
    if (from > 0 && av_seek_frame(file.get(), clip.stream, start.dts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(file.get(), clip.stream, start.pts, AVSEEK_FLAG_BACKWARD);
    PacketPtr in(av_packet_alloc()), out(av_packet_alloc());
    if (!in || !out) Fail(clip.path, "out of memory");
    int j = from;
    bool found = from == 0;
    while (j < to && file.ReadPacket(clip.stream, in.get()) >= 0) {
        ThrowIfStopped();
        const IndexedPacket& p = clip.packets[static_cast<size_t>(j)];
        if (!found) {
            // A backward seek may land on an earlier packet, so both times must match before
            // copying begins.
            found = in->pts == start.pts && in->dts == start.dts;
            if (!found) {
                av_packet_unref(in.get());
                continue;
            }
        }
        if (in->pts != p.pts) Fail(clip.path, "reads otherwise than when it was indexed");
        // p.frame counts in the clip: frame 12 with an offset of 100 shows as output frame 112.
        // Only the first packet of the range is marked as a start.
        splice.Copied(out.get(), clip, in.get(), offset + p.frame, j == from);
        av_packet_unref(in.get());
        write(out.get());
        av_packet_unref(out.get());
        ++j;
        after(j - from);
    }
    // Also reached when the start packet was never found, since j has then not moved from `from`.
    if (j < to) Fail(clip.path, "ends before its indexed packets do");
}
