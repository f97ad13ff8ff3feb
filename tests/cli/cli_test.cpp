// rollfx end to end: the real program on real files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "media_input.h"
#include "media_output.h"
#include "module_host.h"
#include "render/roll_frame.h"
#include "rgb_frames.h"
#include "transition.h"

namespace {

// Draws one random number per colour byte, row by row, and keeps its low 8 bits. The C++ standard
// fixes what mt19937 yields for a seed, so the same size and seed give the same picture on every
// machine, and a test can make it again instead of storing it.
Picture Pattern(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Picture p = Picture::Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) p.row(y)[x] = static_cast<uint8_t>(rng());
    return p;
}

// Reads a picture back through the program's own input code. The check is an EXPECT because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
Picture ReadPicture(const fs::path& path, int w, int h) {
    MediaInput in(path.string());
    EXPECT_TRUE(in.still()) << path;
    in.SetOutputSize(w, h);
    return in.FrameAt(0);
}

// A silent clip of random pictures, written by rollfx's own writer.
void WriteClip(const fs::path& path, int w, int h, int frames, int fps, uint32_t seed) {
    // The path decides the plan, the plan's pixel format decides the working format, and that
    // decides the colour. The writer and the converter are both built from the finished f, so it
    // has to be filled in first.
    const PlannedOutput plan = PlanOutput(path.string());
    FrameFormat f;
    f.width = f.fitWidth = w;
    f.height = f.fitHeight = h;
    f.format = WorkingFormatFor(plan.pixFmt);
    f.colour = ColourForFormat(f.format, DefaultVideoColour(w, h));
    MediaOutput out(plan, f, AVRational{fps, 1}, std::nullopt, false);
    RgbConverter rgb(f);
    // Frame i is made from seed + i, so clips whose seed ranges do not overlap share no picture:
    // 20 frames from seed 10 use 10 to 29, and 15 frames from seed 50 use 50 to 64.
    for (int i = 0; i < frames; ++i) out.WriteVideo(rgb.FromPicture(Pattern(w, h, seed + i)));
    out.Finish();
}

// Two pictures to a PNG sequence: every frame is the module's own output for
// progress i / (n - 1), byte for byte, whatever the number of jobs.
TEST_F(Cli, PictureSequenceIsTheModulesOutput) {
    // Both sides are odd, and a row of 37 * 3 = 111 bytes is no multiple of four, so a mistake in
    // row padding would show as wrong bytes.
    const int w = 37, h = 23;
    const Picture a = Pattern(w, h, 1), b = Pattern(w, h, 2);
    WritePng(Path("a.png"), a, false);
    WritePng(Path("b.png"), b, false);
    fs::create_directories(Path("one"));
    fs::create_directories(Path("four"));

    // The region ends at 3 + 30 = 33 of 37 across and 2 + 17 = 19 of 23 down, which leaves a
    // margin on every side where the module's output is compared too.
    const std::vector<std::string> common = {"render", Path("a.png"), Path("b.png"), "--duration", "0.25", "--fps", "20",
                                             "--direction", "up", "--colour", "#336699", "--region", "3,2,30,17"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-o", Path("one/f-%03d.png")});
    const RunResult run = Rollfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";

    // The same job again with four jobs, into its own folder so that the two sets of files can be
    // compared name by name.
    args = common;
    args.insert(args.end(), {"-o", Path("four/f-%03d.png"), "--jobs", "4", "-q"});
    ASSERT_EQ(Rollfx(args).status, 0);

    const int n = 5;  // 0.25 s at 20 fps
    // The module is loaded into the test itself and given the same pictures and look as the
    // command line. These settings must stay in step with `common`, or the expected frames are
    // those of another job.
    ModuleHost module(ROLL_NATIVE_MODULE);
    ModuleLook look;
    look.direction = 2;
    // COLORREF keeps red in the lowest byte, so the bytes 33 66 99 are written here in reverse.
    look.colour = 0x996633;  // COLORREF of #336699
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "f-%03d.png", i);
        Picture expected;
        // With n = 5 the progress runs 0, 0.25, 0.5, 0.75, 1, so the first and last frames are the
        // two ends of the roll.
        module.Render(a, b, expected, Region{3, 2, 30, 17}, look, RollFrameProgress(i, n));
        // The first check compares decoded pixels with the module's output. The second compares
        // whole files, so the PNG compression must not depend on the number of jobs either.
        EXPECT_EQ(ReadPicture(Path("one") / name, w, h).bytes, expected.bytes) << name;
        EXPECT_EQ(Slurp(Path("one") / name), Slurp(Path("four") / name)) << name << " with 4 jobs";
    }
    // Numbering starts at 000, so 005 would be a sixth frame.
    EXPECT_FALSE(fs::exists(Path("one/f-005.png")));
    EXPECT_EQ(RollFrameProgress(n - 1, n), 1.0f);
    EXPECT_EQ(RollFrameProgress(0, n), 0.0f);
}

// Clip to clip: A up to the offset, the transition, then the rest of B.
TEST_F(Cli, ClipToClipTimeline) {
    WriteClip(Path("a.mkv"), 48, 32, 20, 10, 10);  // 2 s
    WriteClip(Path("b.mkv"), 64, 64, 15, 10, 50);  // 1.5 s, scaled to A's size with bars
    // Neither a size nor a rate is given, so the checks below also show that the output takes both
    // from A.
    const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", Path("out.mp4"), "--offset", "1",
                            "--duration", "0.5", "--sheet", Path("sheet.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    const ClipFacts facts = Inspect(Path("out.mp4"));
    // At 10 fps the offset of 1 s keeps 10 frames of A, the roll of 0.5 s takes 5, and B has 15 -
    // 5 = 10 left after it.
    EXPECT_EQ(facts.frames, 10 + 5 + 10);
    EXPECT_EQ(facts.width, 48);
    EXPECT_EQ(facts.height, 32);
    EXPECT_EQ(av_cmp_q(facts.rate, AVRational{10, 1}), 0) << facts.rate.num << "/" << facts.rate.den;
    EXPECT_TRUE(fs::file_size(Path("sheet.png")) > 0);
    // The exact set of names also catches temporary files left beside the outputs.
    EXPECT_EQ(Files(), (std::set<std::string>{"a.mkv", "b.mkv", "out.mp4", "sheet.png"}));
}

// demo gets no input files, and its -o names a folder that does not exist yet, so the command has
// to create it.
TEST_F(Cli, DemoWritesItsThreeFiles) {
    const RunResult run = Rollfx({"demo", "-o", Path("out"), "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"out/demo.mp4", "out/demo.gif", "out/demo-sheet.png"}) {
        ASSERT_TRUE(fs::exists(Path(name))) << name;
        // The size limit rules out a file that holds little more than a header.
        EXPECT_GT(fs::file_size(Path(name)), 1000u) << name;
    }
    const ClipFacts mp4 = Inspect(Path("out/demo.mp4"));
    EXPECT_EQ(mp4.frames, 50);
    EXPECT_EQ(mp4.width, 640);
    EXPECT_EQ(Inspect(Path("out/demo.gif")).frames, 50);
    // The names of the written files go to standard output even with -q.
    EXPECT_NE(run.out.find("demo.gif"), std::string::npos) << "prints what it wrote";
}

// Bad input: a clear message naming what is wrong, a non-zero exit, and no
// file left behind.
TEST_F(Cli, BadInputFailsCleanly) {
    // Every file the cases use has to be made before the Files() snapshot further down, because
    // each run is compared with that list.
    WritePng(Path("a.png"), Pattern(16, 12, 1), false);
    WritePng(Path("b.png"), Pattern(16, 12, 2), false);
    WriteClip(Path("clip.mkv"), 16, 12, 10, 10, 3);
    WriteClip(Path("long.mkv"), 16, 12, 40, 10, 5);
    {
        // A clip cut off at 40% of its bytes: its header still states 4 s.
        const std::string clip = Slurp(Path("long.mkv"));
        std::ofstream(Path("cut.mkv"), std::ios::binary) << clip.substr(0, clip.size() * 4 / 10);
        fs::remove(Path("long.mkv"));
        // The link has another name but leads to the same file as clip.mkv, so comparing path
        // strings would not reveal that the output is an input.
        fs::create_symlink(Path("clip.mkv"), Path("link.mkv"));
        // This is the name that f-%d.png gives to frame 7, so only one frame of that sequence
        // collides with the input.
        fs::copy_file(Path("a.png"), Path("f-7.png"));
        const std::string png = Slurp(Path("a.png"));
        std::ofstream(Path("truncated.png"), std::ios::binary) << png.substr(0, png.size() / 2);
        // The seed is fixed, so the noise is the same bytes in every run.
        std::mt19937 rng(9);
        std::string noise(4000, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        std::ofstream(Path("noise.png"), std::ios::binary) << noise;
        // Opening the stream is enough to create the file with no bytes in it.
        std::ofstream(Path("empty.png"), std::ios::binary);
        // A PNG header that claims a picture 0 pixels wide.
        std::ofstream(Path("zero.png"), std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x0c\x08\x02\0\0\0\0\0\0\0", 33);
        // A sound file: a WAV header and a little silence, no video.
        std::string wav = "RIFF";
        // WAV numbers are little-endian, so the lowest byte goes first: 836, or 0x344, is written
        // as 44 03 00 00.
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
        auto u16 = [&](uint16_t v) { wav += static_cast<char>(v); wav += static_cast<char>(v >> 8); };
        // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the format chunk, 8 of the
        // data chunk's header and 800 of samples, 836 in all.
        u32(36 + 800);
        wav += "WAVEfmt ";
        // A 16-byte format chunk: PCM, one channel, 8000 samples a second, 8000 * 2 = 16000 bytes
        // a second, 2 bytes per sample, 16 bits.
        u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
        wav += "data";
        u32(800);
        wav += std::string(800, '\0');
        std::ofstream(Path("sound.wav"), std::ios::binary) << wav;
        std::ofstream(Path("exists.mp4")) << "keep me";
    }
    const std::string a = Path("a.png"), b = Path("b.png"), out = Path("out.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // what the error must say
    };
    // The numbers follow from the inputs: clip.mkv has 10 frames at 10 fps, so it lasts 1 s, and
    // an offset of 0.5 with a duration of 0.8 would need 1.3 s. The region 10,10,10,10 would reach
    // 20 in a frame of 16x12.
    const Case cases[] = {
        {{"render", Path("missing.png"), b, "-o", out}, "missing.png: cannot open"},
        {{"render", a, Path("truncated.png"), "-o", out}, "truncated.png:"},
        {{"render", Path("noise.png"), b, "-o", out}, "noise.png:"},
        {{"render", Path("empty.png"), b, "-o", out}, "empty.png:"},
        {{"render", a, Path("zero.png"), "-o", out}, "zero.png:"},
        {{"render", Path("sound.wav"), b, "-o", out}, "sound.wav: has no video stream"},
        {{"render", a, b, "-o", out, "--duration", "0"}, "--duration"},
        {{"render", a, b, "-o", out, "--duration", "-1"}, "--duration"},
        {{"render", Path("clip.mkv"), b, "-o", out, "--offset", "5"}, "beyond the end of"},
        {{"render", a, b, "-o", out, "--direction", "sideways"}, "--direction sideways: unknown direction"},
        {{"render", a, b, "-o", out, "--colour", "blurple"}, "--colour blurple: unknown colour"},
        {{"render", a, b, "-o", out, "--colour", "#12345"}, "--colour #12345"},
        {{"render", a, b, "-o", out, "--region", "10,10,10,10"}, "--region 10,10,10,10: must lie inside the 16x12 frame"},
        {{"render", a, b, "-o", out, "--region", "1,2,3"}, "--region 1,2,3: expected 4 numbers"},
        {{"render", a, b, "-o", Path("exists.mp4")}, "exists.mp4: already exists"},
        {{"render", a, b, "-o", Path("nowhere/out.mp4")}, "does not exist"},
        {{"render", a, b, "-o", Path("out.xyz")}, "cannot tell the output format"},
        {{"render", a, b, "-o", Path("f-%s.png")}, "one %d"},
        {{"render", a, b, "-o", out, "--sheet", Path("sheet.jpg")}, "sheet.jpg: a contact sheet is written as a .png"},
        {{"render", a, b, "-o", out, "--module", Path("b.png")}, "cannot load the roll module"},
        // An output that is an input is refused, even with -y.
        {{"render", Path("clip.mkv"), b, "-o", Path("clip.mkv"), "-y"}, "clip.mkv: is the input"},
        {{"render", a, Path("clip.mkv"), "-o", Path("link.mkv"), "-y"}, "link.mkv: is the input"},
        {{"render", a, b, "-o", out, "--sheet", a, "-y"}, "a.png: is the input"},
        {{"render", Path("f-7.png"), b, "-o", Path("f-%d.png"), "-y"}, "f-%d.png: frame 7 would overwrite the input"},
        // Timing that does not fit the clips names their length.
        {{"render", a, b, "-o", out, "--offset", "0.5"}, "are both pictures"},
        {{"render", Path("clip.mkv"), b, "-o", out, "--duration", "3"}, "clip.mkv lasts only 1 s"},
        {{"render", a, Path("clip.mkv"), "-o", out, "--duration", "3"}, "clip.mkv lasts only 1 s"},
        {{"render", Path("clip.mkv"), b, "-o", out, "--offset", "0.5", "--duration", "0.8"},
         "would run past the end of " + Path("clip.mkv").string() + ", which lasts 1 s"},
        // A clip whose pictures stop long before its stated end.
        {{"render", a, Path("cut.mkv"), "-o", out, "--duration", "0.5"}, "cut.mkv: its pictures end at"},
        {{"render", a, b, "-o", out, "--pix-fmt", "rgb24"}, "--pix-fmt rgb24: the libx264 encoder takes yuv420p"},
        {{"render", a, b, "-o", Path("out.gif"), "--pix-fmt", "yuv444p"}, "--pix-fmt applies to video outputs"},
        {{"render", a, b, "-o", out, "-v", "loud"}, "--loglevel"},
    };
    const std::set<std::string> before = Files();
    // All cases share one folder, so a case that leaves a file behind makes the later ones fail as
    // well: look at the first failure. The checks are EXPECTs, so one bad case does not stop the
    // rest.
    for (const Case& c : cases) {
        const RunResult run = Rollfx(c.args);
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        EXPECT_NE(run.status, 0) << shown;
        // The message only has to occur somewhere in standard error, so its wording around that
        // part may change.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\nsaid: " << run.err;
        EXPECT_EQ(Files(), before) << shown << ": left files behind";
    }
    // The snapshot compares names only, so the refused overwrite is checked by content.
    EXPECT_EQ(Slurp(Path("exists.mp4")), "keep me");
}

// The option forms FFmpeg users write, and the exit statuses: 2 for an
// option that makes no sense in itself, 1 for a job that cannot be done.
TEST_F(Cli, OptionsReadAsFfmpegReadsThem) {
    WritePng(Path("a.png"), Pattern(16, 12, 1), false);
    WritePng(Path("b.png"), Pattern(16, 12, 2), false);
    WriteClip(Path("clip.mkv"), 16, 12, 10, 10, 3);
    std::ofstream(Path("exists.mp4")) << "keep me";
    // The job that meets this file writes 0.2 s at 25 fps, frames 000 to 004. The clash is with
    // the fourth, yet frames 000 to 002 must not be left behind either.
    std::ofstream(Path("s-003.png")) << "keep me";
    const std::string a = Path("a.png"), b = Path("b.png"), out = Path("out.mp4");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"render", a, b, "-o", out, "--fps", "thirty"}, 2, "--fps thirty: not a frame rate"},
        {{"render", a, b, "-o", out, "--fps", "0/1"}, 2, "--fps 0/1"},
        {{"render", a, b, "-o", out, "--duration", "1:xx"}, 2, "--duration 1:xx: not a time"},
        {{"render", a, b, "-o", out, "--size", "12"}, 2, "--size 12: not a size"},
        {{"render", a, b, "-o", out, "--colour", "#12g"}, 2, "--colour #12g: unknown colour"},
        {{"render", a, b, "-o", out, "--colour", "random"}, 2, "--colour random: unknown colour"},
        {{"render", a, b, "-o", out, "--direction", "sideways"}, 2, "--direction sideways"},
        {{"render", a, b, "-o", out, "--crf", "99"}, 2, "--crf"},
        {{"render", a, b, "-o", out, "--preset", "quick"}, 2, "--preset"},
        {{"render", a, b, "-o", out, "--codec", "mpeg2"}, 2, "--codec"},
        {{"render", a, b, "-o", out, "--codec", "prores"}, 2, "out.mp4: a .mp4 file cannot hold prores video"},
        {{"render", a, b, "-o", Path("out.webm"), "--preset", "slow"}, 2, "--preset slow: presets are x264's"},
        {{"render", a, b, "-o", Path("out.mov"), "--codec", "prores", "--crf", "20"}, 2, "ProRes has no CRF"},
        {{"render", a, b, "-o", Path("out.gif"), "--codec", "h264"}, 2, "apply to video outputs"},
        {{"render", a, b, "-o", out, "-n", "-y"}, 2, "excludes"},
        {{"render", a, b, "-o", out, "--jobs", "-1"}, 2, "--jobs"},
        {{"render", a, b}, 2, "--output"},
        // Jobs that cannot be done: exit 1.
        {{"render", a, b, "-o", Path("exists.mp4"), "-n"}, 1, "exists.mp4: already exists"},
        {{"render", a, b, "-o", Path("s-%03d.png"), "--duration", "0.2", "--fps", "25"}, 1,
         "s-003.png: already exists"},
        {{"render", Path("clip.mkv"), b, "-o", out, "--offset", "00:00:05"}, 1, "beyond the end of"},
    };
    const std::set<std::string> before = Files();
    for (const Case& c : cases) {
        const RunResult run = Rollfx(c.args);
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        // Here the status must match exactly, where the test above accepts whatever is not 0.
        EXPECT_EQ(run.status, c.status) << shown << "\nsaid: " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\nsaid: " << run.err;
        EXPECT_EQ(Files(), before) << shown << ": left files behind";
    }
    EXPECT_EQ(Slurp(Path("exists.mp4")), "keep me");
    EXPECT_EQ(Slurp(Path("s-003.png")), "keep me");

    // Forms that mean the same thing give the same frames.
    struct Same {
        // Each list is an option followed by its value. The loop below reads element 0 as the
        // option's name and element 1 as the value to report, and takes it that both lists name
        // the same option.
        std::vector<std::string> one, other;
    };
    const Same same[] = {
        {{"--colour", "#f0a"}, {"--colour", "#FF00AA"}},
        {{"--colour", "mediumpurple"}, {"--colour", "#9370DB"}},  // CSS's value, not FFmpeg's
        {{"--colour", "Teal"}, {"--colour", "#008080"}},          // a name from FFmpeg's table
        {{"--direction", "UP"}, {"--direction", "up"}},
        {{"--duration", "00:00:00.250"}, {"--duration", "0.25"}},
        {{"--fps", "ntsc"}, {"--fps", "30000/1001"}},
    };
    for (const Same& c : same) {
        std::vector<std::string> sets[2] = {c.one, c.other};
        std::string files[2];
        for (int k = 0; k < 2; ++k) {
            const fs::path dir = Path("same" + std::to_string(k));
            // Both folders are used again for every pair, so they are emptied first, or frames of
            // the pair before would be read as this one's.
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::vector<std::string> args = {"render", a, b, "-o", (dir / "f-%02d.png").string()};
            // The usual duration and rate, 0.25 s at 20 fps or 5 frames, are added only where the
            // pair does not set that option itself, so that no option is given twice.
            if (c.one[0] != "--duration") args.insert(args.end(), {"--duration", "0.25"});
            if (c.one[0] != "--fps") args.insert(args.end(), {"--fps", "20"});
            args.insert(args.end(), sets[k].begin(), sets[k].end());
            const RunResult run = Rollfx(args);
            ASSERT_EQ(run.status, 0) << c.one[0] << " " << sets[k][1] << ": " << run.err;
            for (const auto& e : fs::directory_iterator(dir)) files[k] += e.path().filename().string() + Slurp(e.path());
        }
        // Two runs that wrote nothing would compare equal, so there must be something to compare.
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[0], files[1]) << c.one[0] << " " << c.one[1] << " against " << c.other[1];
    }

    // A rational rate is kept exactly; a named size is that size.
    const RunResult run = Rollfx({"render", Path("clip.mkv"), b, "-o", Path("ntsc.mkv"), "--fps", "30000/1001",
                                  "--size", "sqcif", "--duration", "0.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ClipFacts facts = Inspect(Path("ntsc.mkv"));
    // An exact comparison of fractions: a rate rounded to 29.97 would fail.
    EXPECT_EQ(av_cmp_q(facts.rate, AVRational{30000, 1001}), 0) << facts.rate.num << "/" << facts.rate.den;
    EXPECT_EQ(facts.width, 128);
    EXPECT_EQ(facts.height, 96);
}

// Threads change nothing: a clip-to-clip job written as pictures with one
// thread, four, and one per core gives the same bytes in every frame
// (decoding ahead, the filters' threads, the roll's pool, PNG's frame
// threads), and a sequence's frames come out in order.
TEST_F(Cli, ThreadsGiveTheSameFrames) {
    WriteClip(Path("a.mkv"), 96, 64, 12, 10, 20);
    WriteClip(Path("b.mkv"), 80, 80, 12, 10, 40);  // scaled into A's frame with bars
    std::vector<std::string> outputs;
    // Each count writes to its own folder, and 0 asks for one job per core.
    for (const char* jobs : {"1", "4", "0"}) {
        const fs::path dir = Path(std::string("jobs") + jobs);
        fs::create_directories(dir);
        const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", (dir / "f-%03d.png").string(),
                                      "--offset", "0.3", "--duration", "0.6", "--jobs", jobs});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string all;
        int count = 0;
        // Reading by number puts the frames in sequence order and stops at the first gap, so a
        // missing frame shows as a count that is too low.
        for (int i = 0;; ++i) {
            char name[32];
            snprintf(name, sizeof name, "f-%03d.png", i);
            if (!fs::exists(dir / name)) break;
            all += Slurp(dir / name);
            ++count;
        }
        // At 10 fps the offset of 0.3 s is 3 frames and the roll of 0.6 s is 6, which leaves 12 -
        // 6 = 6 of B, 15 in all.
        EXPECT_EQ(count, 3 + 12 - 6 + 6) << "jobs " << jobs;  // A's 3, the roll's 6, the rest of B's 12
        outputs.push_back(all);
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "4 jobs";
    EXPECT_EQ(outputs[0], outputs[2]) << "one job per core";

    // And a video's roll frames decode the same whatever the threads, where
    // the encoder is told to be exact (x264 lossless, one thread each).
    for (const char* jobs : {"1", "3"}) {
        // An encoder may spend its bits differently with other thread counts, so lossy frames need
        // not match. Lossless coding, with the colour kept at full resolution, leaves only
        // rollfx's own work to differ.
        const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", Path(std::string("v") + jobs + ".mkv"),
                                      "--offset", "0.3", "--duration", "0.6", "--crf", "0", "--pix-fmt", "yuv444p",
                                      "--jobs", jobs, "--no-audio"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    MediaInput one(Path("v1.mkv").string()), three(Path("v3.mkv").string());
    // Both are read at 96x64, the size of A, which the output takes over.
    one.SetOutputSize(96, 64);
    three.SetOutputSize(96, 64);
    // The same 15 frames as in the sequences, asked for by time: frame 7 is at 0.7 s.
    for (int frame = 0; frame < 15; ++frame)
        EXPECT_EQ(one.FrameAt(frame / 10.0).bytes, three.FrameAt(frame / 10.0).bytes) << "frame " << frame;
}

}  // namespace
