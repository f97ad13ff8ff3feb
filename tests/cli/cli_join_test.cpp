// rollfx render with more than two inputs: the timeline docs/rollfx.md states
// (each clip whole, its roll out ending with it; a picture held between its
// rolls), each roll's look, the sound of every clip in step with its
// pictures and crossfaded at each roll, --list files, and an input that
// cannot be used stopping the job before anything is written.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "cli_support.h"
#include "media_input.h"

namespace {

class CliJoin : public Cli {};

using Bgr = std::array<int, 3>;

// The mean colour of a block of a picture (BGR bytes), 8x8 samples at
// (x, y) in a picture of kW x kH.
constexpr int kW = 64, kH = 36;
Bgr MeanAt(const Picture& p, int x0, int y0, int w, int h) {
    long sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += p.row(y)[3 * x + c];
    const long n = static_cast<long>(w) * h;
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

int Distance(const Bgr& a, const Bgr& b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// Every frame of a clip, made small.
std::vector<Picture> FramesOf(const fs::path& path, int count, double fps) {
    MediaInput in(path.string());
    in.SetOutputSize(kW, kH);
    std::vector<Picture> frames;
    for (int k = 0; k < count; ++k) frames.push_back(in.FrameAt((k + 0.5) / fps));
    return frames;
}

// An input of the job: how it is made and what it shows.
struct Input {
    std::string name;
    bool picture;
    double seconds;   // a clip's length
    double rate;      // a clip's frame rate
    Bgr colour;       // what its middle shows (BGR)
    double tone;      // its sound's steady tone, Hz; 0: no sound
};

// The output frames an input starts at and the rolls start at, by the
// The manual's rule: a clip plays whole, its roll out ending with it; a
// picture stands `hold` seconds alone between its rolls.
struct Expected {
    std::vector<int> inputFirst, rollFirst, rollFrames;
    int total = 0;
};

Expected Plan(const std::vector<Input>& inputs, const std::vector<double>& durations, double hold, double fps) {
    Expected e;
    int first = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        e.inputFirst.push_back(first);
        const int in = i == 0 ? 0 : e.rollFrames[i - 1];
        if (i + 1 == inputs.size()) {
            e.total = first + (inputs[i].picture ? in + static_cast<int>(std::lround(hold * fps))
                                                 : static_cast<int>(std::lround(inputs[i].seconds * fps)));
            break;
        }
        const int n = static_cast<int>(std::lround(durations[i] * fps));
        const int lead = inputs[i].picture ? in + static_cast<int>(std::lround(hold * fps))
                                           : static_cast<int>(std::lround((inputs[i].seconds - durations[i]) * fps));
        e.rollFirst.push_back(first + lead);
        e.rollFrames.push_back(n);
        first += lead;
    }
    return e;
}

// The length a file states (its container's), as rollfx plays a clip:
// Matroska states where the clip ends, so a video that starts late (behind
// its sound's priming, say) lasts that less its start.
double StatedSeconds(const fs::path& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return 0;
    InputFormatPtr format(opened);
    avformat_find_stream_info(opened, nullptr);
    if (opened->duration == AV_NOPTS_VALUE) return 0;
    double seconds = opened->duration / double(AV_TIME_BASE);
    const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (strstr(opened->iformat->name, "matroska") != nullptr && video >= 0) {
        const AVStream* s = opened->streams[video];
        if (s->start_time != AV_NOPTS_VALUE && s->start_time > 0) seconds -= s->start_time * av_q2d(s->time_base);
    }
    return seconds;
}

// The first 10 ms window from `from` to `to` where the `hz` tone reaches
// half of `amplitude`; -1 if none.
double Onset(const Sound& s, double hz, double amplitude, double from, double to) {
    for (double t = from; t < to; t += 0.002)
        if (Tone(s, hz, t, t + 0.01) > amplitude / 2) return t + 0.005;
    return -1;
}

constexpr double kFlash = 2.0;     // seconds into each clip: one white frame and a beep
constexpr double kBeepHz = 2500;   // the beep's tone
constexpr double kLevel = 0.25;    // each sound's amplitude

std::string MakeClip(const Input& in, const std::string& size, const std::string& extra) {
    char colour[16];
    snprintf(colour, sizeof colour, "0x%02X%02X%02X", in.colour[2], in.colour[1], in.colour[0]);
    std::string args = "-f lavfi -i \"color=c=" + std::string(colour) + ":s=" + size + ":r=" + std::to_string(in.rate) +
                       ":d=" + std::to_string(in.seconds) +
                       ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\\," +
                       std::to_string(static_cast<int>(std::lround(kFlash * in.rate))) + ")'\" ";
    if (in.tone > 0)
        args += "-f lavfi -i \"aevalsrc='" + std::to_string(kLevel) + "*sin(2*PI*" + std::to_string(in.tone) +
                "*t)+if(between(t\\," + std::to_string(kFlash) + "\\," + std::to_string(kFlash + 0.1) + ")\\," +
                std::to_string(kLevel) + "*sin(2*PI*" + std::to_string(kBeepHz) + "*t)\\,0)':s=48000:d=" +
                std::to_string(in.seconds) + "\" -c:a aac -b:a 192k ";
    return args + "-c:v libx264 -pix_fmt yuv420p " + extra + in.name;
}

}  // namespace

// Six inputs, pictures and clips of different rates and sizes, with and
// without sound, a phone clip stored on its side: the output is as long as
// the timeline says, each roll's first frame shows the input it leaves and
// its last the one it reaches, each clip's flash is on the frame the
// timeline puts it, its beep with it, and each roll crossfades the sound.
TEST_F(CliJoin, SixInputsFollowTheTimeline) {
    std::vector<Input> inputs = {
        {"title.png", true, 0, 0, {40, 40, 200}, 0},
        {"wide.mp4", false, 4, 25, {200, 60, 30}, 440},
        {"phone.mp4", false, 4, 30, {40, 180, 40}, 550},
        {"photo.jpg", true, 0, 0, {30, 200, 220}, 0},
        {"silent.mp4", false, 4, 24, {180, 40, 180}, 0},
        {"last.mkv", false, 4, 50, {210, 200, 40}, 660},
    };
    char colour[16];
    snprintf(colour, sizeof colour, "0x%02X%02X%02X", inputs[0].colour[2], inputs[0].colour[1], inputs[0].colour[0]);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=" + std::string(colour) + ":s=640x360 -frames:v 1 title.png"), 0);
    snprintf(colour, sizeof colour, "0x%02X%02X%02X", inputs[3].colour[2], inputs[3].colour[1], inputs[3].colour[0]);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=" + std::string(colour) + ":s=1600x900 -frames:v 1 -q:v 2 photo.jpg"), 0);
    ASSERT_EQ(Ffmpeg(dir_, MakeClip(inputs[1], "1280x720", "")), 0);
    // Stored 640x360, shown upright 360x640 between bars.
    ASSERT_EQ(Ffmpeg(dir_, MakeClip(inputs[2], "640x360", "-metadata:s:v:0 rotate=90 ")), 0);
    ASSERT_EQ(Ffmpeg(dir_, MakeClip(inputs[4], "960x540", "")), 0);
    ASSERT_EQ(Ffmpeg(dir_, MakeClip(inputs[5], "1024x576", "")), 0);

    const std::vector<double> durations = {1, 0.8, 1, 1.2, 1};
    const std::vector<std::string> directions = {"left", "up", "right"};
    std::vector<std::string> args = {"render"};
    for (const Input& in : inputs) args.push_back(Path(in.name));
    args.insert(args.end(), {"-o", Path("out.mp4"), "--duration", "1,0.8,1,1.2,1", "--direction", "left,up,right",
                             "--hold", "2", "-v", "info"});
    const RunResult run = Rollfx(args);
    ASSERT_EQ(run.status, 0) << run.err;

    // The first clip's frame and rate, not the title picture's.
    const double fps = 25;
    for (Input& in : inputs)
        if (!in.picture) in.seconds = StatedSeconds(Path(in.name));
    const ClipFacts facts = Inspect(Path("out.mp4"));
    EXPECT_EQ(facts.width, 1280);
    EXPECT_EQ(facts.height, 720);
    EXPECT_EQ(av_cmp_q(facts.rate, AVRational{25, 1}), 0);
    const Expected e = Plan(inputs, durations, 2, fps);
    ASSERT_EQ(facts.frames, e.total);
    // -v info's timeline says when each roll starts.
    for (size_t r = 0; r < e.rollFirst.size(); ++r) {
        char line[96];
        snprintf(line, sizeof line, "roll %zu at %.2f s", r + 1, e.rollFirst[r] / fps);
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }

    const std::vector<Picture> frames = FramesOf(Path("out.mp4"), e.total, fps);
    auto middle = [&](int k) { return MeanAt(frames[static_cast<size_t>(k)], kW / 2 - 2, kH / 2 - 2, 4, 4); };
    const int tolerance = 24;
    for (size_t r = 0; r < e.rollFirst.size(); ++r) {
        SCOPED_TRACE("roll " + std::to_string(r + 1));
        const int first = e.rollFirst[r], last = first + e.rollFrames[r] - 1;
        const Bgr& from = inputs[r].colour;
        const Bgr& to = inputs[r + 1].colour;
        EXPECT_LE(Distance(middle(first), from), tolerance);
        EXPECT_LE(Distance(middle(last), to), tolerance);
        // The roll starts on its frame: its first frame is the input it
        // leaves alone, the next has the cylinder at the edge it starts
        // from; and it ends on its frame, the one before the last still
        // showing some of that input or the cylinder at the far edge.
        const std::string& d = directions[r % directions.size()];
        auto edge = [&](int k, bool start) {
            const bool atLast = (d == "left" || d == "up") == start;
            if (d == "left" || d == "right") return MeanAt(frames[static_cast<size_t>(k)], atLast ? kW - 1 : 0, kH / 2 - 2, 1, 4);
            return MeanAt(frames[static_cast<size_t>(k)], kW / 2 - 2, atLast ? kH - 1 : 0, 4, 1);
        };
        EXPECT_LE(Distance(edge(first, true), edge(first - 1, true)), tolerance);
        EXPECT_GT(Distance(edge(first + 1, true), edge(first, true)), tolerance);
        EXPECT_LE(Distance(edge(last, false), edge(last + 1, false)), tolerance);
        EXPECT_GT(Distance(edge(last - 1, false), edge(last, false)), tolerance);
    }

    // Each clip's flash on the frame the timeline puts it, its beep with it.
    const Sound s = ReadSound(Path("out.mp4"));
    ASSERT_GT(s.rate, 0);
    EXPECT_NEAR(static_cast<double>(s.samples.size()) / s.rate, e.total / fps, 0.05);
    const Bgr white{235, 235, 235};
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].picture) continue;
        SCOPED_TRACE(inputs[i].name);
        const double at = e.inputFirst[i] / fps + kFlash;
        const int flash = static_cast<int>(std::lround(at * fps));
        int brightest = -1;
        for (int k = flash - 5; k <= flash + 5; ++k)
            if (Distance(middle(k), white) <= tolerance) brightest = brightest < 0 ? k : brightest;
        EXPECT_EQ(brightest, flash);
        const double beep = Onset(s, kBeepHz, kLevel, at - 0.3, at + 0.3);
        if (inputs[i].tone > 0)
            EXPECT_NEAR(beep, at, 0.012) << "the beep against its flash at " << at << " s";
        else
            EXPECT_EQ(beep, -1) << "a clip without sound is silent";
    }

    // Over each roll the sound crossfades: the input it leaves alone before
    // it, both at about half in its middle, the one it reaches after.
    for (size_t r = 0; r < e.rollFirst.size(); ++r) {
        SCOPED_TRACE("roll " + std::to_string(r + 1));
        const double start = e.rollFirst[r] / fps, end = (e.rollFirst[r] + e.rollFrames[r]) / fps;
        const double mid = (start + end) / 2;
        const Input& a = inputs[r];
        const Input& b = inputs[r + 1];
        if (a.tone > 0) {
            EXPECT_NEAR(Tone(s, a.tone, start - 0.3, start - 0.05) / kLevel, 1, 0.1);
            EXPECT_NEAR(Tone(s, a.tone, mid - 0.05, mid + 0.05) / kLevel, 0.5, 0.15);
            EXPECT_LT(Tone(s, a.tone, end + 0.05, end + 0.3) / kLevel, 0.03);
        }
        if (b.tone > 0) {
            EXPECT_LT(Tone(s, b.tone, start - 0.3, start - 0.05) / kLevel, 0.03);
            EXPECT_NEAR(Tone(s, b.tone, mid - 0.05, mid + 0.05) / kLevel, 0.5, 0.15);
            EXPECT_NEAR(Tone(s, b.tone, end + 0.05, end + 0.3) / kLevel, 1, 0.1);
        }
    }
}

// A --list file: one input a line, names relative to the list, each line's
// look for the roll after it, a picture's hold. The job is the one the
// command line's lists make, byte for byte; a line's hold is that
// picture's alone.
TEST_F(CliJoin, AListGivesEachRollItsLook) {
    fs::create_directories(Path("job/clips"));
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=320x180 -frames:v 1 title.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i smptebars=s=320x180 -frames:v 1 end.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 -c:a aac "
                           "-shortest job/clips/c.mp4"),
              0);
    auto writeList = [&](const std::string& endHold) {
        std::ofstream list(Path("job/list.txt"));
        list << "# a title, a clip and an end card\n\n"
             << "../title.png | direction=up hold=1\n"
             << "clips/c.mp4  | duration=0.5 colour=#ff0000 reverse\n"
             << Path("end.png").string() << " | hold=" << endHold << "\n";
    };
    writeList("1");
    RunResult run = Rollfx({"render", "--list", Path("job/list.txt"), "-o", Path("list.mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Rollfx({"render", Path("title.png"), Path("job/clips/c.mp4"), Path("end.png"), "-o", Path("lists.mp4"),
                  "--direction", "up,left", "--duration", "1,0.5", "--colour", "white,#ff0000", "--reverse=no,yes",
                  "--hold", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Slurp(Path("list.mp4")), Slurp(Path("lists.mp4")));

    writeList("0.4");
    run = Rollfx({"render", "--list", Path("job/list.txt"), "-o", Path("held.mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The title 1 s, its roll 1 s, the clip's 2 s ending with a 0.5 s roll,
    // then the end card 0.4 s.
    const std::vector<Input> inputs = {{"title.png", true, 0, 0, {}, 0}, {"c.mp4", false, 2, 25, {}, 440},
                                       {"end.png", true, 0, 0, {}, 0}};
    const Expected e = Plan(inputs, {1, 0.5}, 1, 25);
    EXPECT_EQ(Inspect(Path("list.mp4")).frames, e.total);
    EXPECT_EQ(Inspect(Path("held.mp4")).frames, e.total - 15);
}

// An input that cannot be used, anywhere in the job, or a look with no roll
// or no meaning, stops the job before anything is written, and the message
// names it (and an input's place).
TEST_F(CliJoin, ABadInputOrLookStopsTheJobFirst) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=160x90 -frames:v 1 p.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -c:v libx264 c.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x90:r=25:d=0.6 -c:v libx264 short.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x90:r=25:d=1.6 -c:v libx264 brief.mp4"), 0);
    {
        std::ofstream broken(Path("broken.mp4"));
        broken << "not a clip at all, only words";
        std::ofstream list(Path("bad.txt"));
        list << "p.png\nc.mp4 | direction=sideways\np.png\n";
    }
    struct Case {
        std::vector<std::string> inputs, extra;
        int status;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {{"p.png", "c.mp4", "p.png", "missing.mp4", "c.mp4"}, {}, 1, {"missing.mp4 (input 4 of 5): "}},
        {{"p.png", "c.mp4", "p.png", "broken.mp4", "c.mp4"}, {}, 1, {"broken.mp4 (input 4 of 5): "}},
        {{"p.png", "c.mp4", "p.png", "short.mp4", "c.mp4"}, {}, 1, {"short.mp4 (input 4) lasts only 0.6 s, less than the roll"}},
        {{"p.png", "c.mp4", "p.png", "brief.mp4", "c.mp4"}, {}, 1,
         {"brief.mp4 (input 4) lasts only 1.6 s, less than its two rolls (1 s in, 1 s out)"}},
        {{"p.png", "c.mp4", "p.png"}, {"--direction", "left,up,right"}, 2,
         {"--direction left,up,right: 3 values for 2 rolls: \"right\" has no roll"}},
        {{"p.png", "c.mp4", "p.png"}, {"--colour", "white,nocolour"}, 2, {"--colour white,nocolour: item nocolour: unknown colour"}},
        {{"p.png", "c.mp4", "p.png"}, {"--offset", "1"}, 2, {"--offset: applies to a job of two inputs"}},
        {{}, {"--list", "bad.txt"}, 2, {"bad.txt:2: direction sideways: unknown direction"}},
        {{"p.png"}, {}, 2, {"give two inputs or more"}},
        {{"p.png", "c.mp4", "p.png"}, {"--audio", "gone.mp3"}, 1, {"gone.mp3: cannot open"}},
        {{"p.png", "c.mp4", "p.png"}, {"--audio", "p.png"}, 1, {"p.png: --audio: holds no sound"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says[0]);
        const std::set<std::string> before = Files();
        std::vector<std::string> args = {"render"};
        for (const std::string& in : c.inputs) args.push_back(Path(in));
        args.insert(args.end(), {"-o", Path("out.mp4")});
        for (const std::string& x : c.extra) args.push_back(x.find('.') != std::string::npos ? Path(x).string() : x);
        const RunResult run = Rollfx(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& part : c.says) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        EXPECT_EQ(Files(), before);
    }
}

// --audio lays one track under the whole output, looped where it is
// shorter and faded out at the end, over the clips' sound or in its place.
TEST_F(CliJoin, MusicLiesUnderTheWholeOutput) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=160x90 -frames:v 1 p.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x90:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3 -c:v libx264 "
                           "-c:a aac -shortest c.mp4"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i sine=f=880:r=44100:d=1.5 music.wav"), 0);
    // The picture alone 1 s, a 1 s roll, the clip alone 1 s, a 1 s roll,
    // the picture alone 1 s: 5 s.
    for (const std::string mix : {"over", "replace"}) {
        SCOPED_TRACE(mix);
        const RunResult run = Rollfx({"render", Path("p.png"), Path("c.mp4"), Path("p.png"), "-o", Path("out.mp4"), "-y",
                                      "--hold", "1", "--audio", Path("music.wav"), "--audio-mix", mix});
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound s = ReadSound(Path("out.mp4"));
        ASSERT_GT(s.rate, 0);
        EXPECT_EQ(s.rate, 48000) << "the clip's rate";
        EXPECT_NEAR(static_cast<double>(s.samples.size()) / s.rate, 5, 0.05);
        const double full = 0.125;
        // The music from the start, again after its 1.5 s, to the end.
        EXPECT_NEAR(Tone(s, 880, 0.1, 0.9) / full, 1, 0.1);
        EXPECT_NEAR(Tone(s, 880, 1.6, 2.4) / full, 1, 0.1);
        EXPECT_NEAR(Tone(s, 880, 3.1, 3.9) / full, 1, 0.1);
        // Its last second faded out.
        EXPECT_NEAR(Tone(s, 880, 4.45, 4.55) / full, 0.5, 0.1);
        EXPECT_LT(Tone(s, 880, 4.85, 4.95) / full, 0.15);
        // The clip's own sound over its part alone, or not at all.
        EXPECT_NEAR(Tone(s, 440, 2.05, 2.95) / full, mix == "over" ? 1 : 0, 0.1);
    }
}

// The output's frame: the first clip's, not a title picture's nor an
// animated picture's before it; for pictures alone the first one's shape,
// made smaller (never larger) to fit in 1920x1080; --size above all.
TEST_F(CliJoin, TheFrameIsTheFirstClips) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=640x360 -frames:v 1 title.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=200x150:r=10:d=1 sticker.gif"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=320x180:r=30:d=1.5 -c:v libx264 -pix_fmt yuv420p c.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=4032x3024 -frames:v 1 -q:v 3 photo.jpg"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=640x480 -frames:v 1 small.png"), 0);
    struct Case {
        std::vector<std::string> inputs, extra;
        int width, height;
        AVRational rate;
    };
    const Case cases[] = {
        {{"title.png", "c.mp4", "small.png"}, {}, 320, 180, {30, 1}},
        {{"title.png", "c.mp4"}, {}, 320, 180, {30, 1}},
        {{"sticker.gif", "title.png", "c.mp4"}, {}, 320, 180, {30, 1}},
        {{"sticker.gif", "title.png"}, {}, 200, 150, {25, 1}},
        {{"photo.jpg", "small.png", "title.png"}, {}, 1440, 1080, {25, 1}},
        {{"small.png", "photo.jpg"}, {}, 640, 480, {25, 1}},
        {{"title.png", "c.mp4", "photo.jpg"}, {"--size", "400x300", "--fps", "10"}, 400, 300, {10, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs[0] + " " + c.inputs[1]);
        std::vector<std::string> args = {"render"};
        for (const std::string& in : c.inputs) args.push_back(Path(in));
        args.insert(args.end(), {"-o", Path("out.mp4"), "-y", "--hold", "0.5", "--duration", "0.5"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = Rollfx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const ClipFacts facts = Inspect(Path("out.mp4"));
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(av_cmp_q(facts.rate, c.rate), 0) << facts.rate.num << "/" << facts.rate.den;
    }
}
