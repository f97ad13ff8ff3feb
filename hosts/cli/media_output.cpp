#include "media_output.h"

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

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}

std::string Extension(const std::string& path) { return Lower(fs::path(path).extension().string()); }

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw UserError(path + ": " + what); }

// Checks a sequence pattern: exactly one %d or %0Nd, and %% for a percent sign.
bool ValidPattern(const std::string& name, bool* hasNumber) {
    int numbers = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        size_t j = i + 1;
        if (j < name.size() && name[j] == '%') {
            i = j;
            continue;
        }
        if (j < name.size() && name[j] == '0') {
            ++j;
            while (j < name.size() && isdigit(static_cast<unsigned char>(name[j])) && j - i < 4) ++j;
        }
        if (j >= name.size() || name[j] != 'd') return false;
        ++numbers;
        i = j;
    }
    *hasNumber = numbers == 1;
    return numbers <= 1;
}

void CheckFolderWritable(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail(path, "its folder " + dir.string() + " does not exist");
    if (access(dir.c_str(), W_OK) != 0) Fail(path, "its folder " + dir.string() + " cannot be written");
}

}  // namespace

std::string TempNameBeside(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    return (dir / ("." + p.filename().string() + ".partial-" + std::to_string(getpid()))).string();
}

OutputTarget OutputTargetFor(const std::string& path) {
    bool numbered = false;
    const std::string name = fs::path(path).filename().string();
    if (!ValidPattern(name, &numbered))
        Fail(path, "a picture sequence name holds one %d (or %04d and the like) and no other % conversion");
    const std::string ext = Extension(path);
    if (numbered) {
        if (ext == ".png") return {OutputKind::Sequence, "", "png", ""};
        if (ext == ".jpg" || ext == ".jpeg") return {OutputKind::Sequence, "", "mjpeg", ""};
        if (ext == ".bmp") return {OutputKind::Sequence, "", "bmp", ""};
        Fail(path, "a picture sequence is written as .png, .jpg or .bmp files");
    }
    if (ext == ".mp4") return {OutputKind::Video, "mp4", "libx264", "aac"};
    if (ext == ".mov") return {OutputKind::Video, "mov", "libx264", "aac"};
    if (ext == ".mkv") return {OutputKind::Video, "matroska", "libx264", "aac"};
    if (ext == ".webm") return {OutputKind::Video, "webm", "libvpx-vp9", "libopus"};
    if (ext == ".gif") return {OutputKind::Gif, "gif", "gif", ""};
    if (ext == ".png") return {OutputKind::AnimatedPng, "apng", "apng", ""};
    Fail(path, "cannot tell the output format from the name: use .mp4, .mkv, .webm, .mov, .gif, .png, "
               "or a picture sequence such as frame-%04d.png");
}

const std::vector<std::pair<std::string, std::string>>& VideoCodecs() {
    static const std::vector<std::pair<std::string, std::string>> codecs = {
        {"h264", "libx264"}, {"hevc", "libx265"}, {"vp9", "libvpx-vp9"}, {"prores", "prores_ks"}};
    return codecs;
}

OutputTarget WithEncoder(const std::string& path, OutputTarget target, const EncoderChoice& choice) {
    auto usage = [&](const std::string& what) { throw UsageError(path + ": " + what); };
    if (target.kind != OutputKind::Video) {
        if (!choice.codec.empty() || choice.crf >= 0 || !choice.preset.empty())
            usage("--codec, --crf and --preset apply to video outputs (.mp4, .mkv, .webm, .mov) only");
        return target;
    }
    if (!choice.codec.empty()) {
        const auto& codecs = VideoCodecs();
        auto it = std::find_if(codecs.begin(), codecs.end(), [&](const auto& c) { return c.first == Lower(choice.codec); });
        if (it == codecs.end()) throw UsageError("--codec " + choice.codec + ": unknown codec (use h264, hevc, vp9 or prores)");
        const AVCodec* codec = avcodec_find_encoder_by_name(it->second.c_str());
        if (!codec) throw UserError("--codec " + choice.codec + ": this FFmpeg has no " + it->second + " encoder");
        const AVOutputFormat* container = av_guess_format(target.container.c_str(), nullptr, nullptr);
        if (container && avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) != 1)
            usage("a ." + Extension(path).substr(1) + " file cannot hold " + it->first + " video");
        target.encoder = it->second;
    }
    const bool x26x = target.encoder == "libx264" || target.encoder == "libx265";
    if (choice.crf >= 0) {
        const int most = target.encoder == "libvpx-vp9" ? 63 : 51;
        if (target.encoder == "prores_ks") throw UsageError("--crf: ProRes has no CRF; leave --crf out");
        if (choice.crf > most) throw UsageError("--crf " + std::to_string(choice.crf) + ": must be 0 to " + std::to_string(most));
    }
    if (!choice.preset.empty() && !x26x)
        throw UsageError("--preset " + choice.preset + ": presets are x264's and x265's (h264 and hevc)");
    return target;
}

std::string SequenceFileName(const std::string& pattern, int index) {
    bool numbered = false;
    if (!ValidPattern(fs::path(pattern).filename().string(), &numbered) || !numbered)
        throw UserError(pattern + ": not a picture sequence name");
    // The pattern has been checked to hold only %d, %0Nd and %%.
    std::vector<char> name(pattern.size() + 32);
    if (av_get_frame_filename2(name.data(), static_cast<int>(name.size()), pattern.c_str(), index, 0) < 0)
        throw UserError(pattern + ": not a picture sequence name");
    return name.data();
}

AVPixelFormat EncoderFormatFor(const std::string& path, const OutputTarget& target, const std::string& pixFmt) {
    if (target.kind != OutputKind::Video) {
        if (!pixFmt.empty()) Fail(path, "--pix-fmt applies to video outputs (.mp4, .mkv, .mov, .webm) only");
        if (target.encoder == "gif") return AV_PIX_FMT_PAL8;
        if (target.encoder == "mjpeg") return AV_PIX_FMT_YUV444P;  // full range, as JPEG is
        if (target.encoder == "bmp") return AV_PIX_FMT_BGR24;
        return AV_PIX_FMT_RGB24;  // png, apng
    }
    if (pixFmt.empty())  // what every player plays; ProRes is 10-bit 4:2:2 at least
        return target.encoder == "prores_ks" ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    const AVPixelFormat wanted = av_get_pix_fmt(pixFmt.c_str());
    const AVCodec* codec = avcodec_find_encoder_by_name(target.encoder.c_str());
    std::string offered;
    if (codec && codec->pix_fmts) {
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
            if (*f == wanted && !IsRgbFormat(wanted) && wanted != AV_PIX_FMT_NV12 && wanted != AV_PIX_FMT_NV16 &&
                wanted != AV_PIX_FMT_NV21 && wanted != AV_PIX_FMT_NV20LE)
                return wanted;
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
            if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) &&
                !strstr(d->name, "yuvj") && !(d->flags & AV_PIX_FMT_FLAG_ALPHA))
                offered += (offered.empty() ? "" : ", ") + std::string(d->name);
        }
    }
    Fail(path, "--pix-fmt " + pixFmt + ": the " + target.encoder + " encoder takes " + offered);
}

AVPixelFormat WorkingFormatFor(AVPixelFormat encoderFormat) {
    // PNG's RGB24 is fitted as it is: frames outside the roll then go to
    // the encoder without a copy, and only the roll's frames are shuffled
    // to the module's BGR and back. GIF's palette filters take BGR24.
    if (encoderFormat == AV_PIX_FMT_PAL8) return AV_PIX_FMT_BGR24;
    return encoderFormat;
}

MediaOutput::MediaOutput(const std::string& path, const FrameFormat& video, AVRational frameRate,
                         const std::optional<SoundFormat>& sound, bool overwrite, const EncoderChoice& encoder)
    : path_(path), choice_(encoder), target_(WithEncoder(path, OutputTargetFor(path), encoder)), video_(video), frameRate_(frameRate), overwrite_(overwrite),
      frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
    if (!frame_ || !packet_) Fail(path, "out of memory");
    std::error_code ec;
    if (target_.kind == OutputKind::Sequence) {
        CheckFolderWritable(path);
        const fs::path p(path);
        const std::string first = (p.parent_path() / SequenceFileName(p.filename().string(), 0)).string();
        if (!overwrite && fs::exists(first, ec)) Fail(first, "already exists (use -y to overwrite)");
        const std::string folder = TempNameBeside(path);
        fs::create_directory(folder, ec);
        if (ec) Fail(path, "cannot create a folder beside it: " + ec.message());
        temp_.Reset(folder);
    } else {
        if (!overwrite && fs::exists(path, ec)) Fail(path, "already exists (use -y to overwrite)");
        CheckFolderWritable(path);
        temp_.Reset(TempNameBeside(path));
    }
    OpenVideoEncoder();
    if (sound && !target_.soundEncoder.empty()) OpenSoundEncoder(*sound);
    if (muxer_) {
        int rc = avio_open(&muxer_->pb, temp_.path().c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
        AVDictionary* options = nullptr;
        if (target_.kind == OutputKind::AnimatedPng) av_dict_set(&options, "plays", "0", 0);  // loop for ever
        if (target_.kind == OutputKind::Gif) av_dict_set(&options, "loop", "0", 0);
        rc = avformat_write_header(muxer_.get(), &options);
        av_dict_free(&options);
        if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    }
    if (target_.kind == OutputKind::Gif) OpenGifFilters();
}

MediaOutput::~MediaOutput() = default;  // an unfinished output's temporary file goes with temp_

void MediaOutput::OpenVideoEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name(target_.encoder.c_str());
    if (!codec) Fail(path_, "this FFmpeg has no " + target_.encoder + " encoder");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) Fail(path_, "out of memory");
    AVCodecContext* c = encoder_.get();
    c->width = video_.width;
    c->height = video_.height;
    c->time_base = av_inv_q(frameRate_);
    c->framerate = frameRate_;
    c->sample_aspect_ratio = video_.sar;

    const AVPixelFormat working = video_.format;
    // Threads: the encoder's own count unless bounded.
    c->thread_count = choice_.threads;
    const std::string preset = choice_.preset.empty() ? "medium" : choice_.preset;
    if (target_.encoder == "libx264" || target_.encoder == "libx265") {
        const int crf = choice_.crf >= 0 ? choice_.crf : target_.encoder == "libx264" ? 18 : 20;
        av_opt_set(c->priv_data, "crf", std::to_string(crf).c_str(), 0);
        av_opt_set(c->priv_data, "preset", preset.c_str(), 0);
        if (target_.encoder == "libx265") {
            av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
            if (choice_.threads > 0)  // x265 sizes its pool by itself: bound it too
                av_opt_set(c->priv_data, "x265-params",
                           ("log-level=error:pools=" + std::to_string(choice_.threads) +
                            ":frame-threads=" + std::to_string(std::min(choice_.threads, 4)))
                               .c_str(),
                           0);
        }
    } else if (target_.encoder == "libvpx-vp9") {
        av_opt_set(c->priv_data, "crf", std::to_string(choice_.crf >= 0 ? choice_.crf : 24).c_str(), 0);
        c->bit_rate = 0;
        // Rows and tiles in parallel: one tile column per 256 pixels of
        // width at most (VP9's rule), as many as the threads use.
        av_opt_set_int(c->priv_data, "row-mt", 1, 0);
        int tiles = 0;
        while (tiles < 6 && (256 << (tiles + 1)) <= video_.width) ++tiles;
        av_opt_set_int(c->priv_data, "tile-columns", tiles, 0);
        if (c->thread_count == 0) c->thread_count = av_cpu_count();
    } else if (target_.encoder == "prores_ks") {
        av_opt_set(c->priv_data, "profile", "hq", 0);
    } else if (target_.encoder == "png") {
        // A sequence's frames stand alone: FFmpeg compresses several at once.
        c->thread_type = FF_THREAD_FRAME;
    } else if (target_.encoder == "mjpeg") {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    }
    // Every output is fitted in its encoder's own format, but for GIF's
    // palette, which its filters make.
    c->pix_fmt = target_.kind == OutputKind::Gif ? AV_PIX_FMT_PAL8 : working;
    const ColourSpace colour = ColourForFormat(working, video_.colour);
    if (target_.kind == OutputKind::Video || target_.encoder == "mjpeg") SetColourFields(c, colour);

    if (target_.kind != OutputKind::Sequence) {
        AVFormatContext* muxer = nullptr;
        int rc = avformat_alloc_output_context2(&muxer, nullptr, target_.container.c_str(), temp_.path().c_str());
        if (rc < 0 || !muxer) Fail(path_, "cannot set up the " + target_.container + " writer");
        muxer_.reset(muxer);
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) Fail(path_, "cannot open the " + target_.encoder + " encoder: " + AvErrorText(rc));

    if (muxer_) {
        stream_ = avformat_new_stream(muxer_.get(), nullptr);
        if (!stream_) Fail(path_, "out of memory");
        avcodec_parameters_from_context(stream_->codecpar, c);
        stream_->time_base = c->time_base;
        stream_->avg_frame_rate = frameRate_;
        stream_->sample_aspect_ratio = video_.sar;
    }
}

void MediaOutput::OpenSoundEncoder(const SoundFormat& sound) {
    const AVCodec* codec = avcodec_find_encoder_by_name(target_.soundEncoder.c_str());
    if (!codec) Fail(path_, "this FFmpeg has no " + target_.soundEncoder + " encoder");
    soundEncoder_.reset(avcodec_alloc_context3(codec));
    if (!soundEncoder_) Fail(path_, "out of memory");
    AVCodecContext* c = soundEncoder_.get();
    c->sample_rate = sound.sampleRate;
    av_channel_layout_default(&c->ch_layout, sound.channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP) c->sample_fmt = *f;
    c->bit_rate = sound.channels > 1 ? 192000 : 96000;
    c->time_base = AVRational{1, sound.sampleRate};
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) Fail(path_, "cannot open the " + target_.soundEncoder + " encoder: " + AvErrorText(rc));
    soundStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!soundStream_) Fail(path_, "out of memory");
    avcodec_parameters_from_context(soundStream_->codecpar, c);
    soundStream_->time_base = c->time_base;

    if (c->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        SwrContext* swr = nullptr;
        rc = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_FLTP,
                                 c->sample_rate, 0, nullptr);
        swr_.reset(swr);
        if (rc >= 0) rc = swr_init(swr);
        if (rc < 0) Fail(path_, "cannot convert sound for the encoder: " + AvErrorText(rc));
    }
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, sound.channels, 4096));
    if (!fifo_) Fail(path_, "out of memory");
}

void MediaOutput::OpenGifFilters() {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) Fail(path_, "out of memory");
    graph_->nb_threads = choice_.threads;  // 0: one per core, as the encoders
    char args[256];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", video_.width,
             video_.height, AV_PIX_FMT_BGR24, encoder_->time_base.num, encoder_->time_base.den);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_.get());
    if (rc >= 0)
        // One conversion to the palette filters' format, before the split.
        rc = LinkFilterChain(graph_.get(), source_, sink_,
                             "format=bgra,split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a");
    if (rc < 0) Fail(path_, "cannot set up the GIF palette filters: " + AvErrorText(rc));
}

void MediaOutput::WriteVideo(const AVFrame* picture) {
    av_frame_unref(frame_.get());
    const int rc = av_frame_ref(frame_.get(), picture);
    if (rc < 0) Fail(path_, "out of memory");
    // The same bytes, perhaps under JPEG's name for the format (the GIF
    // filters take the working format itself).
    if (target_.kind != OutputKind::Gif) frame_->format = encoder_->pix_fmt;
    if (target_.encoder == "png" || target_.encoder == "apng") {
        // Pictures stay untagged, read as sRGB as every viewer reads them:
        // the PNG encoder would otherwise write the clip's gamma (gAMA).
        SetColourFields(frame_.get(), ColourSpace{AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
                                                  AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED});
    }
    frame_->pts = frames_;
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    frame_->sample_aspect_ratio = video_.sar;
    if (target_.kind == OutputKind::Gif) {
        const int rc = av_buffersrc_add_frame_flags(source_, frame_.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        if (rc < 0) Fail(path_, "cannot filter a frame: " + AvErrorText(rc));
        // Asking for output runs the graph: the frame is converted and
        // counted now, not kept as it came until the end.
        EncodeGifFrames();
    } else if (target_.kind == OutputKind::Sequence) {
        WriteSequenceFrame(frame_.get());
    } else {
        Send(encoder_.get(), stream_, frame_.get());
    }
    ++frames_;
}

// The palette is made from every frame, so frames come out of the GIF
// filters only once the last is in.
void MediaOutput::EncodeGifFrames() {
    FramePtr filtered(av_frame_alloc());
    if (!filtered) Fail(path_, "out of memory");
    int rc;
    while ((rc = av_buffersink_get_frame(sink_, filtered.get())) >= 0) {
        Send(encoder_.get(), stream_, filtered.get());
        av_frame_unref(filtered.get());
    }
    if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN)) Fail(path_, "cannot filter: " + AvErrorText(rc));
}

void MediaOutput::WriteAudio(const AVFrame* sound) {
    if (!soundEncoder_) return;
    const int count = sound->nb_samples;
    if (swr_) {
        uint8_t** converted = nullptr;
        int rc = av_samples_alloc_array_and_samples(&converted, nullptr, soundEncoder_->ch_layout.nb_channels, count,
                                                    soundEncoder_->sample_fmt, 0);
        if (rc < 0) Fail(path_, "out of memory");
        rc = swr_convert(swr_.get(), converted, count, const_cast<const uint8_t**>(sound->extended_data), count);
        if (rc >= 0) rc = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted), rc);
        av_freep(&converted[0]);
        av_freep(&converted);
        if (rc < 0) Fail(path_, "cannot convert sound: " + AvErrorText(rc));
    } else if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(sound->extended_data), count) < count) {
        Fail(path_, "out of memory");
    }
    EncodeSoundFrames(false);
}

void MediaOutput::EncodeSoundFrames(bool flush) {
    AVCodecContext* c = soundEncoder_.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    const bool shortLast = c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        FramePtr frame(av_frame_alloc());
        if (!frame) Fail(path_, "out of memory");
        frame->nb_samples = shortLast ? count : frameSize;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) Fail(path_, "out of memory");
        if (frame->nb_samples > count)
            av_samples_set_silence(frame->extended_data, count, frame->nb_samples - count, c->ch_layout.nb_channels,
                                   c->sample_fmt);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), count);
        frame->pts = soundSamples_;
        soundSamples_ += frame->nb_samples;
        Send(c, soundStream_, frame.get());
    }
}

void MediaOutput::WriteSequenceFrame(const AVFrame* frame) {
    const int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
    WriteSequencePackets();
}

// Every packet the encoder has ready, one file each, in frame order (with
// frame threads a packet comes out some frames after its frame went in).
void MediaOutput::WriteSequencePackets() {
    for (;;) {
        const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
        const std::string name =
            SequenceFileName(fs::path(path_).filename().string(), static_cast<int>(sequenceFiles_.size()));
        const std::string temp = (fs::path(temp_.path()) / name).string();
        FILE* f = fopen(temp.c_str(), "wb");
        if (!f) Fail(temp, std::string("cannot write: ") + strerror(errno));
        const bool ok = fwrite(packet_->data, 1, packet_->size, f) == static_cast<size_t>(packet_->size);
        if (fclose(f) != 0 || !ok) Fail(temp, "cannot write");
        av_packet_unref(packet_.get());
        sequenceFiles_.push_back(name);
    }
}

void MediaOutput::Send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
    for (;;) {
        rc = avcodec_receive_packet(encoder, packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
        av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        const int wrc = av_interleaved_write_frame(muxer_.get(), packet_.get());
        if (wrc < 0) Fail(path_, "cannot write: " + AvErrorText(wrc));
    }
}

std::vector<std::string> MediaOutput::Finish() {
    std::error_code ec;
    std::vector<std::string> written;
    if (target_.kind == OutputKind::Sequence) {
        const int rc = avcodec_send_frame(encoder_.get(), nullptr);
        if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
        WriteSequencePackets();
        const fs::path dir = fs::path(path_).has_parent_path() ? fs::path(path_).parent_path() : fs::path(".");
        for (const std::string& name : sequenceFiles_) {
            const fs::path target = dir / name;
            if (!overwrite_ && fs::exists(target, ec)) Fail(target.string(), "already exists (use -y to overwrite)");
        }
        for (const std::string& name : sequenceFiles_) {
            const fs::path target = dir / name;
            fs::rename(fs::path(temp_.path()) / name, target, ec);
            if (ec) Fail(target.string(), "cannot put in place: " + ec.message());
            written.push_back(target.string());
        }
        temp_.Remove();
        return written;
    }

    if (target_.kind == OutputKind::Gif) {
        const int rc = av_buffersrc_add_frame_flags(source_, nullptr, 0);
        if (rc < 0) Fail(path_, "cannot filter: " + AvErrorText(rc));
        EncodeGifFrames();
    }
    Send(encoder_.get(), stream_, nullptr);
    if (soundEncoder_) {
        EncodeSoundFrames(true);
        Send(soundEncoder_.get(), soundStream_, nullptr);
    }
    int rc = av_write_trailer(muxer_.get());
    if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    rc = avio_closep(&muxer_->pb);
    if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    if (!overwrite_ && fs::exists(path_, ec)) Fail(path_, "already exists (use -y to overwrite)");
    fs::rename(temp_.path(), path_, ec);
    if (ec) Fail(path_, "cannot put in place: " + ec.message());
    temp_.Keep();
    written.push_back(path_);
    return written;
}

void CheckPngTarget(const std::string& path, bool overwrite) {
    std::error_code ec;
    if (Extension(path) != ".png") Fail(path, "a contact sheet is written as a .png file");
    if (!overwrite && fs::exists(path, ec)) Fail(path, "already exists (use -y to overwrite)");
    CheckFolderWritable(path);
}

void WritePng(const std::string& path, const Picture& picture, bool overwrite) {
    std::error_code ec;
    CheckPngTarget(path, overwrite);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    CodecContextPtr c(avcodec_alloc_context3(codec));
    c->width = picture.width;
    c->height = picture.height;
    c->pix_fmt = AV_PIX_FMT_RGB24;
    c->time_base = AVRational{1, 25};
    if (avcodec_open2(c.get(), codec, nullptr) < 0) Fail(path, "cannot open the PNG encoder");
    FramePtr frame(av_frame_alloc());
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(frame.get(), 0) < 0) Fail(path, "out of memory");
    SwsPtr sws(sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGR24, picture.width, picture.height,
                              AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    const uint8_t* src[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
    sws_scale(sws.get(), src, srcStride, 0, picture.height, frame->data, frame->linesize);
    PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(c.get(), frame.get()) < 0 || avcodec_receive_packet(c.get(), packet.get()) < 0)
        Fail(path, "cannot encode");

    const std::string temp = TempNameBeside(path);
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) Fail(path, std::string("cannot write: ") + strerror(errno));
    const bool ok = fwrite(packet->data, 1, packet->size, f) == static_cast<size_t>(packet->size);
    if (fclose(f) != 0 || !ok) {
        fs::remove(temp, ec);
        Fail(path, "cannot write");
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        Fail(path, "cannot put in place: " + ec.message());
    }
}
