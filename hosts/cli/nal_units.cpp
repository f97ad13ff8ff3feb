/*
 * Splits H.264 and HEVC data into NAL units and moves the parameter set ids inside them. A rewrite
 * strips the emulation prevention bytes with Unescape, reads fields with BitReader while BitWriter
 * lays down the new ones, copies the bits that remain and restores the escapes with Escape.
 * ParameterSetIdOf and Renumber walk the same fields to reach an id, so a change to one walk
 * belongs in the other. The reader notes a failure and goes on with zero bits, so what it returns
 * counts for nothing until ok() has been looked at.
 */
#include "nal_units.h"

namespace {

// The payload of a NAL unit without its emulation prevention bytes.
Bytes Unescape(const Bytes& unit, size_t from) {
    Bytes out;
    out.reserve(unit.size());
    int zeros = 0;
    for (size_t i = from; i < unit.size(); ++i) {
        // After two zeros a 03 is padding: 00 00 03 01 becomes 00 00 01. The count restarts there,
        // so 00 00 03 00 00 03 yields four zeros.
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        out.push_back(unit[i]);
    }
    return out;
}

// `rbsp` escaped after `header`: no 00 00 0x (x at most 3) left in it.
Bytes Escape(const Bytes& header, const Bytes& rbsp) {
    Bytes out(header);
    out.reserve(header.size() + rbsp.size() + rbsp.size() / 64 + 1);
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Left alone, such a byte would read as part of a start code or as an escape: 00 00 01
        // becomes 00 00 03 01.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    // A unit may not end in a zero byte: SplitNalUnits would drop it as padding before the next
    // start code.
    if (!rbsp.empty() && rbsp.back() == 0) out.push_back(3);
    return out;
}

// Reads from the highest bit of a byte down. It keeps a reference, so the bytes must outlive it.
// Nothing sets ok_ back to true, so one check covers a series of reads.
class BitReader {
public:
    explicit BitReader(const Bytes& b) : b_(b) {}
    size_t position() const { return pos_; }
    size_t size() const { return b_.size() * 8; }
    bool ok() const { return ok_; }
    uint32_t Bit() {
        if (pos_ >= size()) {
            ok_ = false;
            return 0;
        }
        const uint32_t v = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return v;
    }
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    void Skip(size_t n) {
        // The position may pass the end; Bit() then returns 0 without touching the bytes.
        pos_ += n;
        if (pos_ > size()) ok_ = false;
    }
    // Counts the zeros before the first 1, then adds that many further bits to 2^zeros - 1: 00101
    // has two zeros, so 3 + 1 = 4. The limit of 31 keeps the result within 32 bits.
    uint32_t Ue() {
        int zeros = 0;
        while (ok_ && Bit() == 0) {
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + Bits(zeros);
    }

private:
    const Bytes& b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// used_ counts the bits taken in the last byte; at 0 the next bit opens a new one.
class BitWriter {
public:
    void Bit(uint32_t v) {
        if (used_ == 0) out_.push_back(0);
        if (v) out_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) % 8;
    }
    void Bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
    }
    void Ue(uint32_t v) {
        // Writes v + 1 in binary after one zero fewer than it has digits: 4 gives 5, or 101, so
        // 00101. v must be below 2^32 - 1, or the sum wraps to 0.
        const uint32_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        Bits(0, len);
        Bits(x, len + 1);
    }
    // Bits [from, to) of `r`'s bytes.
    void Copy(const Bytes& b, size_t from, size_t to) {
        // Bit by bit, because source and destination may stand at different offsets within their
        // bytes.
        for (size_t p = from; p < to; ++p) Bit((b[p / 8] >> (7 - p % 8)) & 1);
    }
    void Trailing() {
        Bit(1);
        while (used_ != 0) Bit(0);
    }
    Bytes& bytes() { return out_; }

private:
    Bytes out_;
    int used_ = 0;
};

// Where the RBSP's stop bit is: the last bit set.
size_t StopBit(const Bytes& rbsp) {
    // Zero bytes at the end are passed over. A last byte of 0xa8 (10101000) has its lowest set bit
    // at 3, so the result is i * 8 + 4.
    for (size_t i = rbsp.size(); i-- > 0;)
        if (rbsp[i])
            for (int bit = 0; bit < 8; ++bit)
                if (rbsp[i] & (1 << bit)) return i * 8 + (7 - bit);
    return 0;
}

// HEVC's profile_tier_level() with its profile present.
void SkipProfileTierLevel(BitReader& r, int maxSubLayersMinus1) {
    r.Skip(88 + 8);
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profile[i] = r.Bit();
        level[i] = r.Bit();
    }
    // The flag pairs are padded to eight once there is one: a value of 2 gives 4 flag bits and 12
    // of padding. The sub-layers' own fields follow after the flags, hence the second loop.
    if (maxSubLayersMinus1 > 0) r.Skip(2 * (8 - maxSubLayersMinus1));
    for (int i = 0; i < maxSubLayersMinus1; ++i) r.Skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

}  // namespace

std::vector<Bytes> SplitNalUnits(const uint8_t* data, size_t size, int lengthSize) {
    std::vector<Bytes> units;
    if (lengthSize > 0) {
        size_t p = 0;
        while (p + lengthSize <= size) {
            size_t len = 0;
            for (int i = 0; i < lengthSize; ++i) len = (len << 8) | data[p + i];
            p += lengthSize;
            // Compared with what is left rather than as p + len, so a huge length cannot wrap
            // around. One bad length also discards the units found before it.
            if (len > size - p) return {};
            if (len > 0) units.emplace_back(data + p, data + p + len);
            p += len;
        }
        return units;
    }
    // Annex B: units between start codes, their trailing zeros dropped.
    size_t i = 0, start = SIZE_MAX;
    // start stays SIZE_MAX until the first start code, so bytes before it form no unit. Dropping
    // zeros also removes the first byte of a four-byte start code, since the scan looks for 00 00
    // 01.
    auto close = [&](size_t end) {
        if (start == SIZE_MAX) return;
        while (end > start && data[end - 1] == 0) --end;
        if (end > start) units.emplace_back(data + start, data + end);
    };
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            close(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    close(size);
    return units;
}

std::optional<DecoderRecord> ReadDecoderRecord(NalCodec codec, const uint8_t* d, size_t size) {
    DecoderRecord rec;
    size_t p = 0;
    // Takes the unit at p, after its two-byte length, and moves p past it. A length of 0 is kept
    // as an empty unit, for which NalType gives -1.
    auto unit = [&]() -> bool {
        if (p + 2 > size) return false;
        const size_t len = (static_cast<size_t>(d[p]) << 8) | d[p + 1];
        p += 2;
        if (len > size - p) return false;
        rec.units.emplace_back(d + p, d + p + len);
        p += len;
        return true;
    };
    if (size < 7 || d[0] != 1) return std::nullopt;
    if (codec == NalCodec::H264) {
        // The record stores the length size less one. A PPS count follows the SPS units, and bytes
        // after the PPS units are not read.
        rec.lengthSize = (d[4] & 3) + 1;
        const int sps = d[5] & 0x1f;
        p = 6;
        for (int i = 0; i < sps; ++i)
            if (!unit()) return std::nullopt;
        if (p >= size) return std::nullopt;
        const int pps = d[p++];
        for (int i = 0; i < pps; ++i)
            if (!unit()) return std::nullopt;
        return rec;
    }
    if (size < 23) return std::nullopt;
    rec.lengthSize = (d[21] & 3) + 1;
    const int arrays = d[22];
    p = 23;
    for (int a = 0; a < arrays; ++a) {
        if (p + 3 > size) return std::nullopt;
        // An array starts with a type byte, passed over here, then this count.
        const int count = (d[p + 1] << 8) | d[p + 2];
        p += 3;
        for (int i = 0; i < count; ++i)
            if (!unit()) return std::nullopt;
    }
    return rec;
}

void AppendAnnexB(Bytes& out, const Bytes& unit) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), unit.begin(), unit.end());
}

int NalType(NalCodec codec, const Bytes& unit) {
    if (unit.empty()) return -1;
    // 0x67 gives 7 in H.264, an SPS; 0x42 gives 33 in HEVC, also an SPS.
    return codec == NalCodec::H264 ? unit[0] & 0x1f : (unit[0] >> 1) & 0x3f;
}

bool IsParameterSet(NalCodec codec, int type) {
    return codec == NalCodec::H264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
}

bool IsSlice(NalCodec codec, int type) {
    return codec == NalCodec::H264 ? type >= 1 && type <= 5 : (type >= 0 && type <= 9) || (type >= 16 && type <= 21);
}

bool IsCleanKeyframe(NalCodec codec, int type) {
    return codec == NalCodec::H264 ? type == 5 : type >= 16 && type <= 21;
}

bool IsCra(NalCodec codec, int type) { return codec == NalCodec::Hevc && type == 21; }

std::optional<ParameterSetId> ParameterSetIdOf(NalCodec codec, const Bytes& unit) {
    const int type = NalType(codec, unit);
    if (!IsParameterSet(codec, type)) return std::nullopt;
    const Bytes rbsp = Unescape(unit, codec == NalCodec::H264 ? 1 : 2);
    BitReader r(rbsp);
    ParameterSetId id;
    if (codec == NalCodec::H264) {
        if (type == 7) {
            // The profile, constraint and level bytes stand before the id.
            r.Skip(24);
            id = {1, static_cast<int>(r.Ue())};
        } else {
            id = {2, static_cast<int>(r.Ue())};
        }
    } else if (type == 32) {
        id = {0, static_cast<int>(r.Bits(4))};
    } else if (type == 33) {
        r.Skip(4);
        const int sub = static_cast<int>(r.Bits(3));
        r.Skip(1);
        SkipProfileTierLevel(r, sub);
        id = {1, static_cast<int>(r.Ue())};
    } else {
        id = {2, static_cast<int>(r.Ue())};
    }
    if (!r.ok()) return std::nullopt;
    return id;
}

// 0 takes 1 bit, 1 and 2 take 3, 15 to 30 take 9. So PpsIdMayMove lets 0 become 15 (8 bits more)
// but not 1 (2 more).
int UeBits(int id) {
    int len = 0;
    while ((static_cast<uint32_t>(id) + 1) >> (len + 1)) ++len;
    return 2 * len + 1;
}

std::optional<Bytes> Renumber(NalCodec codec, const Bytes& unit, const IdMap& map) {
    if (map.empty()) return unit;
    const int type = NalType(codec, unit);
    const size_t headerSize = codec == NalCodec::H264 ? 1 : 2;
    if (unit.size() <= headerSize) return std::nullopt;
    auto moved = [](const std::map<int, int>& m, uint32_t id) {
        const auto it = m.find(static_cast<int>(id));
        return it == m.end() ? id : static_cast<uint32_t>(it->second);
    };
    const bool slice = IsSlice(codec, type);
    if (!slice && !IsParameterSet(codec, type)) return unit;
    const Bytes header(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(headerSize));
    const Bytes rbsp = Unescape(unit, headerSize);
    BitReader r(rbsp);
    BitWriter w;
    bool changed = false;
    // Moves one Exp-Golomb id from r to w and returns it old and new, which the slice branch needs
    // for its length check.
    auto ue = [&](const std::map<int, int>& m) {
        const uint32_t id = r.Ue();
        const uint32_t to = moved(m, id);
        changed |= to != id;
        w.Ue(to);
        return std::make_pair(id, to);
    };
    // VPS ids are plain four-bit fields, so a new one must be 0 to 15.
    auto u4 = [&](const std::map<int, int>& m) {
        const uint32_t id = r.Bits(4);
        const uint32_t to = moved(m, id);
        changed |= to != id;
        w.Bits(to, 4);
    };
    if (slice) {
        if (codec == NalCodec::H264) {
            // Data partitions: with no PPS id to move they come back as they are.
            if (type >= 2 && type <= 4) return map.pps.empty() ? std::optional<Bytes>(unit) : std::nullopt;
            w.Ue(r.Ue());  // first_mb_in_slice
            w.Ue(r.Ue());  // slice_type
        } else {
            // first_slice_segment_in_pic_flag, no_output_of_prior_pics_flag (keyframes)
            w.Bits(r.Bits(type >= 16 && type <= 23 ? 2 : 1), type >= 16 && type <= 23 ? 2 : 1);
        }
        const auto [from, to] = ue(map.pps);
        if (!r.ok()) return std::nullopt;
        if (!changed) return unit;
        if (!PpsIdMayMove(static_cast<int>(from), static_cast<int>(to))) return std::nullopt;
        // The id's length changed by whole bytes, so the old trailing bits still end on a byte
        // boundary and are copied along; Trailing() would add a second stop bit.
        w.Copy(rbsp, r.position(), rbsp.size() * 8);
        return Escape(header, w.bytes());
    }
    if (codec == NalCodec::H264) {
        if (type == 7) {
            w.Bits(r.Bits(24), 24);
            ue(map.sps);
        } else {
            ue(map.pps);
            ue(map.sps);
        }
    } else if (type == 32) {
        u4(map.vps);
    } else if (type == 33) {
        u4(map.vps);
        const size_t from = r.position();
        const int sub = static_cast<int>(r.Bits(3));
        r.Skip(1);
        SkipProfileTierLevel(r, sub);
        w.Copy(rbsp, from, r.position());
        ue(map.sps);
    } else {
        ue(map.pps);
        ue(map.sps);
    }
    if (!r.ok()) return std::nullopt;
    if (!changed) return unit;
    // Here the length may change by a few bits, so the old stop bit is left out and a new one
    // written with fresh alignment.
    w.Copy(rbsp, r.position(), StopBit(rbsp));
    w.Trailing();
    return Escape(header, w.bytes());
}

bool SeiNamesParameterSets(NalCodec codec, const Bytes& unit) {
    const int type = NalType(codec, unit);
    if (codec == NalCodec::H264 ? type != 6 : type != 39) return false;
    const Bytes rbsp = Unescape(unit, codec == NalCodec::H264 ? 1 : 2);
    size_t p = 0;
    while (p < rbsp.size() && !(rbsp[p] == 0x80 && p + 1 == rbsp.size())) {
        // Type and size are coded alike, as a run of ff bytes and a last byte below ff: ff 05 is
        // 255 + 5 = 260.
        int payload = 0, size = 0;
        while (p < rbsp.size() && rbsp[p] == 0xff) payload += rbsp[p++];
        if (p >= rbsp.size()) break;
        payload += rbsp[p++];
        while (p < rbsp.size() && rbsp[p] == 0xff) size += rbsp[p++];
        if (p >= rbsp.size()) break;
        size += rbsp[p++];
        if (payload == 0 || (codec == NalCodec::Hevc && payload == 129)) return true;
        p += static_cast<size_t>(size);
    }
    return false;
}

void MarkCraAsBla(Bytes& unit) {
    if (unit.empty() || NalType(NalCodec::Hevc, unit) != 21) return;
    // Keeps the two bits that share this byte with the type: 0x2a becomes 0x24. CRA and BLA slice
    // headers have the same fields, so the rest of the unit can stay.
    unit[0] = static_cast<uint8_t>((unit[0] & 0x81) | (18 << 1));  // BLA_N_LP
}

std::optional<H264Profile> H264ProfileOf(const Bytes& sps) {
    if (sps.size() < 4 || NalType(NalCodec::H264, sps) != 7) return std::nullopt;
    // Read without Unescape: after a nonzero profile byte, two zeros cannot come before the level
    // byte, so no escape falls among these.
    return H264Profile{sps[1], sps[2], sps[3]};
}
