// H.264 and HEVC NAL units as a copied stream needs them: split out of a
// packet (length-prefixed as MP4 and MKV store them, or Annex B), their
// types, the ids their parameter sets carry, and the few rewrites a join
// makes: an encoder's parameter set ids moved out of the way of a copied
// clip's, and a clean HEVC keyframe (CRA) marked as the start of a new
// sequence (BLA).
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

enum class NalCodec { H264, Hevc };

using Bytes = std::vector<uint8_t>;

// The NAL units of `data`: `lengthSize` bytes of big-endian length before
// each (1, 2 or 4), or Annex B start codes when `lengthSize` is 0. Empty
// when the lengths run past the end.
std::vector<Bytes> SplitNalUnits(const uint8_t* data, size_t size, int lengthSize);

// The NAL units an MP4 sample entry's avcC or hvcC holds, and the length
// size its samples use. nullopt when `data` is not such a record.
struct DecoderRecord {
    int lengthSize = 4;
    std::vector<Bytes> units;
};
std::optional<DecoderRecord> ReadDecoderRecord(NalCodec codec, const uint8_t* data, size_t size);

// Appends `unit` to `out` after a four-byte start code.
void AppendAnnexB(Bytes& out, const Bytes& unit);

int NalType(NalCodec codec, const Bytes& unit);
bool IsParameterSet(NalCodec codec, int type);  // SPS, PPS (and HEVC's VPS)
bool IsSlice(NalCodec codec, int type);         // a coded picture's slice
// A keyframe after which nothing refers back: H.264's IDR, HEVC's IDR,
// CRA and BLA (a CRA only with no leading pictures, which the caller checks
// by the frames' order).
bool IsCleanKeyframe(NalCodec codec, int type);
bool IsCra(NalCodec codec, int type);

// A parameter set's kind and id: kind 0 VPS, 1 SPS, 2 PPS. nullopt when the
// unit cannot be read.
struct ParameterSetId {
    int kind = 0;
    int id = 0;
    bool operator<(const ParameterSetId& o) const { return kind != o.kind ? kind < o.kind : id < o.id; }
    bool operator==(const ParameterSetId& o) const { return kind == o.kind && id == o.id; }
};
std::optional<ParameterSetId> ParameterSetIdOf(NalCodec codec, const Bytes& unit);

// Where parameter sets move: old id to new, per kind (ids not named stay).
struct IdMap {
    std::map<int, int> vps, sps, pps;
    bool empty() const { return vps.empty() && sps.empty() && pps.empty(); }
    const std::map<int, int>& of(int kind) const { return kind == 0 ? vps : kind == 1 ? sps : pps; }
    std::map<int, int>& of(int kind) { return kind == 0 ? vps : kind == 1 ? sps : pps; }
};

// Bits of id's Exp-Golomb code (ue(v)).
int UeBits(int id);
// Whether a slice's PPS id may move from `from` to `to`: their codes must
// differ by whole bytes, so that the slice's header grows or shrinks by
// whole bytes and its data stays byte-aligned and untouched (nothing past
// the id need be read).
inline bool PpsIdMayMove(int from, int to) { return (UeBits(to) - UeBits(from)) % 8 == 0; }

// `unit` with its parameter set ids moved as `map` says: a parameter set's
// own id and the ids it refers to, a slice's PPS id. nullopt when it cannot
// be read, or a slice's PPS id may not move so (see PpsIdMayMove), or it
// is H.264 data partitioning.
std::optional<Bytes> Renumber(NalCodec codec, const Bytes& unit, const IdMap& map);

// Whether an SEI unit holds a message that names a parameter set by id
// (buffering period; HEVC's active parameter sets), which a renumbering
// would leave pointing at the old id.
bool SeiNamesParameterSets(NalCodec codec, const Bytes& unit);

// HEVC: a CRA slice turned into a BLA without leading pictures, which a
// decoder meeting it mid-stream takes as a fresh start (its picture order
// and references begin anew), as it would at the start of the file.
void MarkCraAsBla(Bytes& unit);

// H.264's SPS: profile_idc, constraint flags, level_idc (bytes 1 to 3).
struct H264Profile {
    int profile = 0, constraints = 0, level = 0;
};
std::optional<H264Profile> H264ProfileOf(const Bytes& sps);
