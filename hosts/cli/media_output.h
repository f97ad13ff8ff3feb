// Writes frames as a video (with sound, where the container takes it), an
// animated GIF or PNG, or a picture sequence, as its plan says. Files are
// written under temporary names beside the target and put in place with the
// job's other outputs once all are finished (see OutputFile); an output that is not finished (an error, a
// signal) leaves nothing behind.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apng_frames.h"
#include "chunked_sound.h"
#include "errors.h"
#include "ffmpeg_util.h"
#include "frame_fitter.h"
#include "gif_frames.h"
#include "output_file.h"
#include "output_plan.h"
#include "picture.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

// The format frames are brought to before the encoder: the encoder's own,
// or 24-bit BGR (the module's) for outputs that store RGB.
AVPixelFormat WorkingFormatFor(AVPixelFormat encoderFormat);

// Sound given to WriteAudio: planar float at this rate and channel count.
struct SoundFormat {
    int sampleRate = 48000;
    int channels = 2;
};

class MediaOutput {
public:
    // Frames given to WriteVideo have `video`'s size and pixel format (the
    // working format). Throws UserError when the target exists and
    // `overwrite` is false, or when it cannot be written.
    MediaOutput(const PlannedOutput& plan, const FrameFormat& video, AVRational frameRate,
                const std::optional<SoundFormat>& sound, bool overwrite);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    const std::string& path() const { return plan_.path; }
    bool hasSound() const { return soundEncoder_ != nullptr; }

    void WriteVideo(const AVFrame* frame);
    // A packet copied from a clip, its times in frames (see StreamSplice),
    // in the place of a frame.
    void WriteCopiedVideo(AVPacket* packet);
    // Flushes the video encoder: the frames after come as copied packets.
    void FinishVideo();
    // After FinishVideo: opens the video encoder again, set up as before,
    // for more frames to encode (its first an IDR), which go on from the
    // copied packets before them.
    void RestartVideo();
    // Sound given from now on is encoded in chunks, `threads` at once (see
    // ChunkedSoundEncoder), where the sound encoder takes planar float.
    void EncodeSoundInChunks(int threads);
    // Sound in the SoundFormat, any number of samples a call. May be called
    // on another thread than WriteVideo (one each): the two meet only in
    // the muxer, which takes one packet at a time.
    void WriteAudio(const AVFrame* frame);
    // Flushes and closes. The files are then put in place, with the job's
    // other outputs, by PutInPlace(Staged()) and Placed().
    void Close();
    // Close(), then puts this output's files in place alone. Returns them.
    std::vector<std::string> Finish();
    std::vector<StagedFile> Staged() const;
    void Placed();
    // The files (or the stream) written, by the names the user gave.
    std::vector<std::string> Written() const;

private:
    void OpenVideoEncoder();
    void OpenVideoCodec();  // the encoder alone, set up and opened
    void OpenSoundEncoder(const SoundFormat& sound);
    void Send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void WritePacket(AVPacket* packet, AVRational timeBase, AVStream* stream);
    void WriteSequenceFrame(const AVFrame* frame);
    void WriteSequencePackets();
    void EncodeSoundFrames(bool flush);

    void OpenMuxer();

    PlannedOutput plan_;
    std::string name_;  // for messages
    FrameFormat video_;
    AVRational frameRate_;
    bool overwrite_;
    int frames_ = 0;
    bool videoFinished_ = false;
    int64_t soundSamples_ = 0;

    // Declared first: removed last, after the muxer is gone.
    std::unique_ptr<OutputFile> file_;    // the file or stream being written
    std::unique_ptr<TempFolder> folder_;  // a sequence's frames until put in place
    OutputFormatPtr muxer_;
    AVStream* stream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    CodecContextPtr encoder_;
    CodecContextPtr soundEncoder_;
    FramePtr frame_;
    PacketPtr packet_;
    PacketPtr soundPacket_;
    std::mutex muxerMutex_;  // the muxer, when video and sound are written from two threads
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr_{nullptr, [](SwrContext* s) { swr_free(&s); }};
    std::unique_ptr<AVAudioFifo, void (*)(AVAudioFifo*)> fifo_{nullptr, av_audio_fifo_free};
    std::unique_ptr<GifFrames> gif_;  // a GIF's frames, until its palette is made
    std::vector<std::string> sequenceFiles_;
    std::unique_ptr<ApngEncoder> apng_;
    std::unique_ptr<ChunkedSoundEncoder> chunkedSound_;  // an animated PNG's frames, compressed several at once
};

// One picture as a PNG file under a temporary name beside `path`, closed,
// to be put in place.
std::unique_ptr<OutputFile> StagePng(const std::string& path, const Picture& picture);

// Writes one picture as a PNG file (through a temporary name).
void WritePng(const std::string& path, const Picture& picture, bool overwrite);
