// The pictures of one input, decoded by FFmpeg as they are stored: a still
// picture, or a clip read forward frame by frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "colour_space.h"
#include "decoder_damage.h"
#include "deinterlacer.h"
#include "errors.h"
#include "ffmpeg_util.h"
#include "hdr_metadata.h"
#include "input_file.h"
#include "picture_shape.h"

class VideoDecoder {
public:
    // Opens `path` and decodes its first frame. Throws UserError naming the
    // file when it cannot be read, holds no video, or decodes to nothing.
    // Decoding then goes on ahead on a thread of its own, for a clip.
    VideoDecoder(const std::string& path, const InputRules& rules);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const std::string& path() const { return path_; }
    bool still() const { return still_; }  // a picture: one frame only (not a song's cover)
    const PictureShape& shape() const { return shape_; }
    const ColourSpace& colour() const { return colour_; }  // gaps filled as players fill them
    AVRational frameRate() const { return frameRate_; }
    // An animated picture (GIF, APNG, WebP): frames held for their own
    // times, often far apart.
    bool animatedPicture() const { return animated_; }
    const HdrMetadata& hdrMetadata() const { return hdr_; }
    double duration() const { return duration_; }  // the length the file states; 0 for a picture
    double startSeconds() const { return startTime_; }  // the first picture's time stamp in the file

    // The frame showing at `seconds` from the first frame. Times must not
    // decrease from call to call. A clip holds its last frame for a moment
    // past its end; a clip whose pictures stop well before its stated length
    // is an error naming the file and where it stopped.
    const AVFrame* FrameAt(double seconds);
    // Counts the frames FrameAt has moved through: the same number, the
    // same frame.
    int64_t frameNumber() const { return frameNumber_; }

private:
    // Decoding runs ahead on a thread of its own (for a clip), a few frames
    // at most, while the program fits and encodes the frames before.
    void StartReader();
    void Read();
    bool TakeNext(FramePtr& into);  // the reader's next frame; false at the end
    bool DecodeNext(AVFrame* into);  // the next frame shown: decoded, deinterlaced
    bool DecodeRaw(AVFrame* into);   // the next frame the decoder gives
    double SecondsOf(const AVFrame* frame) const;
    void NoteDamage(const AVFrame* frame);
    // A packet that would not decode, sent at `at` seconds (below 0: the
    // oldest one in flight).
    void NoteDamagedPacket(double at);
    void NoteThreadsDamage();            // what frame threads logged as damage
    // Pictures above rollfx's bound are refused before they are decoded:
    // by their stated size, or when the decoder asks for their memory.
    static int GetBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    void ThrowIfRefused() const;
    [[noreturn]] void RefuseSize(int64_t width, int64_t height) const;

    std::string path_;
    InputFile format_;
    DecoderDamage damage_{this};  // what the decoder's threads report; outlives the decoder
    CodecContextPtr decoder_;
    PacketPtr packet_;
    int stream_ = -1;
    bool still_ = false;
    bool animated_ = false;
    std::unique_ptr<Deinterlacer> deinterlacer_;  // made at the first interlaced frame
    bool deinterlaceEnded_ = false;
    int threads_ = 0;  // of the filters: --jobs, 0 for one per core
    bool cover_ = false;  // a song's cover art, shown for the song's length
    bool drained_ = false;
    bool flushing_ = false;
    PictureShape shape_;
    ColourSpace colour_;
    HdrMetadata hdr_;
    AVRational frameRate_{25, 1};
    double duration_ = 0;
    double startTime_ = 0;
    FramePtr current_, next_;
    bool haveNext_ = false;
    int64_t frameNumber_ = 0;
    // Touched only by whoever decodes (the constructor, then the reader).
    int damageReports_ = 0;
    // A picture GetBuffer would not take (set on the decoder's threads;
    // the width last).
    std::atomic<int> refusedWidth_{0}, refusedHeight_{0};
    bool frameThreads_ = false;  // the decoder runs frame threads
    std::deque<double> inFlight_;  // times of the packets sent and not yet decoded
    int64_t lastDamaged_ = AV_NOPTS_VALUE;  // the last packet frame threads reported
    int decodedFrames_ = 0;
    double lastDecoded_ = 0;  // seconds of the last frame decoded

    static constexpr size_t kAhead = 2;  // frames decoded ahead at most
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FramePtr> ready_;
    bool ended_ = false, quit_ = false;
    std::exception_ptr error_;
};
