// The frei0r plug-in: its parameters, its endpoints, and its frames in two
// real hosts (melt and GStreamer) against the renderer called directly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "media_input.h"
#include "media_output.h"
#include "render/roll.h"
#include "reference_roll.h"
#include "roll_version.h"

namespace fs = std::filesystem;

namespace {

const int kQuietFfmpeg = (av_log_set_level(AV_LOG_FATAL), 0);

// The plug-in, loaded as a host loads it.
struct Plugin {
    Plugin() : handle(dlopen(ROLL_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) return;
#define ROLL_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))
        ROLL_RESOLVE(f0r_get_plugin_info);
        ROLL_RESOLVE(f0r_get_param_info);
        ROLL_RESOLVE(f0r_construct);
        ROLL_RESOLVE(f0r_destruct);
        ROLL_RESOLVE(f0r_set_param_value);
        ROLL_RESOLVE(f0r_get_param_value);
        ROLL_RESOLVE(f0r_update2);
#undef ROLL_RESOLVE
    }
    ~Plugin() {
        if (handle) dlclose(handle);
    }
    void* handle;
    decltype(&::f0r_get_plugin_info) f0r_get_plugin_info = nullptr;
    decltype(&::f0r_get_param_info) f0r_get_param_info = nullptr;
    decltype(&::f0r_construct) f0r_construct = nullptr;
    decltype(&::f0r_destruct) f0r_destruct = nullptr;
    decltype(&::f0r_set_param_value) f0r_set_param_value = nullptr;
    decltype(&::f0r_get_param_value) f0r_get_param_value = nullptr;
    decltype(&::f0r_update2) f0r_update2 = nullptr;
};

std::vector<uint8_t> RandomRgba(int w, int h, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(4 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = (opaque && i % 4 == 3) ? 255 : static_cast<uint8_t>(rng());
    return p;
}

// What the plug-in must output: the reference renderer, with 4-byte pixels.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int w, int h,
                              double progress, int32_t kind, bool reverse, RollColour colour) {
    std::vector<uint8_t> out(first.size());
    ReferenceFrame(first.data(), second.data(), out.data(), w, h, 4, 4 * w, static_cast<float>(progress), reverse,
                   kind, colour.c);
    return out;
}

TEST(Frei0rPlugin, DescribesItselfAndKeepsItsParameters) {
    Plugin plugin;
    ASSERT_TRUE(plugin.handle) << dlerror();
    f0r_plugin_info_t info;
    plugin.f0r_get_plugin_info(&info);
    EXPECT_STREQ(info.name, "roll");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, ROLL_VERSION_MAJOR);
    EXPECT_EQ(info.minor_version, ROLL_VERSION_MINOR);
    ASSERT_EQ(info.num_params, 4);
    const std::pair<const char*, int> params[] = {{"progress", F0R_PARAM_DOUBLE},
                                                  {"direction", F0R_PARAM_STRING},
                                                  {"reverse", F0R_PARAM_BOOL},
                                                  {"colour", F0R_PARAM_COLOR}};
    for (int i = 0; i < 4; ++i) {
        f0r_param_info_t p;
        plugin.f0r_get_param_info(&p, i);
        EXPECT_STREQ(p.name, params[i].first);
        EXPECT_EQ(p.type, params[i].second);
        EXPECT_GT(strlen(p.explanation), 20u) << p.name;
    }

    f0r_instance_t in = plugin.f0r_construct(8, 6);
    ASSERT_NE(in, nullptr);
    double progress = -1, reverse = -1;
    char* direction = nullptr;
    f0r_param_color_t colour{};
    plugin.f0r_get_param_value(in, &progress, 0);
    plugin.f0r_get_param_value(in, &direction, 1);
    plugin.f0r_get_param_value(in, &reverse, 2);
    plugin.f0r_get_param_value(in, &colour, 3);
    EXPECT_EQ(progress, 0.0);
    EXPECT_STREQ(direction, "left");
    EXPECT_EQ(reverse, 0.0);
    EXPECT_EQ(colour.r + colour.g + colour.b, 3.0f) << "white";

    double newProgress = 0.625, newReverse = 1.0;
    const char* up = "up";
    const char* bogus = "sideways";
    f0r_param_color_t newColour{0.2f, 0.4f, 0.6f};
    plugin.f0r_set_param_value(in, &newProgress, 0);
    plugin.f0r_set_param_value(in, &up, 1);
    plugin.f0r_set_param_value(in, &bogus, 1);  // ignored: the direction stays up
    plugin.f0r_set_param_value(in, &newReverse, 2);
    plugin.f0r_set_param_value(in, &newColour, 3);
    plugin.f0r_get_param_value(in, &progress, 0);
    plugin.f0r_get_param_value(in, &direction, 1);
    plugin.f0r_get_param_value(in, &reverse, 2);
    plugin.f0r_get_param_value(in, &colour, 3);
    EXPECT_EQ(progress, 0.625);
    EXPECT_STREQ(direction, "up");
    EXPECT_EQ(reverse, 1.0);
    EXPECT_EQ(colour.g, 0.4f);
    plugin.f0r_destruct(in);
}

// Straight through f0r_update2: exact endpoints (alpha included), and every
// direction, reverse and progress the renderer's own bytes.
TEST(Frei0rPlugin, FramesAreTheRenderersOwn) {
    Plugin plugin;
    ASSERT_TRUE(plugin.handle) << dlerror();
    const int w = 53, h = 31;
    const std::vector<uint8_t> a = RandomRgba(w, h, 1, false), b = RandomRgba(w, h, 2, false);
    const std::pair<const char*, int32_t> directions[] = {{"left", 1}, {"right", 2}, {"down", 3}, {"up", 4}};
    f0r_instance_t in = plugin.f0r_construct(w, h);
    f0r_instance_t other = plugin.f0r_construct(w, h);  // instances are independent
    f0r_param_color_t colour{1.0f, 0.5f, 0.0f};
    plugin.f0r_set_param_value(in, &colour, 3);
    for (const auto& [name, kind] : directions) {
        const char* direction = name;
        plugin.f0r_set_param_value(in, &direction, 1);
        for (double reverse : {0.0, 1.0}) {
            plugin.f0r_set_param_value(in, &reverse, 2);
            for (double progress : {0.0, -0.0, 0.07, 0.3, 0.5, 0.93, 1.0}) {
                plugin.f0r_set_param_value(in, &progress, 0);
                std::vector<uint32_t> out(w * h);
                plugin.f0r_update2(in, 0.0, reinterpret_cast<const uint32_t*>(a.data()),
                                   reinterpret_cast<const uint32_t*>(b.data()), nullptr, out.data());
                const std::vector<uint8_t> want =
                    Expected(a, b, w, h, progress, kind, reverse != 0, RollColour{{255, 128, 0}});
                EXPECT_EQ(0, memcmp(out.data(), want.data(), want.size()))
                    << name << " reverse " << reverse << " progress " << progress;
            }
        }
    }
    double half = 0.5;
    plugin.f0r_get_param_value(other, &half, 0);
    EXPECT_EQ(half, 0.0) << "another instance keeps its own parameters";
    plugin.f0r_destruct(in);
    plugin.f0r_destruct(other);
}

// Every size gets an instance, since hosts refused one go on to call it
// with a null instance (and so do calls with one): an empty frame paints
// nothing; a frame of any width a row's bytes can count renders as the
// renderer does; a wider one passes input 1 through.
TEST(Frei0rPlugin, EverySizeGetsAnInstance) {
    Plugin plugin;
    ASSERT_TRUE(plugin.handle) << dlerror();
    struct Size {
        unsigned int w, h;
        bool render;  // small enough to render here
    };
    const Size sizes[] = {{0, 6, true}, {8, 0, true}, {40000, 1, true}, {1, 40000, true}, {3, 1, true},
                          {0x20000000u, 1, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, false}};
    f0r_param_color_t slate{0.2f, 0.4f, 0.6f};
    for (const Size& size : sizes) {
        const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h);
        f0r_instance_t in = plugin.f0r_construct(size.w, size.h);
        ASSERT_NE(in, nullptr) << what;
        double progress = 0.3;
        plugin.f0r_set_param_value(in, &progress, 0);
        plugin.f0r_set_param_value(in, &slate, 3);
        if (size.render) {
            const int w = static_cast<int>(size.w), h = static_cast<int>(size.h);
            const std::vector<uint8_t> a = RandomRgba(w, h, 3, false), b = RandomRgba(w, h, 4, false);
            for (const auto& [name, kind] : {std::pair<const char*, int32_t>{"left", 1}, {"up", 4}}) {
                const char* direction = name;
                plugin.f0r_set_param_value(in, &direction, 1);
                std::vector<uint8_t> out(a.size() + 4, 0xA5);  // a guard past the frame
                plugin.f0r_update2(in, 0.0, reinterpret_cast<const uint32_t*>(a.data()),
                                   reinterpret_cast<const uint32_t*>(b.data()), nullptr,
                                   reinterpret_cast<uint32_t*>(out.data()));
                std::vector<uint8_t> want = Expected(a, b, w, h, progress, kind, false, RollColour{{51, 102, 153}});
                want.insert(want.end(), 4, 0xA5);
                EXPECT_TRUE(out == want) << what << " " << name;
            }
        }
        plugin.f0r_destruct(in);
    }
    // A host that calls a null instance all the same.
    double progress = 0.5, got = -1;
    plugin.f0r_set_param_value(nullptr, &progress, 0);
    plugin.f0r_get_param_value(nullptr, &got, 0);
    plugin.f0r_update2(nullptr, 0.0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(got, -1);
    plugin.f0r_destruct(nullptr);
}

class Frei0rHost : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ROLL_SANITIZED_PLUGIN
        GTEST_SKIP() << "melt and GStreamer cannot load a plug-in built with the sanitizers";
#endif
        dir_ = fs::temp_directory_path() / ("rollfx-frei0r-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Opaque pictures: the hosts read them from PNG files without alpha.
        a_ = RandomRgba(kW, kH, 11, true);
        b_ = RandomRgba(kW, kH, 12, true);
        WritePng((dir_ / "a.png").string(), Bgr(a_), false);
        WritePng((dir_ / "b.png").string(), Bgr(b_), false);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static Picture Bgr(const std::vector<uint8_t>& rgba) {
        Picture p = Picture::Blank(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* s = &rgba[4 * (y * kW + x)];
                uint8_t* d = p.at(x, y);
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            }
        return p;
    }

    // Runs a host's command line with the plug-in's folder, then the system's,
    // on its frei0r path. Returns its exit status.
    int Host(const std::string& command) const {
        const std::string env = "FREI0R_PATH='" ROLL_FREI0R_DIR ":/usr/lib/frei0r-1' GST_REGISTRY='" +
                                (dir_ / "gst-registry.bin").string() + "' HOME='" + dir_.string() + "' ";
        const int raw = system((env + "timeout 300 " + command + " >'" + (dir_ / "host.log").string() + "' 2>&1 </dev/null").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::string Log() const {
        std::ifstream in(dir_ / "host.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The picture in a PNG the host wrote, compared with RGBA bytes.
    void ExpectFrame(const fs::path& file, const std::vector<uint8_t>& rgba, const std::string& what) const {
        ASSERT_TRUE(fs::exists(file)) << what << ": " << file << " missing\n" << Log();
        MediaInput in(file.string());
        in.SetOutputSize(kW, kH);
        EXPECT_EQ(in.FrameAt(0).bytes, Bgr(rgba).bytes) << what;
    }

    // melt's command line saved as a project (its file consumer can stop
    // before its first frame on a busy machine), then its frames read in
    // MLT's RGBA, one after another.
    std::vector<std::vector<uint8_t>> MeltFrames(const std::string& arguments, size_t frameBytes) const {
        const std::string d = dir_.string();
        EXPECT_EQ(Host("melt -quiet " + arguments + " -consumer 'xml:" + d + "/mix.mlt'"), 0) << Log();
        EXPECT_EQ(Host("'" ROLL_MLT_FRAMES "' '" + d + "/mix.mlt' '" + d + "/mix.raw' rgba"), 0) << Log();
        std::ifstream in(dir_ / "mix.raw", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
            frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                                bytes.begin() + static_cast<ptrdiff_t>(at + frameBytes));
        return frames;
    }

    void WriteProfile(int width, int height) const {
        std::ofstream(dir_ / "profile") << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << width
                                         << "\nheight=" << height
                                         << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                            "display_aspect_num=" << width << "\ndisplay_aspect_den=" << height
                                         << "\ncolorspace=709\n";
    }

    static constexpr int kW = 64, kH = 48;
    fs::path dir_;
    std::vector<uint8_t> a_, b_;
};

// melt with a keyframed progress over a mix of N frames: every output frame
// is A, B, or the renderer's frame for the progress melt passed, i / (N - 1).
TEST_F(Frei0rHost, MeltMixMatchesTheRenderer) {
    WriteProfile(kW, kH);
    const int n = 8, clip = 12;  // frames in the mix, and in each clip
    const std::string d = dir_.string();
    const auto frames = MeltFrames("-profile '" + d + "/profile' '" + d + "/a.png' out=" + std::to_string(clip - 1) +
                                       " '" + d + "/b.png' out=" + std::to_string(clip - 1) + " -mix " +
                                       std::to_string(n) + " -mixer frei0r.roll 'progress=0=0;" +
                                       std::to_string(n - 1) + "=1' direction=down reverse=1 colour=#336699",
                                   4 * kW * kH);
    const int total = 2 * clip - n, lead = clip - n;
    ASSERT_EQ(frames.size(), static_cast<size_t>(total)) << Log();
    for (int k = 0; k < total; ++k) {
        std::vector<uint8_t> want = k < lead ? a_ : k >= lead + n ? b_ : std::vector<uint8_t>();
        if (want.empty())
            want = Expected(a_, b_, kW, kH, static_cast<double>(k - lead) / (n - 1), 3, true,
                            RollColour{{0x33, 0x66, 0x99}});
        EXPECT_TRUE(frames[k] == want) << "melt frame " << k;
    }
}

// A frame 40000 pixels wide and one row tall, in both hosts: no crash, and
// the renderer's frame (two flat colours, so every pixel is known).
TEST_F(Frei0rHost, VeryWideFramesRollInBothHosts) {
    const int w = 40000, h = 1;
    std::vector<uint8_t> red(4 * w), blue(4 * w);
    for (int x = 0; x < w; ++x) {
        const uint8_t r[4] = {255, 0, 0, 255}, b[4] = {0, 0, 255, 255};
        memcpy(&red[4 * x], r, 4), memcpy(&blue[4 * x], b, 4);
    }
    const std::vector<uint8_t> want = Expected(red, blue, w, h, 0.3, 1, false, RollColour{{255, 255, 255}});

    WriteProfile(w, h);
    const std::string d = dir_.string();
    // A 10-frame mix keyframed 0 to 1 over frames 0 to 9 of the mix: frame
    // 2 of the mix is at progress 0.3 (frame 12 of the timeline).
    const auto frames = MeltFrames("-profile '" + d + "/profile' color:0xff0000ff out=19 color:0x0000ffff out=19 -mix 10 "
                                   "-mixer frei0r.roll 'progress=0=0;9=0.9'", 4 * w * h);
    ASSERT_EQ(frames.size(), 30u) << Log();
    // The clips as MLT made them (its colour producer's frames one row tall
    // are not the colour asked for), and the roll between them.
    const std::vector<uint8_t> atThree = Expected(frames[0], frames[29], w, h, static_cast<double>(3) * 0.1, 1, false,
                                                  RollColour{{255, 255, 255}});
    EXPECT_TRUE(frames[13] == atThree) << "melt";

    // --no-fault: a crash ends the run at once (GStreamer would wait for a
    // debugger).
    const std::string source = " ! video/x-raw,format=RGBA,width=40000,height=1 ! ";
    ASSERT_EQ(Host("gst-launch-1.0 -q --no-fault frei0r-mixer-roll name=m progress=0.3 ! filesink location='" + d +
                   "/g.raw' videotestsrc pattern=red num-buffers=1" + source +
                   "m.sink_0 videotestsrc pattern=blue num-buffers=1" + source + "m.sink_1"),
              0)
        << Log();
    std::ifstream in(dir_ / "g.raw", std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == want) << "GStreamer: " << got.size() << " bytes";
}

// GStreamer's frei0r wrapper, one frame at a fixed progress.
TEST_F(Frei0rHost, GStreamerFrameMatchesTheRenderer) {
    const std::string d = dir_.string();
    const std::string input = " ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! imagefreeze num-buffers=1 ! ";
    const std::string command = "gst-launch-1.0 -q frei0r-mixer-roll name=m progress=0.3 direction=right "
                                "colour-r=0.2 colour-g=0.4 colour-b=0.6 ! videoconvert ! video/x-raw,format=RGBA ! "
                                "pngenc ! filesink location='" + d + "/g.png' filesrc location='" + d + "/a.png'" +
                                input + "m.sink_0 filesrc location='" + d + "/b.png'" + input + "m.sink_1";
    ASSERT_EQ(Host(command), 0) << Log();
    ExpectFrame(dir_ / "g.png", Expected(a_, b_, kW, kH, 0.3, 2, false, RollColour{{0x33, 0x66, 0x99}}),
                "GStreamer frame");
}

}  // namespace
