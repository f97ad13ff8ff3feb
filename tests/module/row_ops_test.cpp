// The row operations against byte-by-byte forms of the same rule, for every
// length up to a few hundred bytes at every alignment of the output, with
// guard bytes on both sides: the vector forms' aligned middles and
// overlapping ends must write exactly their run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/cpu_features.h"
#include "render/row_ops.h"
#include "render/row_shuffle.h"

namespace {

constexpr size_t kMaxBytes = 400;
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;
// The distance to "the next row" that the copies fetch from; both buffers
// extend past it.
constexpr ptrdiff_t kAhead = 512;

struct Row {
    std::vector<uint8_t> in = std::vector<uint8_t>(kMaxBytes + kAhead + 64);
    std::vector<uint8_t> out = std::vector<uint8_t>(2 * kGuard + 16 + kMaxBytes + kAhead);

    // The output run at `align` bytes past a 16-byte boundary; the input at a
    // different alignment.
    uint8_t* At(size_t align) {
        uint8_t* p = out.data() + kGuard;
        p += (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16;
        return p + align;
    }
    const uint8_t* Source(size_t align) const { return in.data() + (align * 5 + 3) % 16; }

    void Reset(std::mt19937& rng) {
        for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
        std::fill(out.begin(), out.end(), kGuardByte);
    }

    // Every byte outside [run, run + bytes) still holds the guard byte.
    ::testing::AssertionResult OnlyRunWritten(const uint8_t* run, size_t bytes) const {
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t* p = out.data() + i;
            if ((p < run || p >= run + bytes) && *p != kGuardByte)
                return ::testing::AssertionFailure() << "byte " << (p - run) << " from the run's start was written";
        }
        return ::testing::AssertionSuccess();
    }
};

uint8_t DarkenedByte(const uint8_t* in, size_t i, int32_t pixelSize) {
    return pixelSize == 4 && i % 4 == 3 ? in[i] : RollDarken(in[i]);
}

TEST(RowOps, CopiesWriteExactlyTheirRun) {
    std::mt19937 rng(1);
    Row row;
    for (size_t align = 0; align < 16; ++align) {
        for (size_t bytes = 0; bytes <= kMaxBytes; ++bytes) {
            for (int form = 0; form < 3; ++form) {
                row.Reset(rng);
                uint8_t* out = row.At(align);
                const uint8_t* in = row.Source(align);
                if (form == 0) RowCopy(out, in, bytes);
                if (form == 1) CopyAligned<kFetchBoth>(out, in, bytes, kAhead);
                if (form == 2) CopyAligned<kFetchOutput>(out, in, bytes, 0);
                ASSERT_EQ(0, memcmp(out, in, bytes)) << "align " << align << ", " << bytes << " bytes";
                ASSERT_TRUE(row.OnlyRunWritten(out, bytes)) << "align " << align << ", " << bytes << " bytes";
            }
        }
    }
}

TEST(RowOps, FillRepeatsThePixel) {
    std::mt19937 rng(2);
    Row row;
    for (int32_t pixelSize : {3, 4}) {
        for (size_t align = 0; align < 16; ++align) {
            for (size_t count = 0; count * static_cast<size_t>(pixelSize) <= kMaxBytes; ++count) {
                row.Reset(rng);
                const uint8_t px[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                       static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
                uint8_t* out = row.At(align);
                RowFill(out, px, count, pixelSize);
                const size_t bytes = count * static_cast<size_t>(pixelSize);
                for (size_t i = 0; i < bytes; ++i)
                    ASSERT_EQ(px[i % static_cast<size_t>(pixelSize)], out[i])
                        << pixelSize << "-byte pixels, align " << align << ", " << count << " pixels, byte " << i;
                ASSERT_TRUE(row.OnlyRunWritten(out, bytes)) << pixelSize << "-byte pixels, align " << align;
            }
        }
    }
}

TEST(RowOps, DarkenSubtractsFourAndKeepsAlpha) {
    std::mt19937 rng(3);
    Row row;
    for (int32_t pixelSize : {3, 4}) {
        for (size_t align = 0; align < 16; ++align) {
            for (size_t count = 0; count * static_cast<size_t>(pixelSize) <= kMaxBytes; ++count) {
                row.Reset(rng);
                uint8_t* out = row.At(align);
                const uint8_t* in = row.Source(align);
                const size_t bytes = count * static_cast<size_t>(pixelSize);
                RowDarkenPixels(out, in, bytes, pixelSize);
                for (size_t i = 0; i < bytes; ++i)
                    ASSERT_EQ(DarkenedByte(in, i, pixelSize), out[i])
                        << pixelSize << "-byte pixels, align " << align << ", " << count << " pixels, byte " << i;
                ASSERT_TRUE(row.OnlyRunWritten(out, bytes)) << pixelSize << "-byte pixels, align " << align;
            }
        }
    }
}

// Back-face pixels gathered by byte shuffle: sources mostly ascending by a
// few pixels at a time (as the stretched back face reads them), sometimes in
// any order, in rows from 16 bytes up; each output pixel is its source
// darkened, the windows stay inside the source row, and nothing outside the
// run is written. The shuffle is the level in use's (the portable one at
// levels that gather by words).
TEST(RowOps, ShuffledGroupsDarkenTheirSources) {
    std::mt19937 rng(4);
    Row row;
    for (int32_t pixelSize : {3, 4}) {
        const size_t px = static_cast<size_t>(pixelSize);
        for (int i = 0; i < 3000; ++i) {
            const size_t rowPixels = (16 + px - 1) / px + rng() % (kMaxBytes / px - 6);
            const size_t rowBytes = rowPixels * px;
            const bool anyOrder = i % 10 == 0;
            std::vector<uint32_t> sources;
            size_t at = rng() % rowPixels;
            const size_t count = 1 + rng() % 60;
            for (size_t k = 0; k < count && at < rowPixels; ++k) {
                sources.push_back(static_cast<uint32_t>(px * at));
                at = anyOrder ? rng() % rowPixels : at + rng() % 8;
            }
            std::vector<ShuffleGroup> groups(sources.size());
            const int32_t made = ShuffleGroupsFor(sources.data(), static_cast<int32_t>(sources.size()), px, rowBytes,
                                                  groups.data());
            ASSERT_GE(made, 1);
            ASSERT_LE(static_cast<size_t>(made), sources.size());
            size_t bytes = 0;
            for (int32_t g = 0; g < made; ++g) {
                ASSERT_LE(groups[g].inByte + 16, rowBytes) << "group " << g << " reads past the row";
                ASSERT_GT(groups[g].bytes, 0u);
                ASSERT_EQ(groups[g].outByte, bytes) << "group " << g;
                bytes += groups[g].bytes;
            }
            ASSERT_EQ(bytes, px * sources.size());

            row.Reset(rng);
            const size_t align = rng() % 16;
            uint8_t* out = row.At(align);
            const uint8_t* in = row.Source(align);
            // Room for the whole stores past the run, or none.
            const size_t room = i % 2 ? bytes : bytes + rng() % 20;
            DarkenShuffled(out, in, groups.data(), made, room, pixelSize);
            for (size_t k = 0; k < sources.size(); ++k)
                for (size_t b = 0; b < px; ++b)
                    ASSERT_EQ(DarkenedByte(in, sources[k] + b, pixelSize), out[k * px + b])
                        << pixelSize << "-byte pixels, case " << i << ", pixel " << k << " byte " << b;
            ASSERT_TRUE(row.OnlyRunWritten(out, room)) << pixelSize << "-byte pixels, case " << i;
        }
    }
}

}  // namespace
