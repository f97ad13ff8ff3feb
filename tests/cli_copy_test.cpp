// rollfx --copy: clips already in the output's form keep their compressed
// frames outside the keyframes around the roll. Checked by what the frames
// decode to (FFmpeg's framemd5 of the output against the clips'), by a
// strict decode of the whole output, and by the sound and timing against
// the same job encoded throughout.
#include <regex>

#include "cli_support.h"
#include "nal_units.h"

namespace {

// The md5 of every decoded video frame of `file` (in `dir`), in order.
std::vector<std::string> FrameHashes(const fs::path& dir, const std::string& file) {
    const std::string list = file + ".framemd5";
    if (Ffmpeg(dir, "-i '" + file + "' -map 0:v -f framemd5 '" + list + "'") != 0) return {};
    std::vector<std::string> hashes;
    std::ifstream in(dir / list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// What a strict decode of `file` says: "" when it decodes without a word.
std::string StrictDecode(const fs::path& dir, const std::string& file) {
    const std::string command = "cd '" + dir.string() + "' && ffmpeg -nostdin -hide_banner -v error -xerror -i '" +
                                file + "' -f null - >strict.log 2>&1";
    const int raw = system(command.c_str());
    std::string said = Slurp(dir / "strict.log");
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) said += " (exit status " + std::to_string(WEXITSTATUS(raw)) + ")";
    return said;
}

// The frame a `-v info` line of rollfx names: "... (frame N)...".
int FrameNamed(const std::string& err, const std::string& clip, const std::string& what) {
    const std::regex line(clip + ": video " + what + "[^\\n]*\\(frame ([0-9]+)\\)");
    std::smatch m;
    return std::regex_search(err, m, line) ? std::stoi(m[1]) : -1;
}

std::vector<std::string> Slice(const std::vector<std::string>& v, size_t from, size_t to) {
    if (from > to || to > v.size()) return {};
    return std::vector<std::string>(v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(to));
}

// A clip as a camera writes one: keyframes every second, closed GOPs,
// tagged BT.709, with a tone; `settings`: more of the encoder's own
// (x264's or x265's parameters).
std::string MakeClip(const fs::path& dir, const std::string& name, const std::string& source, const std::string& codec,
                     double seconds, const std::string& more = "", const std::string& settings = "") {
    const std::string encoder =
        codec == "hevc" ? "libx265 -x265-params log-level=error:keyint=25:open-gop=0" + settings + " -tag:v hvc1"
                        : "libx264 -g 25 -x264-params keyint=25" + settings;
    const std::string d = std::to_string(seconds);
    const int rc = Ffmpeg(dir, "-f lavfi -t " + d + " -i " + source + ":rate=25 -f lavfi -i sine=f=440:d=" + d +
                                   " -c:v " + encoder + " -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
                                   "-colorspace bt709 -color_range tv " + more + " -c:a aac '" + name + "'");
    if (rc != 0) ADD_FAILURE() << name << ": " << Slurp(dir / "ffmpeg.log");
    return rc == 0 ? name : "";
}

// What an MP4's video sample entry holds and its packets carry: the tag,
// the parameter sets in the record (avcC, hvcC), those inside packets.
struct SampleEntry {
    std::string tag;
    size_t recordSets = 0, packetSets = 0;
};

SampleEntry ReadSampleEntry(const fs::path& path) {
    SampleEntry e;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return e;
    InputFormatPtr format(opened);
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return e;
    const AVCodecParameters* par = opened->streams[stream]->codecpar;
    const NalCodec codec = par->codec_id == AV_CODEC_ID_HEVC ? NalCodec::Hevc : NalCodec::H264;
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    e.tag = av_fourcc_make_string(tag, par->codec_tag);
    const auto record = ReadDecoderRecord(codec, par->extradata, static_cast<size_t>(par->extradata_size));
    if (!record) return e;
    e.recordSets = record->units.size();
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == stream)
            for (const Bytes& u : SplitNalUnits(packet->data, static_cast<size_t>(packet->size), record->lengthSize))
                if (IsParameterSet(codec, NalType(codec, u))) ++e.packetSets;
        av_packet_unref(packet.get());
    }
    return e;
}

using CopyCli = Cli;

struct JoinCase {
    const char* codec;
    const char* output;
    const char* bSettings;  // B's encoder settings beyond A's
};

// Both clips copied outside the encoded stretch, in each container and
// codec: the copied frames decode to the clips' own, the whole decodes
// clean, and frames, times and sound are those of the job encoded
// throughout. B made with other settings has other parameter sets under
// the same ids as A's: they are moved beside them.
TEST_F(CopyCli, CopiedFramesAreTheClipsOwn) {
    const JoinCase cases[] = {{"h264", "out.mp4", ""},
                              {"h264", "out.mkv", ""},
                              {"h264", "out.ts", ""},
                              {"h264", "other.mp4", ":bframes=0:ref=1:cabac=0:crf=30"},
                              {"hevc", "out.mp4", ""},
                              {"hevc", "out.mkv", ""},
                              {"hevc", "out.ts", ""},
                              {"hevc", "other.mkv", ":bframes=0:ref=1:crf=30"}};
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.output);
        const std::string a = MakeClip(dir_, std::string("a-") + c.codec + ".mp4", "testsrc2=size=320x180", c.codec, 6);
        const std::string b = MakeClip(dir_, std::string("b-") + c.codec + c.output + ".mp4", "mandelbrot=size=320x180",
                                       c.codec, 5, "", c.bSettings);
        ASSERT_FALSE(a.empty() || b.empty());
        const std::vector<std::string> common = {"render", Path(a), Path(b), "--offset", "2.3", "--codec", c.codec,
                                                 "-q", "-y"};
        std::vector<std::string> copyArgs = common, neverArgs = common;
        copyArgs.insert(copyArgs.end(), {"-o", Path(c.output), "-v", "info"});
        neverArgs.insert(neverArgs.end(), {"-o", Path(std::string("never-") + c.output), "--copy", "never"});
        const RunResult r = Rollfx(copyArgs);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(Rollfx(neverArgs).status, 0);

        // The roll starts at frame 57 (2.3 s): A is copied up to its
        // keyframe at 50, B from its keyframe at 25 (the roll's 25 frames
        // end at B's frame 24).
        const int aEnd = FrameNamed(r.err, Path(a), "copied up to");
        const int bCut = FrameNamed(r.err, Path(b), "encoded up to its keyframe at");
        EXPECT_EQ(aEnd, 50) << r.err;
        EXPECT_EQ(bCut, 25) << r.err;
        EXPECT_EQ(r.err.find("moved beside") != std::string::npos, *c.bSettings != '\0') << r.err;
        EXPECT_EQ(StrictDecode(dir_, c.output), "");

        const auto out = FrameHashes(dir_, c.output), never = FrameHashes(dir_, std::string("never-") + c.output);
        const auto fromA = FrameHashes(dir_, a), fromB = FrameHashes(dir_, b);
        ASSERT_EQ(out.size(), never.size());
        ASSERT_EQ(fromB.size(), 125u);
        const size_t bFrom = 57 + static_cast<size_t>(bCut);
        EXPECT_EQ(Slice(out, 0, static_cast<size_t>(aEnd)), Slice(fromA, 0, static_cast<size_t>(aEnd)));
        EXPECT_EQ(Slice(out, bFrom, out.size()), Slice(fromB, static_cast<size_t>(bCut), fromB.size()));
        // The encoded stretch is encoded: its frames are not A's.
        EXPECT_NE(out[static_cast<size_t>(aEnd)], fromA[static_cast<size_t>(aEnd)]);

        // The sound is the same samples at the same times, and the video
        // as long, to the millisecond.
        const Sound copied = ReadSound(Path(c.output)), encoded = ReadSound(Path(std::string("never-") + c.output));
        ASSERT_FALSE(copied.samples.empty());
        EXPECT_EQ(copied.samples, encoded.samples);
        const ClipFacts f = Inspect(Path(c.output));
        EXPECT_EQ(f.frames, static_cast<int>(never.size()));

        // In MP4 one sample entry, tagged as phones and QuickTime want it,
        // holds every part's parameter sets (A's, B's where they differ,
        // the encoder's), and no packet carries one.
        if (fs::path(c.output).extension() == ".mp4") {
            const SampleEntry e = ReadSampleEntry(Path(c.output));
            EXPECT_EQ(e.tag, std::string(c.codec) == "hevc" ? "hvc1" : "avc1");
            const size_t kinds = std::string(c.codec) == "hevc" ? 3 : 2;
            EXPECT_EQ(e.recordSets, kinds * (*c.bSettings ? 3 : 2));
            EXPECT_EQ(e.packetSets, 0u);
        }
    }
}

// What -v info says a join copied of `clip`: its decode positions [from,
// to), once for each time the clip is in the join, in order.
std::vector<std::pair<int, int>> CopiedSpans(const std::string& err, const std::string& clip) {
    const std::regex line(clip +
                          ": video copied from its keyframe at [^(\\n]*\\(frame ([0-9]+)\\) up to "
                          "[^(\\n]*\\(frame ([0-9]+)\\)");
    std::vector<std::pair<int, int>> spans;
    for (auto m = std::sregex_iterator(err.begin(), err.end(), line); m != std::sregex_iterator(); ++m)
        spans.emplace_back(std::stoi((*m)[1]), std::stoi((*m)[2]));
    return spans;
}

// A join of many clips: each that matches the output is copied between its
// rolls, from its first keyframe after the roll in to its last before the
// roll out; one of another size is encoded whole, and so is one too short
// to hold a keyframe between its rolls. The copied frames decode to the
// clips' own, the whole decodes clean, frames and sound are those of the
// job encoded throughout; with --copy always the clip of another size is
// the error.
TEST_F(CopyCli, JoinsCopyEveryClipBetweenItsRolls) {
    const JoinCase cases[] = {{"h264", "join.mp4", ":bframes=0:ref=1:cabac=0:crf=30"},
                              {"h264", "join.ts", ""},
                              {"hevc", "join.mkv", ":bframes=0:ref=1:crf=30"}};
    struct Clip {
        const char* name;
        const char* source;
        double seconds;
        bool settings;  // made with the case's other settings
        int from, to;   // its copy's decode positions; from == to: encoded whole
    };
    // Rolls of 33, 18, 28, 13 and 18 frames (1.3, 0.7, 1.1, 0.5, 0.7 s)
    // at 25 fps, keyframes every 25 frames: A's roll out starts at its
    // frame 150 - 33 (its last keyframe before: 100), B's roll in ends at
    // its frame 33 (its next keyframe: 50) and its roll out starts at
    // 125 - 18; the short clip's roll in ends at its frame 13 and its roll
    // out starts at 55 - 18 = 37, with only its keyframe at 25 between.
    const Clip clips[] = {{"a", "testsrc2=size=320x180", 6, false, 0, 100},
                          {"b", "mandelbrot=size=320x180", 5, true, 50, 100},
                          {"big", "mandelbrot=size=640x360", 4, false, 0, 0},
                          {"d", "smptebars=size=320x180", 5, false, 50, 100},
                          {"short", "rgbtestsrc=size=320x180", 2.2, false, 0, 0},
                          {"e", "testsrc2=size=320x180", 4, false, 25, 100}};
    const char* durations = "1.3,0.7,1.1,0.5,0.7";
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.output);
        std::vector<std::string> paths;
        std::vector<std::vector<std::string>> hashes;
        for (const Clip& clip : clips) {
            const std::string name = std::string(clip.name) + "-" + c.codec + ".mp4";
            const std::string made =
                MakeClip(dir_, name, clip.source, c.codec, clip.seconds, "", clip.settings ? c.bSettings : "");
            ASSERT_FALSE(made.empty());
            paths.push_back(Path(made).string());
            hashes.push_back(FrameHashes(dir_, made));
        }
        std::vector<std::string> common = {"render"};
        common.insert(common.end(), paths.begin(), paths.end());
        common.insert(common.end(), {"--duration", durations, "--codec", c.codec, "-q", "-y"});
        std::vector<std::string> copyArgs = common, neverArgs = common, alwaysArgs = common;
        copyArgs.insert(copyArgs.end(), {"-o", Path(c.output), "-v", "info"});
        neverArgs.insert(neverArgs.end(), {"-o", Path(std::string("never-") + c.output), "--copy", "never"});
        alwaysArgs.insert(alwaysArgs.end(), {"-o", Path(std::string("always-") + c.output), "--copy", "always"});
        const RunResult r = Rollfx(copyArgs);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(Rollfx(neverArgs).status, 0);
        EXPECT_EQ(StrictDecode(dir_, c.output), "");
        EXPECT_NE(r.err.find(paths[2] + ": video encoded whole: its size 640x360 is not the output's 320x180"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(paths[4] + ": video encoded whole: it has no keyframes between the end of its roll in"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("moved beside") != std::string::npos, *c.bSettings != '\0') << r.err;

        const auto out = FrameHashes(dir_, c.output), never = FrameHashes(dir_, std::string("never-") + c.output);
        ASSERT_EQ(out.size(), never.size());
        // Each clip's first output frame, as -v info's timeline says.
        std::vector<size_t> firsts;
        const std::regex shows("input [0-9]+ [^\\n]*: shows ([0-9.]+) s to");
        for (auto m = std::sregex_iterator(r.err.begin(), r.err.end(), shows); m != std::sregex_iterator(); ++m)
            firsts.push_back(static_cast<size_t>(std::lround(std::stod((*m)[1]) * 25)));
        ASSERT_EQ(firsts.size(), std::size(clips)) << r.err;
        for (size_t i = 0; i < std::size(clips); ++i) {
            const size_t first = firsts[i];
            const Clip& clip = clips[i];
            SCOPED_TRACE(clip.name);
            const auto spans = CopiedSpans(r.err, paths[i]);
            if (clip.from == clip.to) {
                EXPECT_TRUE(spans.empty()) << r.err;
            } else {
                ASSERT_EQ(spans.size(), 1u) << r.err;
                EXPECT_EQ(spans[0], std::make_pair(clip.from, clip.to)) << r.err;
                const auto& own = hashes[i];
                const size_t from = static_cast<size_t>(clip.from), to = static_cast<size_t>(clip.to);
                EXPECT_EQ(Slice(out, first + from, first + to), Slice(own, from, to));
                // Just outside the copy the frames are encoded, not the clip's.
                if (to < own.size()) {
                    EXPECT_NE(out[first + to], own[to]);
                }
            }
        }

        const Sound copied = ReadSound(Path(c.output)), encoded = ReadSound(Path(std::string("never-") + c.output));
        ASSERT_FALSE(copied.samples.empty());
        EXPECT_EQ(copied.samples, encoded.samples);
        EXPECT_EQ(Inspect(Path(c.output)).frames, static_cast<int>(never.size()));
        // In MP4 one sample entry holds A's sets, B's moved beside them and
        // the encoder's (the other copied clips' are A's); no packet
        // carries one.
        if (fs::path(c.output).extension() == ".mp4") {
            const SampleEntry e = ReadSampleEntry(Path(c.output));
            EXPECT_EQ(e.tag, std::string(c.codec) == "hevc" ? "hvc1" : "avc1");
            EXPECT_EQ(e.recordSets, (std::string(c.codec) == "hevc" ? 3u : 2u) * 3);
            EXPECT_EQ(e.packetSets, 0u);
        }

        const RunResult always = Rollfx(alwaysArgs);
        EXPECT_EQ(always.status, 1);
        EXPECT_NE(always.err.find("--copy always: " + paths[2] + ": cannot be copied: its size 640x360 is not the "
                                  "output's 320x180"),
                  std::string::npos)
            << always.err;
        EXPECT_FALSE(fs::exists(Path(std::string("always-") + c.output)));
    }
}

// A copied join's sound is encoded in chunks at once (8 s at least each):
// the chunks join without a seam, the sound as one encoder makes it but for
// the codec's own noise, in step with the video to the sample.
TEST_F(CopyCli, SoundInChunksJoinsWithoutSeams) {
    const std::string a = MakeClip(dir_, "a.mp4", "testsrc2=size=160x90", "h264", 20);
    const std::string b = MakeClip(dir_, "b.mp4", "mandelbrot=size=160x90", "h264", 12);
    ASSERT_FALSE(a.empty() || b.empty());
    const RunResult copied = Rollfx({"render", Path(a), Path(b), "-o", Path("copied.mp4"), "-q", "-v", "info"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    ASSERT_GT(FrameNamed(copied.err, Path(a), "copied up to"), 0) << copied.err;
    ASSERT_EQ(Rollfx({"render", Path(a), Path(b), "-o", Path("never.mp4"), "-q", "--copy", "never"}).status, 0);
    const Sound s = ReadSound(Path("copied.mp4")), e = ReadSound(Path("never.mp4"));
    ASSERT_EQ(s.samples.size(), e.samples.size());
    ASSERT_GT(s.samples.size(), static_cast<size_t>(30 * s.rate));
    double signal = 0, noise = 0, worstWindow = 0;
    for (size_t w = 0; w + 256 <= s.samples.size(); w += 256) {
        double windowNoise = 0;
        for (size_t i = w; i < w + 256; ++i) {
            const double d = s.samples[i] - e.samples[i];
            signal += e.samples[i] * e.samples[i];
            windowNoise += d * d;
        }
        noise += windowNoise;
        worstWindow = std::max(worstWindow, sqrt(windowNoise / 256));
    }
    // The tones are 1/8 of full scale (0.088 RMS): a seam would stand out
    // of the codec's noise in its window.
    EXPECT_GT(10 * log10(signal / std::max(noise, 1e-30)), 30.0);
    EXPECT_LT(worstWindow, 0.01);
}

// A clip that differs from the output is encoded and the other still
// copied, each said why; with --copy always the difference is the error,
// and no file is left.
TEST_F(CopyCli, ClipsThatDifferAreEncodedOrRefused) {
    const std::string a = MakeClip(dir_, "a.mp4", "testsrc2=size=320x180", "h264", 6);
    struct Different {
        std::string clip;
        const char* why;
    };
    const Different cases[] = {
        {MakeClip(dir_, "big.mp4", "mandelbrot=size=640x360", "h264", 5), "its size 640x360 is not the output's 320x180"},
        {MakeClip(dir_, "hevc.mp4", "mandelbrot=size=320x180", "hevc", 5), "it is hevc and the output H.264"},
        {MakeClip(dir_, "fast.mp4", "mandelbrot=size=320x180", "h264", 5, "-r 30"), "its rate 30 fps is not the output's 25 fps"},
        {MakeClip(dir_, "untagged.mp4", "mandelbrot=size=320x180", "h264", 5, "-color_primaries unknown -color_trc unknown -colorspace unknown"),
         "its colour tags"},
    };
    ASSERT_FALSE(a.empty());
    for (const Different& d : cases) {
        SCOPED_TRACE(d.clip);
        ASSERT_FALSE(d.clip.empty());
        const RunResult r = Rollfx({"render", Path(a), Path(d.clip), "-o", Path("out.mp4"), "--offset", "2.3", "-q", "-y",
                                    "-v", "info"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(Path(d.clip).string() + ": video encoded: " + d.why), std::string::npos) << r.err;
        const int aEnd = FrameNamed(r.err, Path(a), "copied up to");
        ASSERT_EQ(aEnd, 50) << r.err;
        EXPECT_EQ(StrictDecode(dir_, "out.mp4"), "");
        EXPECT_EQ(Slice(FrameHashes(dir_, "out.mp4"), 0, 50), Slice(FrameHashes(dir_, a), 0, 50));

        const RunResult always = Rollfx({"render", Path(a), Path(d.clip), "-o", Path("always.mp4"), "--offset", "2.3",
                                         "-q", "--copy", "always"});
        EXPECT_EQ(always.status, 1);
        EXPECT_NE(always.err.find("--copy always: " + Path(d.clip).string() + ": cannot be copied: " + d.why),
                  std::string::npos)
            << always.err;
        EXPECT_FALSE(fs::exists(Path("always.mp4")));
    }
    // An A with no keyframe between its first frame and the roll: A is
    // encoded, B still copied.
    const std::string once = MakeClip(dir_, "once.mp4", "testsrc2=size=320x180", "h264", 6, "", ":keyint=1000:scenecut=0");
    const std::string b = MakeClip(dir_, "b.mp4", "mandelbrot=size=320x180", "h264", 5);
    ASSERT_FALSE(once.empty() || b.empty());
    const RunResult onlyB = Rollfx({"render", Path(once), Path(b), "-o", Path("b-copied.mp4"), "--offset", "2.3", "-q",
                                    "-v", "info"});
    ASSERT_EQ(onlyB.status, 0) << onlyB.err;
    EXPECT_NE(onlyB.err.find(Path(once).string() + ": video encoded: it has no keyframe before the roll's start"),
              std::string::npos)
        << onlyB.err;
    EXPECT_EQ(FrameNamed(onlyB.err, Path(b), "encoded up to its keyframe at"), 25) << onlyB.err;
    EXPECT_EQ(StrictDecode(dir_, "b-copied.mp4"), "");
    const auto joined = FrameHashes(dir_, "b-copied.mp4"), fromB = FrameHashes(dir_, b);
    EXPECT_EQ(Slice(joined, 57 + 25, joined.size()), Slice(fromB, 25, fromB.size()));

    // A join of more than two inputs whose clips all match is copied with
    // --copy always too, and decodes clean.
    const RunResult three =
        Rollfx({"render", Path(a), Path(b), Path(a), "-o", Path("three-always.mp4"), "-q", "--copy", "always"});
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(StrictDecode(dir_, "three-always.mp4"), "");

    // An output that takes no copied video: both clips encoded, said so.
    const RunResult webm = Rollfx({"render", Path(a), Path(a), "-o", Path("out.webm"), "-q", "-y", "-v", "info"});
    ASSERT_EQ(webm.status, 0) << webm.err;
    EXPECT_NE(webm.err.find("video encoded: the output is VP9, and only H.264 and HEVC are copied"), std::string::npos)
        << webm.err;
}

// Debian's chromium plays a copied join to its end: every frame decoded,
// the last one shown, the length the file states, no decode error. (Frames
// shown are counted too, but a loaded machine may drop some in playing.)
TEST_F(CopyCli, ChromiumPlaysACopiedJoin) {
    if (system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium";
    const std::string a = MakeClip(dir_, "a.mp4", "testsrc2=size=320x180", "h264", 6);
    const std::string b = MakeClip(dir_, "b.mp4", "mandelbrot=size=320x180", "h264", 5);
    ASSERT_FALSE(a.empty() || b.empty());
    // A pair, and a join of three copied between its rolls (the encoder
    // opened again for the second roll's stretch).
    const std::vector<std::vector<std::string>> jobs = {{"render", Path(a), Path(b), "--offset", "2.3"},
                                                        {"render", Path(a), Path(b), Path(a), "--duration", "1.3,0.7"}};
    for (std::vector<std::string> args : jobs) {
        SCOPED_TRACE(args.size());
        args.insert(args.end(), {"-o", Path("out.mp4"), "-q", "-y", "--copy", "always"});
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string command = "/usr/bin/python3 '" CHROMIUM_PLAY "' '" + Path("out.mp4").string() + "' >'" +
                                    Path("played.json").string() + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        const std::string played = Slurp(Path("played.json"));
        const int frames = static_cast<int>(FrameHashes(dir_, "out.mp4").size());
        auto number = [&](const std::string& key) {
            const size_t at = played.find("\"" + key + "\":");
            return at == std::string::npos ? -1.0 : atof(played.c_str() + at + key.size() + 3);
        };
        EXPECT_EQ(number("decoded"), frames) << played;
        EXPECT_GT(number("frames"), 0) << played;
        EXPECT_NEAR(number("lastMediaTime"), (frames - 1) / 25.0, 0.5 / 25) << played;
        EXPECT_NEAR(number("duration"), frames / 25.0, 0.001) << played;
        EXPECT_NE(played.find("\"error\":\"\""), std::string::npos) << played;
    }
}

}  // namespace
