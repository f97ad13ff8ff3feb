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

// Checks the roll plug-in at two levels against the same reference bytes. The Frei0rPlugin tests
// load the shared library and call its C entry points directly, while the Frei0rHost tests write
// two pictures to a scratch folder, run a host's command line there and decode the PNG files it
// leaves. Expected supplies the wanted frame in both cases, so a wrong byte in a host test but not
// in a direct one points to the host's side. The constant here exists for its side effect: the
// comma expression lowers FFmpeg's logging to fatal messages during static initialisation, before
// a test runs.
const int kQuietFfmpeg = (av_log_set_level(AV_LOG_FATAL), 0);

// The plug-in, loaded as a host loads it.
struct Plugin {
    // RTLD_NOW makes a missing dependency fail here rather than in the middle of a call, and
    // RTLD_LOCAL keeps the library's symbols out of later lookups. If loading fails the entry
    // points stay null, so a test must assert the handle before it calls one.
    Plugin() : handle(dlopen(ROLL_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) return;
// On the left the name is the member; `::name` is the function declared in frei0r.h, used just for
// its type, so the test needs no definition to link against.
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
        // The entry points dangle after this, so instances must be destructed while the Plugin is
        // still in scope.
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

// The same seed gives the same picture. A forced alpha byte draws nothing from the generator, so
// the opaque and non-opaque pictures of one seed also differ in their colours after the first
// pixel.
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
    // The stride is 4 * w, rows without padding, and progress is narrowed to float before the
    // reference sees it.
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
    // Fatal, because the loop below asks for indices 0 to 3.
    ASSERT_EQ(info.num_params, 4);
    // The position in this table is the index that the get and set calls below use: 0 progress, 1
    // direction, 2 reverse, 3 colour.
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

    EXPECT_EQ(plugin.f0r_construct(0, 6), nullptr) << "no instance for an empty frame";
    EXPECT_EQ(plugin.f0r_construct(8, 0), nullptr);
    f0r_instance_t in = plugin.f0r_construct(8, 6);
    ASSERT_NE(in, nullptr);
    // Starting at -1, outside the expected values, shows up a getter that writes nothing.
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
    // With no channel above 1, a sum of 3 is reached only when all three are 1.
    EXPECT_EQ(colour.r + colour.g + colour.b, 3.0f) << "white";

    // 0.625 is 5/8, exact in binary, so the equality below holds even if the value passes through
    // a float.
    double newProgress = 0.625, newReverse = 1.0;
    const char* up = "up";
    const char* bogus = "sideways";
    f0r_param_color_t newColour{0.2f, 0.4f, 0.6f};
    plugin.f0r_set_param_value(in, &newProgress, 0);
    // A string parameter is passed as the address of a char pointer, not as the pointer itself.
    plugin.f0r_set_param_value(in, &up, 1);
    plugin.f0r_set_param_value(in, &bogus, 1);  // ignored: the direction stays up
    plugin.f0r_set_param_value(in, &newReverse, 2);
    plugin.f0r_set_param_value(in, &newColour, 3);
    // Reading back only after all the sets also catches one parameter overwriting another.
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
    // Odd and unequal sizes bring out mistakes in halving, and width swapped with height.
    const int w = 53, h = 31;
    const std::vector<uint8_t> a = RandomRgba(w, h, 1, false), b = RandomRgba(w, h, 2, false);
    const std::pair<const char*, int32_t> directions[] = {{"left", 1}, {"right", 2}, {"down", 3}, {"up", 4}};
    f0r_instance_t in = plugin.f0r_construct(w, h);
    f0r_instance_t other = plugin.f0r_construct(w, h);  // instances are independent
    // In bytes this is 255, 128, 0, the colour given to Expected below: 0.5 * 255 = 127.5, which
    // must round up.
    f0r_param_color_t colour{1.0f, 0.5f, 0.0f};
    plugin.f0r_set_param_value(in, &colour, 3);
    for (const auto& [name, kind] : directions) {
        const char* direction = name;
        plugin.f0r_set_param_value(in, &direction, 1);
        // frei0r passes a bool as a double, hence 0.0 and 1.0 here.
        for (double reverse : {0.0, 1.0}) {
            plugin.f0r_set_param_value(in, &reverse, 2);
            // -0.0 equals 0.0 in comparisons but has its sign bit set, so it must still give the
            // frame of the start.
            for (double progress : {0.0, -0.0, 0.07, 0.3, 0.5, 0.93, 1.0}) {
                plugin.f0r_set_param_value(in, &progress, 0);
                std::vector<uint32_t> out(w * h);
                // A mixer of two inputs has no third frame, hence the nullptr.
                plugin.f0r_update2(in, 0.0, reinterpret_cast<const uint32_t*>(a.data()),
                                   reinterpret_cast<const uint32_t*>(b.data()), nullptr, out.data());
                const std::vector<uint8_t> want =
                    Expected(a, b, w, h, progress, kind, reverse != 0, RollColour{{255, 128, 0}});
                EXPECT_EQ(0, memcmp(out.data(), want.data(), want.size()))
                    << name << " reverse " << reverse << " progress " << progress;
            }
        }
    }
    // Starts at a value the other instance should not return. `in` was left at progress 1.0, so
    // shared state would read back as 1.0, and a getter that writes nothing as 0.5.
    double half = 0.5;
    plugin.f0r_get_param_value(other, &half, 0);
    EXPECT_EQ(half, 0.0) << "another instance keeps its own parameters";
    plugin.f0r_destruct(in);
    plugin.f0r_destruct(other);
}

class Frei0rHost : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ROLL_SANITIZED_PLUGIN
        GTEST_SKIP() << "melt and GStreamer cannot load a plug-in built with the sanitizers";
#endif
        // The process id and test name keep tests running at the same time in separate folders;
        // the removal below clears leftovers of an earlier process with the same id.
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
        // TearDown runs even when SetUp skipped the test, and dir_ is then still empty.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Drops alpha and swaps red with blue; the input must hold kW * kH pixels.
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
        // A registry file and HOME inside the scratch folder keep the user's GStreamer cache and
        // settings out of the run.
        const std::string env = "FREI0R_PATH='" ROLL_FREI0R_DIR ":/usr/lib/frei0r-1' GST_REGISTRY='" +
                                (dir_ / "gst-registry.bin").string() + "' HOME='" + dir_.string() + "' ";
        // The assignments prefix `timeout`, which hands them on to the host. A host that hangs is
        // stopped after 300 seconds and gives status 124; the empty stdin keeps it from waiting
        // for keys. Each run overwrites host.log.
        const int raw = system((env + "timeout 300 " + command + " >'" + (dir_ / "host.log").string() + "' 2>&1 </dev/null").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::string Log() const {
        std::ifstream in(dir_ / "host.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The picture in a PNG the host wrote, compared with RGBA bytes.
    void ExpectFrame(const fs::path& file, const std::vector<uint8_t>& rgba, const std::string& what) const {
        // The assertion leaves only this function, so a caller's loop goes on to its next frame.
        ASSERT_TRUE(fs::exists(file)) << what << ": " << file << " missing\n" << Log();
        MediaInput in(file.string());
        in.SetOutputSize(kW, kH);
        // Both sides are three-byte pixels, so alpha in the host's file is not compared.
        EXPECT_EQ(in.FrameAt(0).bytes, Bgr(rgba).bytes) << what;
    }

    // The melt profile below spells out this size and its 4:3 shape as text, so change them
    // together.
    static constexpr int kW = 64, kH = 48;
    fs::path dir_;
    std::vector<uint8_t> a_, b_;
};

// melt with a keyframed progress over a mix of N frames: every output frame
// is A, B, or the renderer's frame for the progress melt passed, i / (N - 1).
TEST_F(Frei0rHost, MeltMixMatchesTheRenderer) {
    // The temporary stream closes at the end of the statement, so the profile is complete before
    // melt reads it.
    std::ofstream(dir_ / "profile") << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=64\nheight=48\n"
                                       "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                       "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=709\n";
    const int n = 8, clip = 12;  // frames in the mix, and in each clip
    const std::string d = dir_.string();
    // `out` is inclusive: 11 for a clip of 12 frames. The keyframes become 0=0;7=1, the first and
    // last frames of the mix.
    const std::string command = "melt -quiet -profile '" + d + "/profile' '" + d + "/a.png' out=" +
                                std::to_string(clip - 1) + " '" + d + "/b.png' out=" + std::to_string(clip - 1) +
                                " -mix " + std::to_string(n) + " -mixer frei0r.roll 'progress=0=0;" +
                                std::to_string(n - 1) + "=1' direction=down reverse=1 colour=#336699" +
                                " -consumer 'avformat:" + d + "/f-%03d.png' vcodec=png pix_fmt=rgba";
    ASSERT_EQ(Host(command), 0) << Log();

    // The clips share 8 frames, so 2 * 12 - 8 = 16 come out: 0 to 3 are A, 4 to 11 the mix, 12 to
    // 15 B.
    const int total = 2 * clip - n, lead = clip - n;
    for (int k = 0; k < total; ++k) {
        char name[16];
        snprintf(name, sizeof name, "f-%03d.png", k + 1);
        // An empty vector marks a frame of the mix, whose progress runs from 0/7 at k = 4 to 7/7
        // at k = 11.
        std::vector<uint8_t> want = k < lead ? a_ : k >= lead + n ? b_ : std::vector<uint8_t>();
        if (want.empty())
            want = Expected(a_, b_, kW, kH, static_cast<double>(k - lead) / (n - 1), 3, true,
                            RollColour{{0x33, 0x66, 0x99}});
        ExpectFrame(dir_ / name, want, std::string("melt frame ") + name);
    }
    // Files count from 1, so the sixteenth is the last; a seventeenth would mean the mix was too
    // short.
    EXPECT_FALSE(fs::exists(dir_ / "f-017.png"));
}

// GStreamer's frei0r wrapper, one frame at a fixed progress.
TEST_F(Frei0rHost, GStreamerFrameMatchesTheRenderer) {
    const std::string d = dir_.string();
    const std::string input = " ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! imagefreeze num-buffers=1 ! ";
    // Both file branches link to the mixer by its name m, A to sink_0 and B to sink_1, the order
    // of Expected's arguments. The colour arrives as three fractions: 0.2, 0.4 and 0.6 of 255 are
    // 51, 102 and 153, or 0x33, 0x66 and 0x99.
    const std::string command = "gst-launch-1.0 -q frei0r-mixer-roll name=m progress=0.3 direction=right "
                                "colour-r=0.2 colour-g=0.4 colour-b=0.6 ! videoconvert ! video/x-raw,format=RGBA ! "
                                "pngenc ! filesink location='" + d + "/g.png' filesrc location='" + d + "/a.png'" +
                                input + "m.sink_0 filesrc location='" + d + "/b.png'" + input + "m.sink_1";
    ASSERT_EQ(Host(command), 0) << Log();
    ExpectFrame(dir_ / "g.png", Expected(a_, b_, kW, kH, 0.3, 2, false, RollColour{{0x33, 0x66, 0x99}}),
                "GStreamer frame");
}

}  // namespace
