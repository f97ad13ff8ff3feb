#include "media_output.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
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

std::string TempNameBeside(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    return (dir / ("." + p.filename().string() + ".partial-" + std::to_string(getpid()))).string();
}

void CheckFolderWritable(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail(path, "its folder " + dir.string() + " does not exist");
    if (access(dir.c_str(), W_OK) != 0) Fail(path, "its folder " + dir.string() + " cannot be written");
}

}  // namespace

OutputTarget OutputTargetFor(const std::string& path) {
    bool numbered = false;
    const std::string name = fs::path(path).filename().string();
    if (!ValidPattern(name, &numbered))
        Fail(path, "a picture sequence name holds one %d (or %04d and the like) and no other % conversion");
    const std::string ext = Extension(path);
    if (numbered) {
        if (ext == ".png") return {OutputKind::Sequence, "", "png"};
        if (ext == ".jpg" || ext == ".jpeg") return {OutputKind::Sequence, "", "mjpeg"};
        if (ext == ".bmp") return {OutputKind::Sequence, "", "bmp"};
        Fail(path, "a picture sequence is written as .png, .jpg or .bmp files");
    }
    if (ext == ".mp4") return {OutputKind::Video, "mp4", "libx264"};
    if (ext == ".mov") return {OutputKind::Video, "mov", "libx264"};
    if (ext == ".mkv") return {OutputKind::Video, "matroska", "libx264"};
    if (ext == ".webm") return {OutputKind::Video, "webm", "libvpx-vp9"};
    if (ext == ".gif") return {OutputKind::Gif, "gif", "gif"};
    if (ext == ".png") return {OutputKind::AnimatedPng, "apng", "apng"};
    Fail(path, "cannot tell the output format from the name: use .mp4, .mkv, .webm, .mov, .gif, .png, "
               "or a picture sequence such as frame-%04d.png");
}

std::string SequenceFileName(const std::string& pattern, int index) {
    bool numbered = false;
    if (!ValidPattern(fs::path(pattern).filename().string(), &numbered) || !numbered)
        throw UserError(pattern + ": not a picture sequence name");
    // The pattern has been checked to hold only %d, %0Nd and %%.
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        int widthDigits = 0;
        if (pattern[j] == '0') {
            ++j;
            while (isdigit(static_cast<unsigned char>(pattern[j]))) widthDigits = widthDigits * 10 + (pattern[j++] - '0');
        }
        std::string number = std::to_string(index);
        if (static_cast<int>(number.size()) < widthDigits) number.insert(0, widthDigits - number.size(), '0');
        out += number;
        i = j;
    }
    return out;
}

MediaOutput::MediaOutput(const std::string& path, int width, int height, AVRational frameRate, bool overwrite)
    : path_(path), target_(OutputTargetFor(path)), width_(width), height_(height), frameRate_(frameRate),
      overwrite_(overwrite), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
    std::error_code ec;
    if (target_.kind == OutputKind::Sequence) {
        CheckFolderWritable(path);
        const fs::path p(path);
        const std::string first = (p.parent_path() / SequenceFileName(p.filename().string(), 0)).string();
        if (!overwrite && fs::exists(first, ec)) Fail(first, "already exists (use -y to overwrite)");
        tempPath_ = TempNameBeside(path);
        fs::create_directory(tempPath_, ec);
        if (ec) Fail(path, "cannot create a folder beside it: " + ec.message());
    } else {
        if (!overwrite && fs::exists(path, ec)) Fail(path, "already exists (use -y to overwrite)");
        CheckFolderWritable(path);
        tempPath_ = TempNameBeside(path);
    }
    OpenEncoder();
}

MediaOutput::~MediaOutput() {
    if (!finished_) Discard();
    if (muxer_) {
        if (!(muxer_->oformat->flags & AVFMT_NOFILE)) avio_closep(&muxer_->pb);
        avformat_free_context(muxer_);
    }
}

void MediaOutput::Discard() {
    std::error_code ec;
    if (!tempPath_.empty()) fs::remove_all(tempPath_, ec);
}

void MediaOutput::OpenEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name(target_.encoder.c_str());
    if (!codec) Fail(path_, "this FFmpeg has no " + target_.encoder + " encoder");
    encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder_.get();
    c->width = width_;
    c->height = height_;
    c->time_base = av_inv_q(frameRate_);
    c->framerate = frameRate_;

    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    if (target_.encoder == "libx264") {
        // 4:2:0 needs even sizes; odd ones keep full chroma.
        format = (width_ % 2 || height_ % 2) ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        av_opt_set(c->priv_data, "crf", "18", 0);
        av_opt_set(c->priv_data, "preset", "medium", 0);
    } else if (target_.encoder == "libvpx-vp9") {
        format = (width_ % 2 || height_ % 2) ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        av_opt_set(c->priv_data, "crf", "24", 0);
        c->bit_rate = 0;
    } else if (target_.encoder == "gif") {
        format = AV_PIX_FMT_PAL8;
    } else if (target_.encoder == "apng" || target_.encoder == "png") {
        format = AV_PIX_FMT_RGB24;
    } else if (target_.encoder == "mjpeg") {
        format = AV_PIX_FMT_YUVJ444P;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    } else if (target_.encoder == "bmp") {
        format = AV_PIX_FMT_BGR24;
    }
    c->pix_fmt = format;

    if (target_.kind != OutputKind::Sequence) {
        int rc = avformat_alloc_output_context2(&muxer_, nullptr, target_.container.c_str(), tempPath_.c_str());
        if (rc < 0 || !muxer_) Fail(path_, "cannot set up the " + target_.container + " writer");
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) Fail(path_, "cannot open the " + target_.encoder + " encoder: " + AvErrorText(rc));

    if (muxer_) {
        stream_ = avformat_new_stream(muxer_, nullptr);
        avcodec_parameters_from_context(stream_->codecpar, c);
        stream_->time_base = c->time_base;
        stream_->avg_frame_rate = frameRate_;
        rc = avio_open(&muxer_->pb, tempPath_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
        AVDictionary* options = nullptr;
        if (target_.kind == OutputKind::AnimatedPng) av_dict_set(&options, "plays", "0", 0);  // loop for ever
        if (target_.kind == OutputKind::Gif) av_dict_set(&options, "loop", "0", 0);
        rc = avformat_write_header(muxer_, &options);
        av_dict_free(&options);
        if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    }

    if (target_.kind == OutputKind::Gif) {
        graph_.reset(avfilter_graph_alloc());
        char args[256];
        snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width_, height_,
                 AV_PIX_FMT_BGR24, c->time_base.num, c->time_base.den);
        rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get());
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                              graph_.get());
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        if (rc >= 0)
            rc = avfilter_graph_parse_ptr(graph_.get(),
                                          "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a",
                                          &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (rc >= 0) rc = avfilter_graph_config(graph_.get(), nullptr);
        if (rc < 0) Fail(path_, "cannot set up the GIF palette filters: " + AvErrorText(rc));
    } else {
        sws_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGR24, width_, height_, format, SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
        if (!sws_) Fail(path_, "cannot convert pictures for the encoder");
    }
}

void MediaOutput::Write(const Picture& picture) {
    const uint8_t* src[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
    av_frame_unref(frame_.get());
    frame_->width = width_;
    frame_->height = height_;
    frame_->pts = frames_;
    if (target_.kind == OutputKind::Gif) {
        frame_->format = AV_PIX_FMT_BGR24;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) Fail(path_, "out of memory");
        av_image_copy(frame_->data, frame_->linesize, src, srcStride, AV_PIX_FMT_BGR24, width_, height_);
        const int rc = av_buffersrc_add_frame_flags(source_, frame_.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        if (rc < 0) Fail(path_, "cannot filter a frame: " + AvErrorText(rc));
    } else {
        frame_->format = encoder_->pix_fmt;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) Fail(path_, "out of memory");
        sws_scale(sws_.get(), src, srcStride, 0, height_, frame_->data, frame_->linesize);
        if (target_.kind == OutputKind::Sequence)
            WriteSequenceFrame();
        else
            Encode(frame_.get());
    }
    ++frames_;
}

void MediaOutput::WriteSequenceFrame() {
    int rc = avcodec_send_frame(encoder_.get(), frame_.get());
    if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
    rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
    const std::string name = SequenceFileName(fs::path(path_).filename().string(), frames_);
    const std::string temp = (fs::path(tempPath_) / name).string();
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) Fail(temp, std::string("cannot write: ") + strerror(errno));
    const bool ok = fwrite(packet_->data, 1, packet_->size, f) == static_cast<size_t>(packet_->size);
    if (fclose(f) != 0 || !ok) Fail(temp, "cannot write");
    av_packet_unref(packet_.get());
    sequenceFiles_.push_back(name);
}

void MediaOutput::Encode(AVFrame* frame) {
    const int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
    Drain();
}

void MediaOutput::Drain() {
    for (;;) {
        const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) Fail(path_, "cannot encode: " + AvErrorText(rc));
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        const int wrc = av_interleaved_write_frame(muxer_, packet_.get());
        if (wrc < 0) Fail(path_, "cannot write: " + AvErrorText(wrc));
    }
}

std::vector<std::string> MediaOutput::Finish() {
    std::error_code ec;
    std::vector<std::string> written;
    if (target_.kind == OutputKind::Sequence) {
        const fs::path dir = fs::path(path_).has_parent_path() ? fs::path(path_).parent_path() : fs::path(".");
        for (const std::string& name : sequenceFiles_) {
            const fs::path target = dir / name;
            if (!overwrite_ && fs::exists(target, ec)) Fail(target.string(), "already exists (use -y to overwrite)");
        }
        for (const std::string& name : sequenceFiles_) {
            const fs::path target = dir / name;
            fs::rename(fs::path(tempPath_) / name, target, ec);
            if (ec) Fail(target.string(), "cannot put in place: " + ec.message());
            written.push_back(target.string());
        }
        fs::remove(tempPath_, ec);
        finished_ = true;
        return written;
    }

    if (target_.kind == OutputKind::Gif) {
        int rc = av_buffersrc_add_frame_flags(source_, nullptr, 0);
        if (rc < 0) Fail(path_, "cannot filter: " + AvErrorText(rc));
        FramePtr filtered(av_frame_alloc());
        while ((rc = av_buffersink_get_frame(sink_, filtered.get())) >= 0) {
            Encode(filtered.get());
            av_frame_unref(filtered.get());
        }
        if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN)) Fail(path_, "cannot filter: " + AvErrorText(rc));
    }
    Encode(nullptr);
    int rc = av_write_trailer(muxer_);
    if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    rc = avio_closep(&muxer_->pb);
    if (rc < 0) Fail(path_, "cannot write: " + AvErrorText(rc));
    if (!overwrite_ && fs::exists(path_, ec)) Fail(path_, "already exists (use -y to overwrite)");
    fs::rename(tempPath_, path_, ec);
    if (ec) Fail(path_, "cannot put in place: " + ec.message());
    finished_ = true;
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
