// H.264 and HEVC NAL units as a copied stream needs them: split out of a
// packet (length-prefixed as MP4 and MKV store them, or Annex B), their
// types, the ids their parameter sets carry, and the few rewrites a join
// makes: an encoder's parameter set ids moved out of the way of a copied
// clip's, and a clean HEVC keyframe (CRA) marked as the start of a new
// sequence (BLA).
#pragma once

#include <stdint.h>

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

// HEVC: new ids for the parameter sets an encoder wrote with id 0 (x265
// has no setting for them), applied to its VPS, SPS, PPS and slices. The
// new PPS id is one whose code takes nine bits, eight more than id 0's one
// (15 to 30): a slice's header then grows by one whole byte and its data
// stays byte-aligned, so nothing past the id has to be read.
struct HevcIds {
    int vps = 0, sps = 0, pps = 0;
};
constexpr int kHevcFirstLongPpsId = 15, kHevcLastLongPpsId = 30;
// The unit with its ids moved; nullopt when it cannot be read (or its ids
// are not the encoder's zeros).
std::optional<Bytes> RenumberHevc(const Bytes& unit, const HevcIds& ids);

// HEVC: a CRA slice turned into a BLA without leading pictures, which a
// decoder meeting it mid-stream takes as a fresh start (its picture order
// and references begin anew), as it would at the start of the file.
void MarkCraAsBla(Bytes& unit);

// H.264's SPS: profile_idc, constraint flags, level_idc (bytes 1 to 3).
struct H264Profile {
    int profile = 0, constraints = 0, level = 0;
};
std::optional<H264Profile> H264ProfileOf(const Bytes& sps);
