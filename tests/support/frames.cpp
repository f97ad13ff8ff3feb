/*
 * Builds the inputs of an apply call and predicts its output. The fixture fills frames, header and
 * record from one seeded generator, then SetFields lays the real pointers and values over the
 * junk. Expected runs the reference on a copy of the output, so it has to be taken before the
 * module writes there; whole buffers can then be compared, guards included.
 */
#include "frames.h"

#include <string.h>

// The stride must be set before the storage it sizes, which the members' declaration order
// ensures. A width of 5 gives (15 + 3) / 4 x 4 = 16 bytes a row.
GuardedFrame::GuardedFrame(int32_t w, int32_t h)
    : width(w), height(h), stride(ReferenceRowStride(w)), storage(2 * kGuardBytes + h * stride, 0) {}

void GuardedFrame::Randomise(std::mt19937& rng) {
    for (uint8_t& byte : storage) byte = static_cast<uint8_t>(rng());
}

ApplyFixture::ApplyFixture(int32_t frameWidth, int32_t frameHeight, uint32_t seed)
    : rng(seed), a(frameWidth, frameHeight), b(frameWidth, frameHeight), out(frameWidth, frameHeight),
      header(40), recordBytes(kEffFrameSize + 1) {
    a.Randomise(rng);
    b.Randomise(rng);
    out.Randomise(rng);
    for (uint8_t& byte : header) byte = static_cast<uint8_t>(rng());
    for (uint8_t& byte : recordBytes) byte = static_cast<uint8_t>(rng());
    fields.frameWidth = frameWidth;
    fields.regionWidth = frameWidth;
    fields.regionHeight = frameHeight;
    fields.progress = 0.5f;
    fields.direction = 1;
    SetFields(fields);
}

namespace {
// The extra 1 skips the byte that puts the record off alignment, hence memcpy rather than a typed
// store.
void Put(std::vector<uint8_t>& bytes, size_t offset, const void* value, size_t size) {
    memcpy(bytes.data() + 1 + offset, value, size);
}
}  // namespace

// The record keeps raw addresses into this fixture's own vectors, so a copied fixture would still
// point at the original's frames.
void ApplyFixture::SetFields(const ApplyFields& f) {
    fields = f;
    memcpy(header.data() + kFrameHeaderWidth, &f.frameWidth, 4);
    void* outPtr = out.pixels();
    const void* headerPtr = header.data();
    const void* aPtr = a.pixels();
    const void* bPtr = b.pixels();
    Put(recordBytes, kEffFrameOutputPixels, &outPtr, sizeof outPtr);
    Put(recordBytes, kEffFrameHeader, &headerPtr, sizeof headerPtr);
    Put(recordBytes, kEffFrameSourceAPixels, &aPtr, sizeof aPtr);
    Put(recordBytes, kEffFrameSourceBPixels, &bPtr, sizeof bPtr);
    Put(recordBytes, kEffFrameDirection, &f.direction, 4);
    Put(recordBytes, kEffFrameOptions, &f.options, 4);
    Put(recordBytes, kEffFrameRollColour, &f.rollColour, 4);
    Put(recordBytes, kEffFrameProgress, &f.progress, 4);
    Put(recordBytes, kEffFrameRegionX, &f.regionX, 4);
    Put(recordBytes, kEffFrameRegionY, &f.regionY, 4);
    Put(recordBytes, kEffFrameRegionWidth, &f.regionWidth, 4);
    Put(recordBytes, kEffFrameRegionHeight, &f.regionHeight, 4);
}

std::vector<uint8_t> ApplyFixture::Expected() const {
    std::vector<uint8_t> expected = out.storage;
    ReferenceApply(fields, a.pixels(), b.pixels(), expected.data() + kGuardBytes);
    return expected;
}

uint32_t BitsOf(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float FloatOf(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
