// rollfx's inputs: what it agrees to read (the files named, not what they
// name), sound that is damaged or changes on the way, the choice among
// sound tracks, 5.1 folded to stereo, and pictures as their files ask to
// be shown: turned by their EXIF orientation, transparency over the
// background, animations at their own pace.
#include <math.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "cli_support.h"
#include "hdr_metadata.h"
#include "media_input.h"
#include "transfer_conversion.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {


using Rgb = std::array<int, 3>;

// A picture file as the program reads it: 24-bit, its own size as shown.
Picture ReadPicture(const fs::path& path) {
    MediaInput in(path.string());
    const PictureShape& shape = in.decoder().shape();
    in.SetOutputSize(shape.shownWidth(), shape.shownHeight());
    return in.FrameAt(0);
}

Rgb ColourOf(const Picture& p, int x, int y) {
    const uint8_t* px = p.row(y) + 3 * x;
    return {px[2], px[1], px[0]};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

std::string Show(const Rgb& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// A JPEG file with an EXIF block (APP1) holding only `orientation`.
void WriteWithOrientation(const fs::path& from, const fs::path& to, int orientation) {
    const std::string jpeg = Slurp(from);
    // Big-endian TIFF header, one IFD entry: tag 0x0112, SHORT, count 1.
    const unsigned char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                  0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    std::string app = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
    const size_t length = app.size() + 2;
    const std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + app;
    std::ofstream(to, std::ios::binary) << jpeg.substr(0, 2) << segment << jpeg.substr(2);
}

class CliInputs : public Cli {
protected:
    // A small clip with a tone, and a picture, as A and B of the tests.
    void MakeClipAndPicture() {
        ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 "
                               "-c:a aac clip.mp4"), 0);
        ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    }
};

// Lists that name other files are refused whatever their name says, unless
// the user allows them; a name that looks like a protocol is a file's name.
TEST_F(CliInputs, InputsReadOnlyTheFilesNamed) {
    MakeClipAndPicture();
    struct Case {
        const char* name;
        const char* text;  // the input file's contents; nullptr: no such file
        bool allow;        // --allow-playlists
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"innocent.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nclip.mp4\n#EXT-X-ENDLIST\n", false, 1,
         "innocent.mp4: is a playlist or list of files (hls)"},
        {"list.mp4", "ffconcat version 1.0\nfile clip.mp4\n", false, 1, "list.mp4: is a playlist or list of files (concat)"},
        {"list.mp4", "ffconcat version 1.0\nfile clip.mp4\n", true, 0, ""},
        {"concat:clip.mp4|clip.mp4", nullptr, false, 1, "concat:clip.mp4|clip.mp4: cannot open: No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.allow ? " allowed" : ""));
        if (c.text) std::ofstream(Path(c.name)) << c.text;
        std::vector<std::string> args = {"render", Path(c.name).string(), Path("b.png").string(), "-o",
                                         Path("out.mp4").string(), "-q", "-y"};
        if (c.allow) args.push_back("--allow-playlists");
        const RunResult r = Rollfx(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(Path("out.mp4")), c.status == 0);
        fs::remove(Path("out.mp4"));
    }
}

// Clips as they come: time stamps that start late (a clip cut from a longer
// one keeps its times; Matroska states where it ends, not how long it
// lasts), and a clip read from a FIFO or a pipe, which gives its bytes
// once: read whole, pictures and sound, as from its file.
TEST_F(CliInputs, ClipsAsTheyComeAreTaken) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    const std::string clip = "-f lavfi -i testsrc2=s=64x48:r=25:d=3 -f lavfi -i sine=f=440:d=3 -c:v libx264 -c:a aac "
                             "-shortest ";
    ASSERT_EQ(Ffmpeg(dir_, clip + "plain.mkv"), 0);
    for (const char* late : {"10", "3600"})
        for (const char* extension : {"mkv", "mp4", "ts"})
            ASSERT_EQ(Ffmpeg(dir_, clip + "-output_ts_offset " + late + " late" + late + "." + extension), 0);
    ASSERT_EQ(mkfifo(Path("fifo.mkv").c_str(), 0600), 0);
    const std::string rollfx = "'" ROLLFX_PATH "'";
    struct Case {
        std::string shown, command;  // the input as named, and how it is read ("" for a file)
    };
    const Case cases[] = {
        {"late10.mkv", ""},  {"late3600.mkv", ""}, {"late10.mp4", ""}, {"late3600.mp4", ""},
        {"late3600.ts", ""}, {"plain.mkv", ""},
        // (A writer whose reader never comes is given up after a minute.)
        {"fifo.mkv", "timeout -s KILL 60 sh -c 'cat plain.mkv >fifo.mkv' & " + rollfx +
                         " render fifo.mkv b.png -o out.mkv -y -q 2>err.txt; status=$?; wait; exit $status"},
        {"a pipe", "cat late10.mkv | " + rollfx + " render /dev/stdin b.png -o out.mkv -y -q 2>err.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string err;
        if (c.command.empty()) {
            const RunResult r = Rollfx({"render", Path(c.shown), Path("b.png"), "-o", Path("out.mkv"), "-y", "-q"});
            EXPECT_EQ(r.status, 0) << r.err;
            err = r.err;
        } else {
            const int raw = system(("cd '" + dir_.string() + "' && (" + c.command + ")").c_str());
            EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(Path("err.txt"));
            err = Slurp(Path("err.txt"));
            fs::remove(Path("err.txt"));
        }
        EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
        EXPECT_EQ(Inspect(Path("out.mkv")).frames, 75);
        const Sound sound = ReadSound(Path("out.mkv"));
        EXPECT_GT(Tone(sound, 440, 0.5, 2.5), 0.1) << "A's tone";
        fs::remove(Path("out.mkv"));
    }
    EXPECT_TRUE(fs::is_fifo(Path("fifo.mkv")));
}

// Sound that cannot be decoded in places, or that changes its rate and
// channels midway, is warned about with the file and the time; the job goes
// on and the output's sound lasts as long as its pictures.
TEST_F(CliInputs, DamagedOrChangingSoundIsWarnedAbout) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    struct Case {
        const char* name;
        std::vector<std::string> make;  // ffmpeg runs, then a shell command
        const char* says;
    };
    const Case cases[] = {
        {"damaged.mkv",
         {"-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 -c:a aac "
          "-bsf:a noise=amount=20 damaged.mkv"},
         "damaged.mkv: damaged sound at "},
        {"changing.ts",
         {"-f lavfi -i testsrc=s=64x48:r=25:d=1 -f lavfi -i sine=f=440:d=1:r=44100 -c:v libx264 -c:a mp2 -ac 1 p1.ts",
          "-f lavfi -i testsrc=s=64x48:r=25:d=1 -f lavfi -i sine=f=440:d=1:r=48000 -c:v libx264 -c:a mp2 -ac 2 "
          "-output_ts_offset 1 p2.ts"},
         "changing.ts: its sound changes at 0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& m : c.make) ASSERT_EQ(Ffmpeg(dir_, m), 0) << m;
        if (std::string(c.name) == "changing.ts")
            std::ofstream(Path(c.name), std::ios::binary) << Slurp(Path("p1.ts")) << Slurp(Path("p2.ts"));
        const RunResult r =
            Rollfx({"render", Path(c.name).string(), Path("b.png").string(), "-o", Path("out.mp4").string(), "-q", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("rollfx: warning: ") + Path(c.says).string()), std::string::npos) << r.err;
        const ClipFacts video = Inspect(Path("out.mp4"));
        const Sound sound = ReadSound(Path("out.mp4"));
        ASSERT_GT(sound.rate, 0);
        EXPECT_NEAR(static_cast<double>(sound.samples.size()) / sound.rate, video.frames / av_q2d(video.rate), 0.05);
    }
}

// Of two sound tracks, -v info says which is used, and --audio-stream
// chooses; a track the file does not have is an error naming it.
TEST_F(CliInputs, AudioStreamChoosesTheSoundTrack) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=440:d=2 -f lavfi -i "
                           "sine=f=1000:d=2 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac -ac:a:0 1 -ac:a:1 2 two.mkv"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    struct Case {
        const char* track;  // nullptr: the default
        int status;
        const char* says;
        int channels;
        double hz;
    };
    const Case cases[] = {
        {nullptr, 0, "two.mkv: sound from track ", 0, 0},
        {"0", 0, "two.mkv: sound from track 0 of 2 (aac, 44100 Hz mono)", 1, 440},
        {"1", 0, "two.mkv: sound from track 1 of 2 (aac, 44100 Hz stereo)", 2, 1000},
        {"1,0", 0, "two.mkv: sound from track 1 of 2", 2, 1000},
        {"2", 1, "two.mkv: --audio-stream 2: it has 2 sound tracks (counted from 0)", 0, 0},
        {"x", 2, "--audio-stream x: not a whole number", 0, 0},
        {"-1", 2, "--audio-stream -1: tracks count from 0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track ? c.track : "default");
        std::vector<std::string> args = {"render", Path("two.mkv").string(), Path("b.png").string(), "-o",
                                         Path("out.mp4").string(), "-q", "-y", "-v", "info"};
        if (c.track) args.insert(args.end(), {"--audio-stream", c.track});
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (!c.channels) continue;
        const Sound s = ReadSound(Path("out.mp4"));
        EXPECT_EQ(s.channels, c.channels);
        // sine's tones are at 1/8 of full scale.
        EXPECT_GT(Tone(s, c.hz, 0.1, 0.5), 0.06);
        EXPECT_LT(Tone(s, c.hz == 440 ? 1000 : 440, 0.1, 0.5), 0.01);
    }
}

// Loud 5.1 folds to stereo by the standard weights scaled under full
// scale: every channel at 0.6 would sum to 1.45 on each side.
TEST_F(CliInputs, SurroundFoldsToStereoWithoutClipping) {
    const std::string tone = "0.6*sin(2*PI*440*t)";
    std::string channels;
    for (int ch = 0; ch < 6; ++ch) channels += (ch ? "|" : "") + tone;
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i 'aevalsrc=" + channels +
                               ":c=5.1:s=48000:d=2' -c:v libx264 -c:a pcm_f32le surround.mkv"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    const RunResult r =
        Rollfx({"render", Path("surround.mkv").string(), Path("b.png").string(), "-o", Path("out.mp4").string(), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound s = ReadSound(Path("out.mp4"));
    EXPECT_EQ(s.channels, 2);
    EXPECT_LT(s.peak, 0.95f);
    // Front, centre and surround in phase add up to the front's level again.
    EXPECT_NEAR(Tone(s, 440, 0.1, 0.9), 0.6, 0.05);
}

// Pictures are shown as their EXIF orientation says, all eight of them, as
// A (the frame takes its shape) and as B.
TEST_F(CliInputs, PicturesFollowTheirExifOrientation) {
    // Stored 80x40: red, green on top; blue, white below.
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=80x40 -frames:v 1 -q:v 2 -vf "
                           "drawbox=x=40:y=0:w=40:h=20:c=lime:t=fill,drawbox=x=0:y=20:w=40:h=20:c=blue:t=fill,"
                           "drawbox=x=40:y=20:w=40:h=20:c=white:t=fill stored.jpg"), 0);
    const int W = 80, H = 40;
    const Rgb stored[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    auto storedAt = [&](int x, int y) { return stored[(y >= H / 2) * 2 + (x >= W / 2)]; };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        WriteWithOrientation(Path("stored.jpg"), Path("o.jpg"), o);
        const RunResult r = Rollfx({"render", Path("o.jpg").string(), Path("o.jpg").string(), "-o",
                                    Path("f-%d.png").string(), "--duration", "0.08", "-q", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* frame : {"f-0.png", "f-1.png"}) {
            const Picture p = ReadPicture(Path(frame));
            const bool turned = o >= 5;
            ASSERT_EQ(p.width, turned ? H : W) << frame;
            ASSERT_EQ(p.height, turned ? W : H) << frame;
            // Where each shown pixel is stored, by the EXIF definitions.
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    const int x = p.width / 4 + qx * p.width / 2, y = p.height / 4 + qy * p.height / 2;
                    int sx = x, sy = y;
                    switch (o) {
                        case 2: sx = W - 1 - x; break;
                        case 3: sx = W - 1 - x, sy = H - 1 - y; break;
                        case 4: sy = H - 1 - y; break;
                        case 5: sx = y, sy = x; break;
                        case 6: sx = y, sy = H - 1 - x; break;
                        case 7: sx = W - 1 - y, sy = H - 1 - x; break;
                        case 8: sx = W - 1 - y, sy = x; break;
                    }
                    const Rgb got = ColourOf(p, x, y), want = storedAt(sx, sy);
                    EXPECT_TRUE(Near(got, want, 40)) << frame << " at " << x << "," << y << ": " << Show(got)
                                                     << " for " << Show(want);
                }
        }
    }
}

// Transparent and half-transparent pixels are shown over --background
// (black by default), whatever format carries the transparency.
TEST_F(CliInputs, TransparencyIsShownOverTheBackground) {
    // Red at alpha 0.5 everywhere; red with its left half clear.
    const std::string half = "-f lavfi -i color=c=red@0.5:s=32x32:d=0.2,format=";
    const std::string holed =
        "-f lavfi -i \"color=c=red:s=32x32:d=0.2,format=rgba,geq=r=255:g=0:b=0:a='if(lt(X,16),0,255)',split[a][b];"
        "[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128\"";
    struct Case {
        const char* name;
        std::string make;
        const char* background;  // nullptr: the default
        Rgb left, right;         // what x = 8 and x = 24 show
        int tolerance;
    };
    const Case cases[] = {
        {"half.png", half + "rgba -frames:v 1 half.png", "blue", {128, 0, 127}, {128, 0, 127}, 1},
        {"half.png", half + "rgba -frames:v 1 half.png", nullptr, {128, 0, 0}, {128, 0, 0}, 1},
        {"half16.png",
         "-f lavfi -i color=c=red:s=32x32,format=rgba64le,geq=r=65535:g=0:b=0:a=32768 -frames:v 1 half16.png",
         "#00ff00", {128, 127, 0}, {128, 127, 0}, 1},
        {"half.webp", half + "yuva420p -frames:v 1 -lossless 1 half.webp", "blue", {128, 0, 127}, {128, 0, 127}, 3},
        // Animated (its top rows change), so read by libwebp's animation decoder.
        {"half-anim.webp",
         "-f lavfi -i \"color=c=red:s=32x32:d=0.2,format=rgba,geq=r='if(lt(Y,2),N*60,255)':g=0:b=0:a=128\" "
         "-c:v libwebp_anim -lossless 1 half-anim.webp",
         "blue", {128, 0, 127}, {128, 0, 127}, 3},
        {"half.mov", half + "yuva444p10le -c:v prores_ks -profile:v 4444 half.mov", "blue", {128, 0, 127},
         {128, 0, 127}, 3},
        {"holed.gif", holed + " holed.gif", "white", {255, 255, 255}, {255, 0, 0}, 3},
        // The alpha in a side stream of its own (WebM's alpha_mode).
        {"half-vp9.webm", half + "yuva420p -c:v libvpx-vp9 -crf 10 half-vp9.webm", "blue", {128, 0, 127},
         {128, 0, 127}, 4},
        {"half-vp8.webm", half + "yuva420p -c:v libvpx -auto-alt-ref 0 -crf 4 -b:v 1M half-vp8.webm", "blue", {128, 0, 127},
         {128, 0, 127}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + (c.background ? c.background : "the default"));
        ASSERT_EQ(Ffmpeg(dir_, c.make), 0) << c.make;
        std::vector<std::string> args = {"render", Path(c.name).string(), Path(c.name).string(), "-o",
                                         Path("f-%d.png").string(), "--duration", "0.08", "-q", "-y"};
        if (c.background) args.insert(args.end(), {"--background", c.background});
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture p = ReadPicture(Path("f-0.png"));
        EXPECT_TRUE(Near(ColourOf(p, 8, 16), c.left, c.tolerance)) << Show(ColourOf(p, 8, 16)) << " for " << Show(c.left);
        EXPECT_TRUE(Near(ColourOf(p, 24, 16), c.right, c.tolerance)) << Show(ColourOf(p, 24, 16)) << " for " << Show(c.right);
    }
    const RunResult bad = Rollfx({"render", Path("half.png").string(), Path("half.png").string(), "-o",
                                  Path("x.mp4").string(), "--background", "nocolour"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--background nocolour: unknown colour"), std::string::npos) << bad.err;
}

// The same pixels come out the same from every picture format, whatever
// order its decoder gives the bytes in (BMP's BGR came out darker than
// PNG's RGB).
TEST_F(CliInputs, PictureFormatsGiveTheSameFrames) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=96x64 -frames:v 1 -pix_fmt rgb24 p.png"), 0);
    std::vector<uint8_t> reference;
    for (const char* name : {"p.png", "p.bmp", "p.tif", "p.ppm", "p32.bmp"}) {
        SCOPED_TRACE(name);
        if (std::string(name) != "p.png") {
            ASSERT_EQ(Ffmpeg(dir_, std::string("-i p.png ") + (name[1] == '3' ? "-pix_fmt bgra " : "") + name), 0);
        }
        const RunResult r = Rollfx({"render", Path(name).string(), Path(name).string(), "-o", Path("out.mkv").string(),
                                    "--crf", "0", "--duration", "0.08", "-q", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture p = ReadPicture(Path("out.mkv"));
        if (reference.empty()) reference = p.bytes;
        EXPECT_TRUE(p.bytes == reference);
    }
}

// An animated picture plays at its own pace inside an output of at least
// 25 frames a second (or --fps): a 2 fps GIF's frames each last 0.5 s.
TEST_F(CliInputs, AnimatedPicturesPlayAtTheirOwnPace) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=64x48 -frames:v 1 b.png"), 0);
    struct Case {
        const char* name;
        const char* make;
        const char* fps;  // nullptr: the default
        AVRational rate;
        int frames;
        int change;  // the first output frame showing the picture's second frame; 0: not checked
    };
    const Case cases[] = {
        {"anim.gif", "-f lavfi -i testsrc=s=64x48:r=2:d=2 anim.gif", nullptr, {25, 1}, 50, 13},
        {"anim.gif", "-f lavfi -i testsrc=s=64x48:r=2:d=2 anim.gif", "30", {30, 1}, 60, 15},
        // APNG states no length: its frames' times give it.
        {"anim.apng", "-f lavfi -i testsrc=s=64x48:r=2:d=2 -f apng anim.apng", nullptr, {25, 1}, 50, 13},
        // The last frame held for 3 s, as GIFs often do: 1.5 s + 3 s.
        {"held.gif", "-f lavfi -i testsrc=s=64x48:r=2:d=2 -final_delay 300 held.gif", nullptr, {25, 1}, 113, 13},
        {"held.apng", "-f lavfi -i testsrc=s=64x48:r=2:d=2 -final_delay 3 -f apng held.apng", nullptr, {25, 1}, 113,
         13},
        // Read by libwebp's animation decoder: FFmpeg's takes still WebP only.
        {"anim.webp", "-f lavfi -i testsrc=s=64x48:r=2:d=2 -c:v libwebp_anim -loop 0 anim.webp", nullptr, {25, 1}, 50,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + (c.fps ? c.fps : "the default rate"));
        ASSERT_EQ(Ffmpeg(dir_, c.make), 0);
        std::vector<std::string> args = {"render", Path(c.name).string(), Path("b.png").string(), "-o",
                                         Path("out.mkv").string(), "-q", "-y"};
        if (c.fps) args.insert(args.end(), {"--fps", c.fps});
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const ClipFacts facts = Inspect(Path("out.mkv"));
        EXPECT_EQ(av_cmp_q(facts.rate, c.rate), 0) << facts.rate.num << "/" << facts.rate.den;
        EXPECT_EQ(facts.frames, c.frames);
        if (!c.change) continue;
        args[4] = Path("f-%02d.png").string();
        ASSERT_EQ(Rollfx(args).status, 0);
        auto frame = [&](int k) {
            char name[16];
            snprintf(name, sizeof name, "f-%02d.png", k);
            return ReadPicture(Path(name)).bytes;
        };
        EXPECT_TRUE(frame(0) == frame(c.change - 1));
        EXPECT_FALSE(frame(c.change - 1) == frame(c.change));
    }
    // An animated WebP that is cut short, or whose canvas is larger than
    // rollfx reads (its header says 20000x20000), is refused and named.
    const std::string webp = Slurp(Path("anim.webp"));
    const size_t vp8x = webp.find("VP8X");
    ASSERT_NE(vp8x, std::string::npos);
    std::string huge = webp;
    for (size_t i : {vp8x + 12, vp8x + 15}) huge.replace(i, 3, std::string("\x1f\x4e\x00", 3));  // 19999: 20000 - 1
    const std::pair<std::string, std::string> bad[] = {
        {webp.substr(0, webp.size() / 2), "cut.webp: is a damaged or cut animated WebP"},
        {huge, "cut.webp: its pictures are 20000x20000 (400 megapixels); rollfx reads pictures of at most"},
    };
    for (const auto& [bytes, says] : bad) {
        std::ofstream(Path("cut.webp"), std::ios::binary) << bytes;
        const RunResult r = Rollfx({"render", Path("cut.webp").string(), Path("b.png").string(), "-o",
                                    Path("webp.mkv").string(), "-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("webp.mkv")));
    }
}

// A video's stream as written, and the luma at the middle of every frame.
struct VideoFacts {
    std::string codec, pixFmt;
    int profile = 0;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    HdrMetadata hdr;
    std::vector<int> luma;
};

VideoFacts ReadVideo(const fs::path& path) {
    VideoFacts v;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return v;
    InputFormatPtr format(opened);
    avformat_find_stream_info(opened, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0) return v;
    const AVStream* stream = opened->streams[index];
    v.codec = avcodec_get_name(stream->codecpar->codec_id);
    v.profile = stream->codecpar->profile;
    v.transfer = stream->codecpar->color_trc;
    v.pixFmt = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    avcodec_open2(decoder.get(), codec, nullptr);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (v.luma.empty()) v.hdr = HdrMetadataOf(stream, frame.get());
            const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(frame->height / 2) * frame->linesize[0];
            const bool deep = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format))->comp[0].depth > 8;
            v.luma.push_back(deep ? reinterpret_cast<const uint16_t*>(row)[frame->width / 2] : row[frame->width / 2]);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0) take();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return v;
}

// HDR: inputs are brought to the output's transfer. A PQ or HLG A gives a 10-bit
// PQ output (HEVC Main 10, or H.264 High 10 with --codec h264) with A's
// mastering display and light levels, and an SDR B's white at 203 cd/m²
// (PQ code 572 of 10-bit limited range); an SDR A gives an SDR output with
// a PQ B tone mapped, its reference white at SDR white. 8 bits asked for
// HDR are written with a warning.
TEST_F(CliInputs, HdrInputsAreBroughtToTheOutputsTransfer) {
    const std::string white = "-f lavfi -i color=white:s=64x48:d=1";
    ASSERT_EQ(Ffmpeg(dir_, white + ",format=gbrpf32le,zscale=tin=709:pin=709:t=smpte2084:npl=203:p=2020:m=2020_ncl:"
                               "r=limited,format=yuv420p10le -c:v libx265 -x265-params 'log-level=error:hdr10=1:"
                               "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                               "L(10000000,1):max-cll=1000,400' -color_trc smpte2084 -color_primaries bt2020 "
                               "-colorspace bt2020nc pq.mkv"), 0);
    ASSERT_EQ(Ffmpeg(dir_, white + ",format=gbrpf32le,zscale=tin=709:pin=709:t=arib-std-b67:npl=1000:p=2020:"
                               "m=2020_ncl:r=limited,format=yuv420p10le -c:v libx265 -x265-params log-level=error "
                               "-color_trc arib-std-b67 -color_primaries bt2020 -colorspace bt2020nc hlg.mkv"), 0);
    ASSERT_EQ(Ffmpeg(dir_, white + " -c:v libx264 sdr.mkv"), 0);
    struct Case {
        const char* a;
        const char* b;
        std::vector<std::string> options;
        const char* codec;
        int profile;
        const char* pixFmt;
        AVColorTransferCharacteristic transfer;
        int aLuma, bLumaLow, bLumaHigh;  // the middle's luma in A's frames, and in B's after the roll
        bool metadata;                    // A's mastering display and light levels on the output
        const char* warns;                // "": no warning
    };
    const Case cases[] = {
        {"pq.mkv", "sdr.mkv", {}, "hevc", FF_PROFILE_HEVC_MAIN_10, "yuv420p10le", AVCOL_TRC_SMPTE2084, 572, 569, 578,
         true, ""},
        {"pq.mkv", "sdr.mkv", {"--codec", "h264"}, "h264", FF_PROFILE_H264_HIGH_10, "yuv420p10le",
         AVCOL_TRC_SMPTE2084, 572, 569, 578, true, ""},
        {"pq.mkv", "sdr.mkv", {"--pix-fmt", "yuv420p"}, "hevc", FF_PROFILE_HEVC_MAIN, "yuv420p", AVCOL_TRC_SMPTE2084,
         143, 142, 144, true, "HDR (PQ) pictures are written in 8 bits"},
        {"sdr.mkv", "pq.mkv", {}, "h264", FF_PROFILE_H264_HIGH, "yuv420p", AVCOL_TRC_SMPTE170M, 235, 230, 236, false, ""},
        // HLG: SDR white at 75% of the signal (BT.2408), HLG's peak white to SDR white.
        {"hlg.mkv", "sdr.mkv", {}, "hevc", FF_PROFILE_HEVC_MAIN_10, "yuv420p10le", AVCOL_TRC_ARIB_STD_B67, 940, 716,
         728, false, ""},
        {"sdr.mkv", "hlg.mkv", {}, "h264", FF_PROFILE_H264_HIGH, "yuv420p", AVCOL_TRC_SMPTE170M, 235, 230, 236, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " to " + c.b + " as " + c.codec + " " + c.pixFmt);
        std::vector<std::string> args = {"render", Path(c.a).string(), Path(c.b).string(), "-o",
                                         Path("out.mkv").string(), "--duration", "0.5", "-q", "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (*c.warns) {
            EXPECT_NE(r.err.find(c.warns), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        }
        const VideoFacts v = ReadVideo(Path("out.mkv"));
        EXPECT_EQ(v.codec, c.codec);
        EXPECT_EQ(v.profile, c.profile);
        EXPECT_EQ(v.pixFmt, c.pixFmt);
        EXPECT_EQ(v.transfer, c.transfer);
        ASSERT_GT(v.luma.size(), 20u);
        EXPECT_NEAR(v.luma.front(), c.aLuma, 2);
        EXPECT_GE(v.luma.back(), c.bLumaLow);
        EXPECT_LE(v.luma.back(), c.bLumaHigh);
        EXPECT_EQ(v.hdr.hasLight && v.hdr.light.MaxCLL == 1000 && v.hdr.light.MaxFALL == 400, c.metadata);
        EXPECT_EQ(v.hdr.hasMastering && std::lround(av_q2d(v.hdr.mastering.max_luminance)) == 1000, c.metadata);
    }
    // The contact sheet of a PQ output is tone mapped, as a PNG is: its
    // reference white near white, not at PQ's code for it (148).
    const RunResult r = Rollfx({"render", Path("pq.mkv").string(), Path("sdr.mkv").string(), "-o",
                                Path("out.mkv").string(), "--sheet", Path("sheet.png").string(), "-q", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture sheet = ReadPicture(Path("sheet.png"));
    const Rgb cell = ColourOf(sheet, 8 + 32, 8 + 24);
    EXPECT_GE(cell[1], 200) << Show(cell);
}

// The cylinder's colour in an HDR output is the colour SDR pictures of it
// would be brought to (white at 203 cd/m², not at the curve's peak), as
// zscale brings them there.
TEST_F(CliInputs, RollColourFollowsTheOutputsTransfer) {
    const uint32_t colours[] = {0x00FFFFFF, 0x0000D7FF, 0x00808080, 0x000000FF, 0x00403020};
    struct Case {
        const char* name;
        ColourSpace out;
        const char* zscale;  // "": the colour as it is
    };
    const Case cases[] = {
        {"SDR", ColourSpace{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709}, ""},
        {"PQ", ColourSpace{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084},
         "p=bt2020:t=smpte2084:npl=203"},
        {"HLG", ColourSpace{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67},
         "p=bt2020:t=arib-std-b67:npl=1000"},
    };
    for (const Case& c : cases) {
        for (uint32_t colour : colours) {
            char hex[16];
            snprintf(hex, sizeof hex, "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
            SCOPED_TRACE(std::string(c.name) + " #" + hex);
            Rgb want = {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                        static_cast<int>((colour >> 16) & 0xFF)};
            if (*c.zscale) {
                // HLG's reference white is at 203 of its display's 1000 cd/m².
                const std::string scale = std::string(c.name) == "HLG" ? ",tonemap=linear:param=0.203:peak=1:desat=0" : "";
                ASSERT_EQ(Ffmpeg(dir_, std::string("-f lavfi -i color=c=0x") + hex + ":s=2x2,format=rgb24 -frames:v 1 "
                                       "-vf format=gbrpf32le,zscale=tin=709:pin=709:p=709:t=linear:npl=203" + scale +
                                       ",zscale=" + c.zscale + ",format=gbrp16le,format=rgb24 -f rawvideo ref.rgb"),
                          0);
                const std::string ref = Slurp(Path("ref.rgb"));
                ASSERT_GE(ref.size(), 3u);
                want = {static_cast<uint8_t>(ref[0]), static_cast<uint8_t>(ref[1]), static_cast<uint8_t>(ref[2])};
            }
            const uint32_t got = ColourRefIn(colour, c.out);
            const Rgb gotRgb = {static_cast<int>(got & 0xFF), static_cast<int>((got >> 8) & 0xFF),
                                static_cast<int>((got >> 16) & 0xFF)};
            EXPECT_TRUE(Near(gotRgb, want, 1)) << Show(gotRgb) << " for " << Show(want);
        }
    }
}

// How much a picture's rows differ from the average of the rows either
// side: high where two fields of different moments are woven together.
double Combing(const Picture& p) {
    double sum = 0;
    for (int y = 1; y + 1 < p.height; ++y)
        for (int x = 0; x < 3 * p.width; ++x)
            sum += std::abs(2 * p.row(y)[x] - p.row(y - 1)[x] - p.row(y + 1)[x]);
    return sum / (3.0 * p.width * (p.height - 2));
}

// Files as phones, cameras and broadcasts make them: each read as it asks,
// or refused with a message that names what it is and what to do.
TEST_F(CliInputs, CameraFilesAreReadAsTheyAsk) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i sine=f=660:d=2 -c:v libx264 "
                           "-c:a aac clip.mp4"),
              0);
    // A white box moving across black at 50 fields a second, woven into
    // frames and coded interlaced, with AC-3 5.1 (a 1080i broadcast, small).
    const std::string interlaced =
        "-f lavfi -i \"color=white:s=80x120:r=50:d=2[b];color=black:s=320x240:r=50:d=2[bg];[bg][b]overlay="
        "x='t*200':y=60:shortest=1,tinterlace=mode=interleave_top,setfield=tff\" -f lavfi -i sine=d=2 -c:v libx264 "
        "-flags +ildct+ilme -x264opts tff=1 -c:a ac3 -ac 6 ";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> args;  // after A B -o OUT
        const char* out;
        int status;
        const char* says;     // on standard error; nullptr: not checked
        const char* notSays;  // nowhere on it; nullptr: not checked
        std::function<void(const RunResult&)> check;
    };
    const Case cases[] = {
        // Its pictures stop halfway: rollfx's message alone, not the sound
        // encoder's count of what it still held.
        {"cut.mkv",
         [&] {
             ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=d=4 -c:v libx264 "
                                    "-c:a aac whole.mkv"),
                       0);
             const std::string whole = Slurp(Path("whole.mkv"));
             std::ofstream(Path("cut.mkv"), std::ios::binary) << whole.substr(0, whole.size() / 2);
         },
         {"--offset", "3"}, "out.mp4", 1, "rollfx: ", "frames left in the queue",
         [&](const RunResult& r) { EXPECT_NE(r.err.find("cut.mkv: its pictures end at"), std::string::npos) << r.err; }},
        // A phone's HEIC photo (its ftyp box; Debian's FFmpeg reads no HEIF).
        {"photo.heic",
         [&] {
             std::ofstream(Path("photo.heic"), std::ios::binary)
                 << std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic\0\0\0\x10metaXXXXXXXX", 40);
         },
         {}, "out.mp4", 1, "rollfx: ", "moov atom",
         [&](const RunResult& r) {
             EXPECT_NE(r.err.find("photo.heic: is a HEIC (HEIF) photo, which rollfx cannot read"), std::string::npos)
                 << r.err;
             EXPECT_NE(r.err.find("heif-convert"), std::string::npos) << r.err;
         }},
        // A song with its cover: the song is A's sound, the cover its picture.
        {"song.mp3",
         [&] {
             ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=160x120 -frames:v 1 cover.png"), 0);
             ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i sine=f=500:d=3 -i cover.png -map 0 -map 1 -c:a libmp3lame -c:v png "
                                    "-disposition:v attached_pic song.mp3"),
                       0);
         },
         {"-v", "info"}, "out.mp4", 0, "rollfx: ", nullptr,
         [&](const RunResult& r) {
             EXPECT_NE(r.err.find("song.mp3: sound with cover art: the cover is shown as a picture"),
                       std::string::npos)
                 << r.err;
             const Sound sound = ReadSound(Path("out.mp4"));
             EXPECT_GT(Tone(sound, 500, 0.5, 1.5), 0.06);  // sine's tones are at 1/8 of full scale
             EXPECT_GT(Tone(sound, 660, 3.5, 4.5), 0.06);  // then B's
             // 3 s of song (and the MP3 encoder's padding, a frame's
             // worth), then the 2 s clip from its roll's start: 4 s.
             EXPECT_NEAR(Inspect(Path("out.mp4")).frames, 100, 1);
             const Picture first = ReadPicture(Path("out.mp4"));
             EXPECT_TRUE(Near(ColourOf(first, 80, 60), {254, 0, 0}, 6)) << Show(ColourOf(first, 80, 60));
         }},
        // 1080i: whole frames out, said at -v info.
        {"fields.ts", [&] { ASSERT_EQ(Ffmpeg(dir_, interlaced + "fields.ts"), 0); }, {"-v", "info"}, "f-%02d.png", 0,
         "fields.ts: interlaced (", nullptr,
         [&](const RunResult& r) {
             EXPECT_NE(r.err.find("deinterlaced by bwdif"), std::string::npos) << r.err;
             // Frame 10 of A as it was stored, its two fields woven together.
             ASSERT_EQ(Ffmpeg(dir_, "-i fields.ts -vf 'select=eq(n\\,10)' -frames:v 1 woven.png"), 0);
             const double woven = Combing(ReadPicture(Path("woven.png"))), shown = Combing(ReadPicture(Path("f-10.png")));
             EXPECT_LT(shown, woven / 3) << shown << " against " << woven;
         }},
        // HEVC from an iPhone-style hvc1 input, written as hvc1.
        {"phone.mov",
         [&] {
             ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v libx265 -x265-params "
                                    "log-level=error -tag:v hvc1 phone.mov"),
                       0);
         },
         {"--codec", "hevc"}, "out.mp4", 0, nullptr, nullptr,
         [&](const RunResult&) {
             AVFormatContext* opened = nullptr;
             ASSERT_GE(avformat_open_input(&opened, Path("out.mp4").c_str(), nullptr, nullptr), 0);
             InputFormatPtr format(opened);
             ASSERT_GE(opened->nb_streams, 1u);
             EXPECT_EQ(opened->streams[0]->codecpar->codec_tag, MKTAG('h', 'v', 'c', '1'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::vector<std::string> args = {"render", Path(c.name).string(), Path("clip.mp4").string(), "-o",
                                         Path(c.out).string(), "-q", "-y"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Rollfx(args);
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        if (c.notSays) {
            EXPECT_EQ(r.err.find(c.notSays), std::string::npos) << r.err;
        }
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(Path(c.out)));
        }
        c.check(r);
    }
}

// HDR into SDR puts reference white (203 cd/m²) at SDR white, keeps the
// light below it as an SDR display shows it (BT.1886) and rolls the light
// above it, to the clip's stated peak, into the top codes: PQ patches of
// 100, 203 and 1000 cd/m² (10-bit codes 509, 573, 723) are measured on the
// output's Y' (16 black, 235 white).
TEST_F(CliInputs, HdrReferenceWhiteIsSdrWhite) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i \"color=black:s=96x32:d=1,format=yuv420p10le,geq=lum='if(lt(X,32),509,"
                           "if(lt(X,64),573,723))':cb=512:cr=512\" -c:v libx265 -x265-params 'log-level=error:"
                           "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                           "L(10000000,1):max-cll=1000,400' -color_trc smpte2084 -color_primaries bt2020 "
                           "-colorspace bt2020nc patches.mkv"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=gray:s=96x32:d=1 -c:v libx264 sdr.mkv"), 0);
    const RunResult r = Rollfx({"render", Path("sdr.mkv").string(), Path("patches.mkv").string(), "-o",
                                Path("out.mkv").string(), "--duration", "0.5", "-q", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Ffmpeg(dir_, "-sseof -0.1 -i out.mkv -frames:v 1 -f rawvideo -pix_fmt yuv420p last.yuv"), 0);
    const std::string y = Slurp(Path("last.yuv"));
    ASSERT_GE(y.size(), 96u * 32);
    struct Patch {
        int nits, x;
        double expected, tolerance;
    };
    // 100 cd/m² is (100 / 203)^(1 / 2.4) of white on a BT.1886 display.
    const Patch patches[] = {{100, 16, 16 + 219 * pow(100.0 / 203, 1 / 2.4), 3}, {203, 48, 235, 3}, {1000, 80, 235, 2}};
    int previous = 0;
    for (const Patch& p : patches) {
        SCOPED_TRACE(std::to_string(p.nits) + " cd/m²");
        const int luma = static_cast<unsigned char>(y[16 * 96 + p.x]);
        EXPECT_NEAR(luma, p.expected, p.tolerance);
        EXPECT_GE(luma, previous);
        previous = luma;
    }
}

}  // namespace
