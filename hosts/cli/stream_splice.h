// One H.264 or HEVC stream made of copied clips' packets and an encoder's,
// joined at clean keyframes. Every parameter set of every part goes into the
// one sample description (MP4's avcC or hvcC, Matroska's codec private
// data, MPEG-TS's headers before each keyframe), each under an id of its
// own: the copied clips keep theirs and the encoder's are moved to ids they
// do not use (x264's sps-id; for x265, whose ids are always 0, by rewriting
// its parameter sets and slice headers). No parameter set travels inside
// the packets, so the stream is what an avc1 or hvc1 sample entry promises
// (all sets in the entry), which phones and QuickTime expect. Decode times
// are laid out anew over the whole stream, one frame apart. (MPEG-TS, which
// has no sample description, carries them before every keyframe.)
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clip_index.h"
#include "ffmpeg_util.h"
#include "nal_units.h"

struct AVOutputFormat;

class StreamSplice {
public:
    // `copied`: the clips whose packets are copied, A first (their
    // parameter sets moved apart; see MoveClashingIds). `delay`: how many
    // frames decode times run ahead of the frames shown, at most, in every
    // copied part (ClipIndex::ReorderDepth).
    StreamSplice(NalCodec codec, const std::vector<const ClipIndex*>& copied, int copiedDelay);

    // The encoder's settings for a span that joins the copied parts: its
    // parameter set ids (H.264), profile, B-frames. Before it is opened.
    void SetUpEncoder(AVCodecContext* c) const;
    // The stream's sample description: every part's parameter sets; the
    // avc1 or hvc1 tag in MP4 and MOV. After the encoder is opened (its
    // parameter sets are in `stream`'s extradata).
    void SetUpStream(AVStream* stream, const AVOutputFormat* muxer);

    // An encoder's packet (times in frames) made the stream's next one:
    // its ids moved, its decode time set.
    void Encoded(AVPacket* packet);
    // A copied packet of `clip` made the stream's next one, showing output
    // frame `frame`; `starts` when a copy begins at it (an HEVC CRA then
    // becomes a BLA).
    void Copied(AVPacket* packet, const ClipIndex& clip, const AVPacket* source, int64_t frame, bool starts);

    int delay() const { return delay_; }
    int64_t written() const { return next_; }

private:
    void Replace(AVPacket* packet, const Bytes& data) const;
    void Prepend(Bytes& data, bool keyframe) const;

    NalCodec codec_;
    std::map<ParameterSetId, Bytes> copiedSets_;
    std::vector<Bytes> copiedOrder_;  // A's sets first: MP4's record takes its profile from the first SPS
    int h264Id_ = 0;                  // the encoder's SPS and PPS id (H.264)
    IdMap encoderIds_;                // where the encoder's ids (all 0) move (HEVC)
    std::string profile_;             // the copied clips' profile as the encoder names it; "": its own
    int bframes_ = 3;
    int delay_ = 0;
    int64_t next_ = 0;  // the next packet's place in decode order
    // MPEG-TS has no sample description: HEVC's parameter sets go before
    // each keyframe (FFmpeg's muxer does so for H.264 itself).
    Bytes inBand_;
};

// Moves the parameter sets of `b` that clash with those of `a` (the same
// id, other contents) to free ids, in `b.ids`, so that both sit in one
// sample description; its slices then follow them (see Renumber). "" when
// done, else why it cannot be.
std::string MoveClashingIds(const ClipIndex& a, ClipIndex& b);
// The same beside `used`, the sets of every clip before `b` (under the ids
// they have in the output), for a join of many.
std::string MoveClashingIds(const std::map<ParameterSetId, Bytes>& used, ClipIndex& b);
// Adds `clip`'s parameter sets to `used` under the ids they are moved to
// (clip.ids). "" when done, else why it cannot be.
std::string AddMovedSets(const ClipIndex& clip, std::map<ParameterSetId, Bytes>& used);

// Copies the packets of `clip` at decode positions [from, to) into
// `write`, through `splice`, each showing output frame `offset` + its
// frame. `after(k)` is told after each, with the count written so far.
// Throws UserError when the file reads otherwise than its index.
void CopyPackets(const ClipIndex& clip, const InputRules& rules, int from, int to, int64_t offset,
                 StreamSplice& splice, const std::function<void(AVPacket*)>& write,
                 const std::function<void(int)>& after);
