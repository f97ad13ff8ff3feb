// The rollfx command-line tests' fixture: a scratch folder per test, the
// program run with its output captured, and a clip's facts read back.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ffmpeg_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace fs = std::filesystem;

namespace {

// FFmpeg's own chatter (x264's statistics) would drown the test output.
const int kQuietFfmpeg = (av_log_set_level(AV_LOG_FATAL), 0);

// status is the exit code the shell passes on, or -1 when the shell itself did not exit normally.
// out and err hold the two streams byte for byte.
struct RunResult {
    int status;
    std::string out, err;
};

// Binary mode keeps the bytes as they are, which the picture comparisons rely on. A file that
// cannot be opened gives an empty string, just as an empty file does.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test works in its own dir_, made before it and deleted after it. Inputs, outputs and the
// captured streams all go there, so Files() can tell what a run added or removed.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side apart.
        // Clearing the folder first matters when an interrupted run with the same id left files
        // there, since they would upset the Files() comparisons.
        dir_ = fs::temp_directory_path() / ("rollfx-cli-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs rollfx with `args` (each shell-quoted), capturing both streams.
    RunResult Rollfx(const std::vector<std::string>& args) const {
        // Without the single quotes the shell would take a colour such as #336699 for the start of
        // a comment. An argument must therefore not hold a single quote itself.
        std::string command = "'" ROLLFX_PATH "'";
        for (const std::string& a : args) command += " '" + a + "'";
        // With /dev/null as standard input, a program that reads it gets end of file instead of
        // waiting. Standard error goes to a file, so it is not a terminal, which the progress bar
        // check depends on.
        command += " >'" + Path(".stdout").string() + "' 2>'" + Path(".stderr").string() + "' </dev/null";
        const int raw = system(command.c_str());
        RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(Path(".stdout")), Slurp(Path(".stderr"))};
        // Both files have to go before the caller looks, or Files() would list them as something
        // rollfx left behind.
        fs::remove(Path(".stdout"));
        fs::remove(Path(".stderr"));
        return r;
    }

    // Subfolders and what they hold are listed too, relative to dir_. These are names alone, so a
    // file overwritten in place shows no difference here and needs Slurp as well.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) names.insert(e.path().lexically_relative(dir_).string());
        return names;
    }

    fs::path dir_;
};


// Runs the ffmpeg program in `dir` with `args` (a shell command line tail).
inline int Ffmpeg(const fs::path& dir, const std::string& args) {
    // The cd lets args name files relative to `dir` and puts the log there. The log is removed on
    // success and kept on failure, so that a caller can quote it.
    const std::string command = "cd '" + dir.string() + "' && ffmpeg -nostdin -hide_banner -loglevel error -y " + args +
                                " >ffmpeg.log 2>&1";
    const int raw = system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (status == 0) fs::remove(dir / "ffmpeg.log");
    return status;
}

// The sound of a file as one channel of samples (channels averaged).
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    float peak = 0;  // the largest magnitude of any channel's samples
    std::string codec;
};

// A file that cannot be opened or has no audio stream comes back with no samples and a rate of 0.
inline Sound ReadSound(const fs::path& path) {
    Sound s;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return s;
    InputFormatPtr format(opened);
    avformat_find_stream_info(opened, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0) return s;
    s.codec = avcodec_get_name(opened->streams[stream]->codecpar->codec_id);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), opened->streams[stream]->codecpar);
    // The decoder needs the packets' time base to correct timestamps when it trims the priming
    // samples an encoder such as AAC puts in front.
    decoder->pkt_timebase = opened->streams[stream]->time_base;
    avcodec_open2(decoder.get(), codec, nullptr);
    s.rate = decoder->sample_rate;
    s.channels = decoder->ch_layout.nb_channels;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // One packet may yield no frame or several, so this receives until the decoder has nothing
    // more to give. It runs after each packet sent and once more after the flush.
    auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                float sum = 0;
                for (int ch = 0; ch < channels; ++ch) {
                    // Planar float has one array per channel, while interleaved float has one
                    // array for all: in stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7. Samples
                    // in another format count as 0, so they add length but no sound.
                    const float v = frame->format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(frame->extended_data[ch])[i]
                           : frame->format == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float*>(frame->data[0])[i * channels + ch]
                                                                : 0.0f;
                    sum += v;
                    s.peak = std::max(s.peak, std::fabs(v));
                }
                s.samples.push_back(sum / channels);
            }
        }
    };
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) take();
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, and the last take() collects the
    // frames it still held.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return s;
}

// The amplitude of the `hz` tone between `from` and `to` seconds.
inline double Tone(const Sound& s, double hz, double from, double to) {
    // The end is clamped to the samples there are, so a range that starts past the sound is empty
    // and gives 0.
    const size_t begin = static_cast<size_t>(from * s.rate), end = std::min(s.samples.size(), static_cast<size_t>(to * s.rate));
    double re = 0, im = 0;
    for (size_t i = begin; i < end; ++i) {
        const double phase = 2 * M_PI * hz * i / s.rate;
        re += s.samples[i] * cos(phase), im += s.samples[i] * sin(phase);
    }
    // Correlating with both cosine and sine makes the result independent of the tone's phase. Over
    // n samples of whole periods, a sine of amplitude 0.125 sums to 0.125 * n / 2, and the factor
    // 2 / n brings back 0.125.
    return end > begin ? 2 * sqrt(re * re + im * im) / (end - begin) : 0;
}

// Frames, size and rate of a clip, as FFmpeg reads it back.
struct ClipFacts {
    int frames = 0, width = 0, height = 0;
    AVRational rate{0, 1};
    AVRational sar{0, 1};
    int profile = 0;
    std::string pixFmt;
};

// frames is counted by decoding the whole clip, not taken from what the container states. A clip
// that cannot be opened keeps the defaults, with 0 frames.
inline ClipFacts Inspect(const fs::path& path) {
    ClipFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
    avcodec_open2(decoder.get(), codec, nullptr);
    facts.width = decoder->width;
    facts.height = decoder->height;
    facts.rate = format->streams[stream]->avg_frame_rate;
    facts.sar = format->streams[stream]->sample_aspect_ratio;
    facts.profile = format->streams[stream]->codecpar->profile;
    const char* pixFmt = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format->streams[stream]->codecpar->format));
    facts.pixFmt = pixFmt ? pixFmt : "";
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) ++facts.frames;
        av_packet_unref(packet.get());
    }
    // Without this flush the count would fall short by the frames the decoder holds back for
    // reordering.
    avcodec_send_packet(decoder.get(), nullptr);
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) ++facts.frames;
    avformat_close_input(&format);
    return facts;
}

}  // namespace
