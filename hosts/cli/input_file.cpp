#include "input_file.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "frame_bound.h"
#include "input_spool.h"
#include "process_limits.h"
#include "stop_signals.h"
#include "worker_pool.h"

namespace {

// Demuxers that read what a file names rather than the file: playlists,
// lists of files, manifests and session descriptions, scripts.
const char* const kListDemuxers[] = {"hls", "concat", "dash", "imf", "sdp", "rtsp", "rtp", "sap",
                                     "avisynth", "vapoursynth", "lavfi", "webm_dash_manifest"};

// A HEIF photo's brands (HEVC pictures: HEIC and its sequences), in the
// ftyp box an ISO file starts with.
bool IsHeic(const std::string& head) {
    if (head.size() < 16 || head.compare(4, 4, "ftyp") != 0) return false;
    const size_t box = std::min<size_t>(head.size(), (static_cast<unsigned char>(head[0]) << 24 |
                                                      static_cast<unsigned char>(head[1]) << 16 |
                                                      static_cast<unsigned char>(head[2]) << 8 |
                                                      static_cast<unsigned char>(head[3])));
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    // The major brand, then the compatible ones after the minor version.
    for (size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
        for (const char* b : kBrands)
            if (head.compare(at, 4, b) == 0) return true;
    return false;
}

// FFmpeg reads a HEIC photo as an MP4 that lacks its index, and says so:
// a regular file is looked into first (what a pipe gives cannot be read
// twice), to name the format and the way round it.
void RefuseHeic(const std::string& path, const char* demuxer) {
    if (!strstr(demuxer, "mp4")) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string head;
    if (ReadLocalFile(path, 64, head) == 0 && IsHeic(head))
        Fail(path, "is a HEIC (HEIF) photo, which rollfx cannot read (Debian 12's FFmpeg decodes no HEIF "
                   "pictures); convert it to JPEG or PNG first, for instance with heif-convert (Debian's "
                   "libheif-examples): heif-convert photo.heic photo.jpg");
}

}  // namespace

bool OpensFurtherInputs(const char* name) {
    if (!name) return false;
    // A demuxer may go by several names at once ("mov,mp4,m4a,...").
    std::string names = std::string(",") + name + ",";
    for (const char* list : kListDemuxers)
        if (names.find(std::string(",") + list + ",") != std::string::npos) return true;
    return false;
}

int ReadLocalFile(const std::string& path, size_t most, std::string& into) {
    into.clear();
    const std::string url = "file:" + OpenNameOf(path);
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) return rc;
    unsigned char block[65536];
    while (most == 0 || into.size() < most) {
        const size_t want = most == 0 ? sizeof block : std::min(sizeof block, most - into.size());
        rc = avio_read(io, block, static_cast<int>(want));
        if (rc <= 0) break;
        into.append(reinterpret_cast<const char*>(block), static_cast<size_t>(rc));
    }
    avio_closep(&io);
    return rc < 0 && rc != AVERROR_EOF ? rc : 0;
}

InputFile::InputFile(const std::string& path, const InputRules& rules) : path_(path) {
    // The name is a file's, whatever it looks like ("concat:a|b",
    // "http://..." are names of local files here), and whatever the file
    // opens is held to the file protocol too. An input read as it comes is
    // read from its copy.
    const std::string url = "file:" + OpenNameOf(path);
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int rc = avio_open2(&io_, url.c_str(), AVIO_FLAG_READ, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) Fail(path, "cannot open: " + AvErrorText(rc));

    const AVInputFormat* demuxer = nullptr;
    rc = av_probe_input_buffer2(io_, &demuxer, url.c_str(), nullptr, 0, 0);
    if (rc < 0 || !demuxer) {
        avio_closep(&io_);
        Fail(path, "cannot open: " + AvErrorText(rc < 0 ? rc : AVERROR_INVALIDDATA));
    }
    if (strstr(demuxer->name, "mp4")) {
        try {
            RefuseHeic(path, demuxer->name);
        } catch (...) {
            avio_closep(&io_);
            throw;
        }
    }
    if (!rules.allowPlaylists && OpensFurtherInputs(demuxer->name)) {
        avio_closep(&io_);
        Fail(path, std::string("is a playlist or list of files (") + demuxer->name +
                       "), not a picture or clip; rollfx reads only the files it is given (--allow-playlists lets "
                       "it read the files such a list names)");
    }

    format_ = avformat_alloc_context();
    if (!format_) {
        avio_closep(&io_);
        Fail(path, "out of memory");
    }
    // A stop ends FFmpeg's own loops too (the stream information's reading).
    format_->interrupt_callback = AVIOInterruptCB{[](void*) { return StopSignal() != 0 ? 1 : 0; }, nullptr};
    if (demuxer->flags & AVFMT_NOFILE) {
        // The picture demuxer opens the file itself, by its name (held to
        // one file and the file protocol below); no other demuxer that
        // reads no file of its own is taken.
        avio_closep(&io_);
        if (strcmp(demuxer->name, "image2") != 0) {
            avformat_free_context(format_);
            format_ = nullptr;
            Fail(path, std::string("is not a picture or clip (FFmpeg reads it as ") + demuxer->name + ")");
        }
    } else {
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A picture's name is its own, not a pattern of a sequence of files.
    av_dict_set(&options, "pattern_type", "none", 0);
    rc = avformat_open_input(&format_, url.c_str(), demuxer, &options);
    av_dict_free(&options);
    if (rc < 0) {  // format_ is freed on failure
        avio_closep(&io_);
        Fail(path, "cannot open: " + AvErrorText(rc));
    }
    // Reading the stream information may decode a picture (PNG's size is
    // known only then): held to rollfx's bound, a huge one is not decoded.
    std::vector<AVDictionary*> streamOptions(format_->nb_streams, nullptr);
    for (AVDictionary*& o : streamOptions) av_dict_set_int(&o, "max_pixels", kMostPicturePixels, 0);
    rc = avformat_find_stream_info(format_, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& o : streamOptions) av_dict_free(&o);
    if (rc < 0) {
        avformat_close_input(&format_);
        avio_closep(&io_);
        Fail(path, "cannot read: " + AvErrorText(rc));
    }
}

InputFile::~InputFile() {
    avformat_close_input(&format_);
    avio_closep(&io_);
}

CodecContextPtr InputFile::OpenDecoder(int index, const AVCodec* codec, const char* what,
                                       const std::function<void(AVCodecContext*)>& setUp) {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* stream = format_->streams[index];
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) Fail(path_, "out of memory");
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (setUp) setUp(decoder.get());
    const int rc = avcodec_open2(decoder.get(), codec, nullptr);
    // A decoder that cannot start its frame threads: the limit named.
    if (rc < 0 && decoder->thread_count != 1 && (rc == AVERROR(EAGAIN) || !CanStartThread()))
        Fail(path_, std::string("cannot open its ") + what + " decoder: " +
                        ThreadStartError(std::make_error_code(std::errc::resource_unavailable_try_again)).what());
    if (rc < 0) Fail(path_, std::string("cannot open its ") + what + " decoder: " + AvErrorText(rc));
    return decoder;
}

int InputFile::ReadPacket(int index, AVPacket* packet) {
    for (;;) {
        ThrowIfStopped();
        const int rc = av_read_frame(format_, packet);
        if (rc == AVERROR_EXIT) ThrowIfStopped();
        if (rc < 0 || packet->stream_index == index) return rc;
        av_packet_unref(packet);
    }
}

double InputFile::Seconds(int index, int64_t timestamp) const {
    return timestamp * av_q2d(format_->streams[index]->time_base);
}
