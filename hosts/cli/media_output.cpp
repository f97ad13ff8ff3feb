/*
 * Turns finished frames, copied packets and sound into a muxed file or stream, or into numbered
 * pictures, and also writes single PNG files. The constructor opens the muxer, then the encoders,
 * then writes the header, and each step relies on the one before. Frames go through WriteVideo to
 * the GIF collector, the APNG compressor, the sequence writer or Send, and the muxed kinds meet
 * again in WritePacket, where a mutex lets video and sound come from two threads. Close drains
 * every stage in that order. Finish, or the caller with Staged and Placed, then gives the files
 * their final names.
 */
#include "media_output.h"

#include "errors.h"
#include "stream_splice.h"
#include "gif_frames.h"
#include "process_limits.h"
#include "transfer_conversion.h"
#include "worker_pool.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "stop_signals.h"

namespace fs = std::filesystem;

namespace {

// An encoder's error. An encoder that cannot allocate says "Generic error"
// at best: the memory limit, where there is one, is named beside it.
std::string EncoderErrorText(int rc) {
    return AvErrorText(rc) + (rc == AVERROR_EXTERNAL || rc == AVERROR(ENOMEM) ? MemoryLimitText() : "");
}

}  // namespace

AVPixelFormat WorkingFormatFor(AVPixelFormat encoderFormat) {
    // PNG's RGB24 is fitted as it is: frames outside the roll then go to
    // the encoder without a copy, and only the roll's frames are shuffled
    // to the module's BGR and back. GIF's palette filters take BGR24.
    if (encoderFormat == AV_PIX_FMT_PAL8) return AV_PIX_FMT_BGR24;
    return encoderFormat;
}

// The destination is checked before a temporary file is made. The muxer comes before the encoders
// because its flags decide how they are set up, and the header comes last because it describes
// streams that must all exist by then. A sequence has no muxer, so it gets neither streams nor a
// header.
MediaOutput::MediaOutput(const PlannedOutput& plan, const FrameFormat& video, AVRational frameRate,
                         const std::optional<SoundFormat>& sound, bool overwrite)
    : plan_(plan), name_(plan.name()), video_(video), frameRate_(frameRate), overwrite_(overwrite),
      frame_(av_frame_alloc()), packet_(av_packet_alloc()), soundPacket_(av_packet_alloc()) {
    if (!frame_ || !packet_ || !soundPacket_) Fail(name_, "out of memory");
    CheckDestination(plan_, overwrite);
    // With the destination Nowhere both file_ and folder_ stay null, and the later steps test for
    // that.
    if (plan_.kind() == OutputKind::Sequence)
        folder_ = std::make_unique<TempFolder>(plan_.path);
    else if (plan_.destination != Destination::Nowhere)
        file_ = std::make_unique<OutputFile>(plan_.path, plan_.destination == Destination::Stream, name_);
    if (plan_.kind() != OutputKind::Sequence) OpenMuxer();
    OpenVideoEncoder();
    if (sound && plan_.takesSound()) OpenSoundEncoder(*sound);
    if (plan_.kind() == OutputKind::Gif) {
        const fs::path p(plan_.path);
        // The folder of the target file, or "." for a bare name: "out/a.gif" gives "out" and
        // "a.gif" gives ".". For a stream or no destination it is empty.
        const std::string folder =
            plan_.destination == Destination::File ? (p.has_parent_path() ? p.parent_path().string() : ".") : "";
        gif_ = std::make_unique<GifFrames>(name_, video_.width, video_.height, encoder_->time_base, plan_.threads,
                                           folder);
    }
    if (muxer_) {
        AVDictionary* options = nullptr;
        av_dict_parse_string(&options, plan_.format->options, "=", ":", 0);
        // Parsed second into the same dictionary, so a key named in both option strings takes the
        // stream's value when the output cannot seek.
        if (file_ && !file_->seekable()) av_dict_parse_string(&options, plan_.format->streamOptions, "=", ":", 0);
        const int rc = avformat_write_header(muxer_.get(), &options);
        // FFmpeg leaves the options it did not recognise in the dictionary, so it is freed whether
        // or not the header was written, and before Fail can throw.
        av_dict_free(&options);
        if (rc < 0) Fail(name_, "cannot write: " + AvErrorText(rc));
    }
}

MediaOutput::~MediaOutput() = default;  // an unfinished output's temporary file goes with file_

void MediaOutput::OpenMuxer() {
    AVFormatContext* muxer = nullptr;
    const int rc = avformat_alloc_output_context2(&muxer, nullptr, plan_.format->muxer, nullptr);
    if (rc < 0 || !muxer) Fail(name_, std::string("cannot set up the ") + plan_.format->muxer + " writer");
    muxer_.reset(muxer);
    // FFmpeg writes into the descriptor opened here, never by a name.
    if (file_) {
        // The I/O context belongs to file_. The custom I/O flag tells FFmpeg not to close it, and
        // file_ must outlive the muxer.
        muxer_->pb = file_->io();
        muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
}

// Builds encoder_ from the plan alone, without touching the stream, so that RestartVideo can call
// it again in the middle of the output. Size, threads, format, colour and flags must all be set
// before avcodec_open2, which reads them once.
void MediaOutput::OpenVideoCodec() {
    const VideoEncoder& e = *plan_.encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(e.encoder);
    if (!codec) Fail(name_, std::string("this FFmpeg has no ") + e.encoder + " encoder");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) Fail(name_, "out of memory");
    AVCodecContext* c = encoder_.get();
    c->width = video_.width;
    c->height = video_.height;
    // One tick is one frame, so a frame's number serves as its timestamp: at 25 frames a second
    // the time base is 1/25 and frame 50 shows at 2 s.
    c->time_base = av_inv_q(frameRate_);
    c->framerate = frameRate_;
    c->sample_aspect_ratio = video_.sar;
    // Threads: the encoder's own count unless bounded.
    // (An animated PNG's encoder only describes the stream: its frames are
    // compressed by ApngEncoder.)
    const bool describesOnly = plan_.kind() == OutputKind::AnimatedPng;
    c->thread_count = e.threads == EncoderThreads::None || describesOnly ? 1 : plan_.threads;
    if (e.threads == EncoderThreads::Frames && !describesOnly) c->thread_type = FF_THREAD_FRAME;
    // Every output is fitted in its encoder's own format, but for GIF's
    // palette, which its filters make.
    c->pix_fmt = plan_.kind() == OutputKind::Gif ? AV_PIX_FMT_PAL8 : video_.format;
    const bool hdr = e.hdrMetadata && IsHdrTransfer(video_.colour.transfer);
    if (e.setUp) e.setUp(c, EncoderOptions{plan_.crf, plan_.preset, plan_.threads, hdr ? X265HdrParams(plan_.hdr) : ""});
    if (plan_.splice) plan_.splice->SetUpEncoder(c);
    if (e.colour != ColourTags::Untagged) SetColourFields(c, ColourForFormat(video_.format, video_.colour));
    // Some containers keep the codec's parameter sets in the header. The flag makes the encoder
    // put them in extradata, which OpenVideoEncoder copies to the stream and RestartVideo
    // compares.
    if (muxer_ && (muxer_->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    // An encoder that cannot start its threads says only "Generic error".
    if (rc < 0 && c->thread_count != 1 && (rc == AVERROR(EAGAIN) || !CanStartThread()))
        Fail(name_, std::string("cannot open the ") + e.encoder + " encoder: " +
                        ThreadStartError(std::make_error_code(std::errc::resource_unavailable_try_again)).what());
    if (rc < 0) Fail(name_, std::string("cannot open the ") + e.encoder + " encoder: " + EncoderErrorText(rc));
}

void MediaOutput::OpenVideoEncoder() {
    OpenVideoCodec();
    AVCodecContext* c = encoder_.get();
    if (muxer_) {
        stream_ = avformat_new_stream(muxer_.get(), nullptr);
        if (!stream_) Fail(name_, "out of memory");
        // Copied after the encoder is opened, since only then is its extradata filled in. Changes
        // to the stream's own parameters, such as the codec id below, must follow this call or it
        // would overwrite them.
        avcodec_parameters_from_context(stream_->codecpar, c);
        // HEVC in MP4 and MOV as `hvc1` (parameter sets in the sample
        // description only), which QuickTime and iOS play; FFmpeg's default
        // `hev1` they do not.
        const uint32_t hvc1 = MKTAG('h', 'v', 'c', '1');
        if (c->codec_id == AV_CODEC_ID_HEVC && avformat_query_codec(muxer_->oformat, AV_CODEC_ID_HEVC, hvc1) == 1)
            stream_->codecpar->codec_tag = hvc1;
        if (plan_.splice) plan_.splice->SetUpStream(stream_, muxer_->oformat);
        if (plan_.kind() == OutputKind::AnimatedPng) {
            // PNG pictures of what changed, made the animation's frames.
            stream_->codecpar->codec_id = AV_CODEC_ID_APNG;
            // The size passed is that of one frame packed without row padding: 1920 x 1080 in
            // RGB24 is 6,220,800 bytes.
            apng_ = std::make_unique<ApngEncoder>(
                name_, plan_.threads, av_image_get_buffer_size(video_.format, video_.width, video_.height, 1));
        }
        // A wish only: the muxer may choose another time base when the header is written, so
        // WritePacket reads the stream's value for each packet.
        stream_->time_base = c->time_base;
        stream_->avg_frame_rate = frameRate_;
        stream_->sample_aspect_ratio = video_.sar;
        if (IsHdrTransfer(video_.colour.transfer)) AddHdrSideData(stream_, plan_.hdr);
    }
}

// Needs the muxer, and must run before the header is written because it adds a stream. Sound
// arrives as planar float; when the encoder takes another sample format, a converter is set up
// that changes the format alone.
void MediaOutput::OpenSoundEncoder(const SoundFormat& sound) {
    const AVCodec* codec = avcodec_find_encoder_by_name(plan_.format->soundEncoder);
    if (!codec) Fail(name_, std::string("this FFmpeg has no ") + plan_.format->soundEncoder + " encoder");
    soundEncoder_.reset(avcodec_alloc_context3(codec));
    if (!soundEncoder_) Fail(name_, "out of memory");
    AVCodecContext* c = soundEncoder_.get();
    c->sample_rate = sound.sampleRate;
    av_channel_layout_default(&c->ch_layout, sound.channels);
    // Starts from the encoder's first format and moves to planar float if the list has it: a list
    // of s16 and fltp ends at fltp, a list of s16 alone stays at s16. An encoder without a list is
    // given planar float.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP) c->sample_fmt = *f;
    c->bit_rate = sound.channels > 1 ? 192000 : 96000;
    // One tick is one sample, so soundSamples_ can be used directly as a timestamp.
    c->time_base = AVRational{1, sound.sampleRate};
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) Fail(name_, std::string("cannot open the ") + plan_.format->soundEncoder + " encoder: " + AvErrorText(rc));
    soundStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!soundStream_) Fail(name_, "out of memory");
    avcodec_parameters_from_context(soundStream_->codecpar, c);
    soundStream_->time_base = c->time_base;

    // Rate and channel layout are the same on both sides, so the converter gives as many samples
    // as it takes and holds none back between calls.
    if (c->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        SwrContext* swr = nullptr;
        rc = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_FLTP,
                                 c->sample_rate, 0, nullptr);
        swr_.reset(swr);
        if (rc >= 0) rc = swr_init(swr);
        if (rc < 0) Fail(name_, "cannot convert sound for the encoder: " + AvErrorText(rc));
    }
    // 4096 samples is a starting size: the FIFO grows when a write needs more room. It holds the
    // encoder's format, after any conversion.
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, sound.channels, 4096));
    if (!fifo_) Fail(name_, "out of memory");
}

// Takes a frame in the working format and leaves the caller's untouched: frame_ is a second
// reference to the same pixels, and only its own fields are changed below. After FinishVideo,
// RestartVideo must come before the next call, since a drained encoder accepts no more frames.
void MediaOutput::WriteVideo(const AVFrame* picture) {
    av_frame_unref(frame_.get());
    const int rc = av_frame_ref(frame_.get(), picture);
    if (rc < 0) Fail(name_, "out of memory");
    // The same bytes, perhaps under JPEG's name for the format (the GIF
    // filters take the working format itself).
    if (plan_.kind() != OutputKind::Gif) frame_->format = encoder_->pix_fmt;
    if (plan_.encoder->colour == ColourTags::Untagged) {
        // Pictures stay untagged, read as sRGB as every viewer reads them:
        // the PNG encoder would otherwise write the clip's gamma (gAMA).
        SetColourFields(frame_.get(), ColourSpace{AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
                                                  AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED});
    }
    // frames_ counts copied packets as well as encoded frames, so after 100 copied packets the
    // next frame encoded is number 100 and the two join without a gap.
    frame_->pts = frames_;
    // A decoded frame may still carry the type it had in its clip, which an encoder could take as
    // a request. Clearing it leaves the choice to the encoder.
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    frame_->sample_aspect_ratio = video_.sar;
    if (gif_) {
        gif_->Add(frame_.get());
    } else if (apng_) {
        apng_->Add(frame_.get(), [&](AVPacket* p) { WritePacket(p, encoder_->time_base, stream_); });
    } else if (plan_.kind() == OutputKind::Sequence) {
        WriteSequenceFrame(frame_.get());
    } else {
        Send(encoder_.get(), stream_, frame_.get());
    }
    ++frames_;
}

// The packet's times count frames from the start of the output, in the encoder's time base, as
// WriteVideo's do. Its data passes to the muxer, which leaves the packet blank.
void MediaOutput::WriteCopiedVideo(AVPacket* packet) {
    WritePacket(packet, encoder_->time_base, stream_);
    ++frames_;
}

// A null frame tells the encoder to give up what it still holds. The flag makes a second call
// harmless: Close calls this even when the video was already finished ahead of copied packets.
void MediaOutput::FinishVideo() {
    if (videoFinished_) return;
    Send(encoder_.get(), stream_, nullptr);
    videoFinished_ = true;
}

// Does nothing unless FinishVideo came first. frames_ is not reset, so timestamps go on from the
// last frame or packet written.
void MediaOutput::RestartVideo() {
    if (!videoFinished_) return;
    // The stream's sample description holds the first encoder's parameter
    // sets: the new one, set up alike, must make the same.
    const Bytes before(encoder_->extradata, encoder_->extradata + std::max(0, encoder_->extradata_size));
    encoder_.reset();
    OpenVideoCodec();
    if (Bytes(encoder_->extradata, encoder_->extradata + std::max(0, encoder_->extradata_size)) != before)
        Fail(name_, "the video encoder, opened again, made other parameter sets");
    videoFinished_ = false;
}

// Call before the first WriteAudio, as samples already in the FIFO are not handed over. Without a
// sound encoder, or with one that takes another format, nothing changes and WriteAudio goes on
// using the FIFO.
void MediaOutput::EncodeSoundInChunks(int threads) {
    if (soundEncoder_ && soundEncoder_->sample_fmt == AV_SAMPLE_FMT_FLTP)
        chunkedSound_ = std::make_unique<ChunkedSoundEncoder>(
            soundEncoder_.get(), threads, name_,
            [this](AVPacket* p) { WritePacket(p, soundEncoder_->time_base, soundStream_); });
}

// Sound comes in pieces of any length while the encoder wants frames of a fixed size, so samples
// are converted if needed, queued in the FIFO and taken out by EncodeSoundFrames.
void MediaOutput::WriteAudio(const AVFrame* sound) {
    if (!soundEncoder_) return;
    if (chunkedSound_) return chunkedSound_->Add(sound);
    const int count = sound->nb_samples;
    if (swr_) {
        uint8_t** converted = nullptr;
        int rc = av_samples_alloc_array_and_samples(&converted, nullptr, soundEncoder_->ch_layout.nb_channels, count,
                                                    soundEncoder_->sample_fmt, 0);
        if (rc < 0) Fail(name_, "out of memory");
        rc = swr_convert(swr_.get(), converted, count, const_cast<const uint8_t**>(sound->extended_data), count);
        // rc carries the number of samples converted into the write, then the write's own result,
        // so one test after the buffers are freed covers both steps.
        if (rc >= 0) rc = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted), rc);
        // Two allocations: the samples, which converted[0] points to, and then the array of
        // channel pointers itself.
        av_freep(&converted[0]);
        av_freep(&converted);
        if (rc < 0) Fail(name_, "cannot convert sound: " + AvErrorText(rc));
    } else if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(sound->extended_data), count) < count) {
        Fail(name_, "out of memory");
    }
    EncodeSoundFrames(false);
}

// Encodes whole frames and leaves the rest queued; with flush it empties the FIFO. With 2500
// samples queued and a frame size of 1024, two frames go out and 452 samples wait. On flush these
// make a frame of 452 if the encoder takes a short one, or else 1024 with 572 of silence behind
// them.
void MediaOutput::EncodeSoundFrames(bool flush) {
    AVCodecContext* c = soundEncoder_.get();
    // A frame size of zero means the encoder takes any length, and 1024 is used then.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    const bool shortLast = c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        FramePtr frame(av_frame_alloc());
        if (!frame) Fail(name_, "out of memory");
        frame->nb_samples = shortLast ? count : frameSize;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) Fail(name_, "out of memory");
        if (frame->nb_samples > count)
            av_samples_set_silence(frame->extended_data, count, frame->nb_samples - count, c->ch_layout.nb_channels,
                                   c->sample_fmt);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), count);
        frame->pts = soundSamples_;
        // Counts the samples sent, added silence included, so the next frame starts where this one
        // ends.
        soundSamples_ += frame->nb_samples;
        Send(c, soundStream_, frame.get());
    }
}

void MediaOutput::WriteSequenceFrame(const AVFrame* frame) {
    const int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0) Fail(name_, "cannot encode: " + EncoderErrorText(rc));
    WriteSequencePackets();
}

// Every packet the encoder has ready, one file each, in frame order (with
// frame threads a packet comes out some frames after its frame went in).
// Each file is made exclusively in the sequence's own temporary folder;
// errors name the file the user asked for.
void MediaOutput::WriteSequencePackets() {
    const fs::path dir = fs::path(plan_.path).parent_path();
    for (;;) {
        const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) Fail(name_, "cannot encode: " + EncoderErrorText(rc));
        const std::string name =
            SequenceFileName(fs::path(plan_.path).filename().string(), static_cast<int>(sequenceFiles_.size()));
        const std::string shown = (dir / name).string();
        const int fd = folder_->Create(name);
        if (fd < 0) throw UserError(shown + ": cannot write: " + strerror(errno));
        size_t done = 0;
        int error = 0;
        // write may take only part of the data: if 4096 of 10000 bytes go out, the next turn
        // offers the remaining 5904.
        while (done < static_cast<size_t>(packet_->size) && !error) {
            const ssize_t n = write(fd, packet_->data + done, packet_->size - done);
            // A call interrupted by a signal is tried again, unless it was a stop signal; then
            // EINTR is kept as the error and the output is given up.
            if (n < 0 && errno == EINTR && !StopSignal()) continue;
            if (n < 0) error = errno;
            else done += static_cast<size_t>(n);
        }
        // Some file systems report a failed write only on close, so its result counts too. An
        // earlier error is kept, being the first cause.
        if (close(fd) != 0 && !error) error = errno;
        if (error) throw UserError(shown + ": cannot write: " + strerror(error));
        av_packet_unref(packet_.get());
        sequenceFiles_.push_back(name);
    }
}

// Sends one frame, or null to drain, and writes every packet that is ready. Reading until EAGAIN
// or the end leaves the encoder with room for the next frame, so a send is not refused for want of
// reading. No packet at all is a normal result, as encoders hold frames back.
void MediaOutput::Send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) Fail(name_, "cannot encode: " + EncoderErrorText(rc));
    // Video and sound may run on two threads, so each has its own packet and only the muxer is
    // shared.
    AVPacket* packet = encoder == soundEncoder_.get() ? soundPacket_.get() : packet_.get();
    for (;;) {
        rc = avcodec_receive_packet(encoder, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) Fail(name_, "cannot encode: " + EncoderErrorText(rc));
        // The splice sees the packet while its times still count frames, before WritePacket
        // rescales them.
        if (plan_.splice && stream == stream_) plan_.splice->Encoded(packet);
        WritePacket(packet, encoder->time_base, stream);
    }
}

// Converts times from the encoder's units to the stream's: with 1/25 and 1/12800, frame 3 becomes
// 3 x 512 = 1536. Every packet for the muxer passes here, whichever thread made it.
void MediaOutput::WritePacket(AVPacket* packet, AVRational timeBase, AVStream* stream) {
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    packet->stream_index = stream->index;
    const std::lock_guard<std::mutex> lock(muxerMutex_);
    // The muxer takes over the packet's data and leaves the packet blank, so Send can fill it
    // again without an unref. It may hold packets back to put video and sound in time order.
    const int rc = av_interleaved_write_frame(muxer_.get(), packet);
    if (rc < 0) Fail(name_, "cannot write: " + AvErrorText(rc));
}

// Call once, when no other thread is still writing. The order matters: collected APNG and GIF
// frames must come out before the video encoder is drained, and both encoders must be empty before
// the trailer, which also writes the packets the muxer still holds.
void MediaOutput::Close() {
    if (plan_.kind() == OutputKind::Sequence) {
        const int rc = avcodec_send_frame(encoder_.get(), nullptr);
        if (rc < 0) Fail(name_, "cannot encode: " + EncoderErrorText(rc));
        WriteSequencePackets();
        return;
    }

    if (apng_) apng_->Flush([&](AVPacket* p) { WritePacket(p, encoder_->time_base, stream_); });
    // The GIF's frames reach the encoder only here, through Send, so FinishVideo must follow and
    // not precede this.
    if (gif_) gif_->Flush([&](const AVFrame* f) { Send(encoder_.get(), stream_, f); });
    FinishVideo();
    if (chunkedSound_) {
        chunkedSound_->Finish();
    } else if (soundEncoder_) {
        // The queued remainder is encoded first, then the encoder itself is drained, which ends
        // its stream.
        EncodeSoundFrames(true);
        Send(soundEncoder_.get(), soundStream_, nullptr);
    }
    const int rc = av_write_trailer(muxer_.get());
    if (rc < 0) Fail(name_, "cannot write: " + AvErrorText(rc));
    if (file_) file_->Close();
}

std::vector<std::string> MediaOutput::Finish() {
    Close();
    PutInPlace(Staged(), overwrite_);
    // The names are gathered before Placed, because a sequence's come from the folder's list of
    // staged files.
    std::vector<std::string> written = Written();
    Placed();
    return written;
}

// Pairs of temporary and final files for PutInPlace. The list is empty when the output has no
// destination.
std::vector<StagedFile> MediaOutput::Staged() const {
    if (folder_) return folder_->Staged(fs::path(plan_.path).parent_path().string());
    return file_ ? file_->Staged() : std::vector<StagedFile>();
}

std::vector<std::string> MediaOutput::Written() const {
    std::vector<std::string> names;
    if (folder_)
        for (const StagedFile& f : Staged()) names.push_back(f.shown);
    else if (file_)
        names.push_back(name_);
    return names;
}

void MediaOutput::Placed() {
    if (folder_) folder_->Placed();
    if (file_) file_->Placed();
}

// Encodes one picture with its own encoder, apart from MediaOutput. The file is closed but still
// under its temporary name, and the returned object owns it: the caller passes Staged to
// PutInPlace and then calls Placed.
std::unique_ptr<OutputFile> StagePng(const std::string& path, const Picture& picture) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) Fail(path, "out of memory");
    c->width = picture.width;
    c->height = picture.height;
    c->pix_fmt = AV_PIX_FMT_RGB24;
    // A video encoder needs a time base to open; for a single picture its value has no effect on
    // the pixels.
    c->time_base = AVRational{1, 25};
    if (avcodec_open2(c.get(), codec, nullptr) < 0) Fail(path, "cannot open the PNG encoder");
    FramePtr frame(av_frame_alloc());
    if (!frame) Fail(path, "out of memory");
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(frame.get(), 0) < 0) Fail(path, "out of memory");
    // Source and target have the same size, so this only reorders BGR to RGB. It also copies
    // between the picture's row length and the frame's, which may be padded differently.
    SwsPtr sws(sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGR24, picture.width, picture.height,
                              AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) Fail(path, "out of memory");
    const uint8_t* src[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
    sws_scale(sws.get(), src, srcStride, 0, picture.height, frame->data, frame->linesize);
    PacketPtr packet(av_packet_alloc());
    // PNG pictures do not depend on one another, so a single frame gives its packet at once and no
    // draining is needed.
    if (!packet || avcodec_send_frame(c.get(), frame.get()) < 0 || avcodec_receive_packet(c.get(), packet.get()) < 0)
        Fail(path, "cannot encode");

    auto file = std::make_unique<OutputFile>(path, false, path);
    file->Write(packet->data, static_cast<size_t>(packet->size));
    file->Close();
    return file;
}

void WritePng(const std::string& path, const Picture& picture, bool overwrite) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing. Checking here saves encoding a picture that would be refused; PutInPlace is given
    // the same overwrite choice.
    if (!overwrite && fs::exists(fs::symlink_status(path, ec)))
        throw UserError(path + ": already exists (use -y to overwrite)");
    const std::unique_ptr<OutputFile> file = StagePng(path, picture);
    PutInPlace(file->Staged(), overwrite);
    file->Placed();
}
