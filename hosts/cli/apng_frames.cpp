/*
 * Compresses RGB24 frames into the packets of an animated PNG. ApngEncoder gathers frames until a
 * batch is full, finds the box that changed in each, and compresses the boxes at once as separate
 * PNG files. The results then go one by one, in frame order, through ApngFrames::Repack, which
 * renames and numbers their chunks. That last step must stay sequential, because the chunk numbers
 * and the special first frame depend on what went before. Flush has to follow the last Add, or a
 * part-filled batch is never written.
 */
#include "apng_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/cpu.h>
#include <libavutil/crc.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <string.h>

#include <algorithm>
#include <vector>

#include "errors.h"

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Appends one chunk: length, tag, data, CRC of tag and data.
void PutChunk(std::vector<uint8_t>& out, const char* tag, const uint8_t* data, size_t size,
              const uint8_t* prefix = nullptr, size_t prefixSize = 0) {
    const size_t at = out.size();
    // The 8 bytes are the length and tag, the 4 the CRC. The length field counts the prefix but
    // not these: 100 bytes of data behind a 4-byte prefix give a length of 104 and a chunk of 116
    // bytes.
    out.resize(at + 8 + prefixSize + size + 4);
    uint8_t* p = out.data() + at;
    AV_WB32(p, static_cast<uint32_t>(prefixSize + size));
    memcpy(p + 4, tag, 4);
    if (prefixSize) memcpy(p + 8, prefix, prefixSize);
    if (size) memcpy(p + 8 + prefixSize, data, size);
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    // PNG's CRC starts from all ones and is inverted at the end. It covers the tag, prefix and
    // data, but not the length.
    const uint32_t crc = av_crc(table, ~0u, p + 4, 4 + prefixSize + size);
    AV_WB32(p + 8 + prefixSize + size, ~crc);
}

}  // namespace

int ApngFrames::Repack(AVPacket* packet, int x, int y) {
    const uint8_t* data = packet->data;
    const size_t size = static_cast<size_t>(packet->size);
    if (size < 8 || memcmp(data, kSignature, 8) != 0) return AVERROR_INVALIDDATA;

    std::vector<uint8_t> header, frame;
    int width = 0, height = 0;
    bool pictureData = false;
    for (size_t at = 8; at < size;) {
        // A chunk takes at least 12 bytes: length, tag and CRC. Testing this first keeps the
        // subtraction below from wrapping, and comparing the length with what is left avoids a sum
        // that could overflow.
        if (size - at < 12) return AVERROR_INVALIDDATA;
        const uint32_t length = AV_RB32(data + at);
        if (length > size - at - 12) return AVERROR_INVALIDDATA;
        const uint8_t* tag = data + at + 4;
        const uint8_t* body = data + at + 8;
        // The size is that of this packet's own picture, which may be only a part of the
        // animation's frame. It is needed before the first IDAT, where the control chunk is
        // written.
        if (memcmp(tag, "IHDR", 4) == 0 && length >= 8) {
            width = static_cast<int>(AV_RB32(body));
            height = static_cast<int>(AV_RB32(body + 4));
        }
        if (memcmp(tag, "IDAT", 4) == 0) {
            if (!pictureData) {
                // The frame's control chunk: the whole picture at 0,0, its
                // delay (0/0) left for the muxer to fill in from the times.
                uint8_t control[26] = {};
                // The bytes left at zero also set dispose to "none" and blend to "source", so the
                // picture replaces the pixels under it and stays for the next frame.
                AV_WB32(control, sequence_++);
                AV_WB32(control + 4, static_cast<uint32_t>(width));
                AV_WB32(control + 8, static_cast<uint32_t>(height));
                AV_WB32(control + 12, static_cast<uint32_t>(x));
                AV_WB32(control + 16, static_cast<uint32_t>(y));
                PutChunk(frame, "fcTL", control, sizeof control);
                pictureData = true;
            }
            // The first frame's data keeps the IDAT name and takes no number. If each frame has
            // one data chunk, the first uses number 0 for its fcTL, the second 1 for its fcTL and
            // 2 for its fdAT, the third 3 and 4.
            if (frames_ == 0) {
                PutChunk(frame, "IDAT", body, length);
            } else {
                uint8_t number[4];
                AV_WB32(number, sequence_++);
                PutChunk(frame, "fdAT", body, length, number, sizeof number);
            }
        } else if (!pictureData && memcmp(tag, "IEND", 4) != 0) {
            // Chunks ahead of the picture data are copied whole, with their CRC. Those after it
            // are dropped, as is IEND, which would end the file after one frame.
            header.insert(header.end(), data + at, data + at + 12 + length);
        }
        at += 12 + length;
    }
    // A width or height above the int range turns negative in the cast and is refused here too.
    if (!pictureData || width <= 0 || height <= 0) return AVERROR_INVALIDDATA;

    AVPacket* repacked = av_packet_alloc();
    if (!repacked) return AVERROR(ENOMEM);
    int rc = av_new_packet(repacked, static_cast<int>(frame.size()));
    if (rc >= 0) {
        memcpy(repacked->data, frame.data(), frame.size());
        rc = av_packet_copy_props(repacked, packet);
    }
    if (rc >= 0 && frames_ == 0) {
        uint8_t* extradata = av_packet_new_side_data(repacked, AV_PKT_DATA_NEW_EXTRADATA, header.size());
        if (!extradata) rc = AVERROR(ENOMEM);
        else memcpy(extradata, header.data(), header.size());
    }
    // The caller's packet is replaced only once everything has succeeded; on an error it still
    // holds the PNG file it came with.
    if (rc >= 0) {
        av_packet_unref(packet);
        av_packet_move_ref(packet, repacked);
        ++frames_;
    }
    av_packet_free(&repacked);
    return rc;
}

namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The smallest box holding every pixel where `now` differs from `before`
// (RGB24 frames of one size); 1x1 at the corner when none does.
Box Changed(const AVFrame* before, const AVFrame* now) {
    const int w = now->width, h = now->height;
    int top = h, bottom = -1, left = w, right = -1;
    for (int row = 0; row < h; ++row) {
        const uint8_t* a = before->data[0] + static_cast<ptrdiff_t>(row) * before->linesize[0];
        const uint8_t* b = now->data[0] + static_cast<ptrdiff_t>(row) * now->linesize[0];
        // Equal rows are passed over with one comparison. In a row that differs, the two scans
        // below need no bounds, since each must meet a differing pixel.
        if (memcmp(a, b, 3 * static_cast<size_t>(w)) == 0) continue;
        top = std::min(top, row);
        bottom = row;
        int first = 0, last = w - 1;
        while (memcmp(a + 3 * first, b + 3 * first, 3) == 0) ++first;
        while (memcmp(a + 3 * last, b + 3 * last, 3) == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    // A frame of an animated PNG cannot be empty, so an unchanged picture rewrites one pixel with
    // its own value. Otherwise the edges are inclusive: changes in columns 10 to 19 of rows 5 and
    // 6 give x 10, y 5, width 10, height 2.
    if (bottom < 0) return Box{0, 0, 1, 1};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

ApngEncoder::ApngEncoder(std::string name, int threads, int64_t frameBytes)
    : name_(std::move(name)), pool_(threads > 0 ? threads : std::max(1, av_cpu_count())) {
    // The pending frames share 1 GiB, as the roll's frames in flight do.
    const int64_t fit = (int64_t(1) << 30) / std::max<int64_t>(1, frameBytes);
    // At least one frame is taken however large it is. With 8 threads and frames of 200 MiB, 5 fit
    // in the 1 GiB, so the batch is 5.
    batch_ = static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(threads > 0 ? threads : av_cpu_count(), fit)));
}

void ApngEncoder::Add(const AVFrame* frame, const std::function<void(AVPacket*)>& write) {
    // The clone shares the pixels of a reference-counted frame, so the caller must not write to
    // them after Add: they are read when the batch is encoded, and the last frame again for the
    // next batch.
    FramePtr kept(av_frame_clone(frame));
    if (!kept) throw UserError(name_ + ": out of memory");
    pending_.push_back(std::move(kept));
    if (pending_.size() >= batch_) EncodeBatch(write);
}

void ApngEncoder::Flush(const std::function<void(AVPacket*)>& write) {
    if (!pending_.empty()) EncodeBatch(write);
}

void ApngEncoder::EncodeBatch(const std::function<void(AVPacket*)>& write) {
    const size_t count = pending_.size();
    std::vector<Box> boxes(count);
    for (size_t i = 0; i < count; ++i) {
        // Each frame is compared with the one just before it, which for the first of a batch is
        // the last of the batch before. The very first frame has none and is taken whole, as the
        // animation's first frame must cover it.
        const AVFrame* before = i > 0 ? pending_[i - 1].get() : last_.get();
        boxes[i] = before ? Changed(before, pending_[i].get())
                          : Box{0, 0, pending_[i]->width, pending_[i]->height};
    }
    std::vector<PacketPtr> packets(count);
    // Each job has its own encoder and writes only its own slot of packets, so the jobs need no
    // lock. One thread per encoder is enough, as the frames themselves are spread over the pool.
    pool_.Run(static_cast<int>(count), [&](int i) {
        const Box& box = boxes[i];
        const AVFrame* whole = pending_[i].get();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        CodecContextPtr c(avcodec_alloc_context3(codec));
        FramePtr part(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        if (!c || !part || !packet) throw UserError(name_ + ": out of memory");
        c->width = box.width;
        c->height = box.height;
        c->pix_fmt = AV_PIX_FMT_RGB24;
        c->time_base = AVRational{1, 25};
        c->thread_count = 1;
        av_opt_set(c->priv_data, "pred", "mixed", 0);
        if (avcodec_open2(c.get(), codec, nullptr) < 0) throw UserError(name_ + ": cannot open the PNG encoder");
        // The box of the frame, in place: its rows where they are.
        if (av_frame_ref(part.get(), whole) < 0) throw UserError(name_ + ": out of memory");
        // Only this reference's pointer moves; the pending frame keeps its own. The linesize stays
        // that of the whole picture, so rows still step correctly: with a linesize of 5760, x 10
        // and y 5 start 28830 bytes in.
        part->data[0] += static_cast<ptrdiff_t>(box.y) * whole->linesize[0] + 3 * box.x;
        part->width = box.width;
        part->height = box.height;
        int rc = avcodec_send_frame(c.get(), part.get());
        if (rc >= 0) rc = avcodec_receive_packet(c.get(), packet.get());
        if (rc < 0) throw UserError(name_ + ": cannot encode: " + AvErrorText(rc));
        packets[i] = std::move(packet);
    });
    for (size_t i = 0; i < count; ++i) {
        AVPacket* p = packets[i].get();
        const int rc = frames_.Repack(p, boxes[i].x, boxes[i].y);
        if (rc < 0) throw UserError(name_ + ": cannot make an animation frame: " + AvErrorText(rc));
        // Times are set here because the encoders ran apart and know nothing of the order. next_
        // runs on across batches, one per frame.
        p->pts = p->dts = next_++;
        p->duration = 1;
        write(p);
    }
    // The last frame is kept before the list is cleared, for comparison with the next batch. This
    // needs a non-empty list, which both callers ensure.
    last_ = std::move(pending_.back());
    pending_.clear();
}
