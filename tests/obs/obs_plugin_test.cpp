// rollfx-obs inside libobs: OBS's own OpenGL renderer on Mesa, headless on a
// private Xvfb. Transition frames at fixed times, read back from the GPU
// (drawn offscreen, and as OBS's program output), must be the reference
// renderer's bytes; the sound must crossfade; the properties and both
// languages' labels are checked as OBS reports them.
#include <gtest/gtest.h>
#include <obs.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <util/platform.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/obs/roll_transition.h"
#include "obs_session.h"
#include "reference_roll.h"
#include "render/roll_directions.h"
#include "res/texts.h"

namespace {

struct SourceRelease {
    void operator()(obs_source_t* s) const { obs_source_release(s); }
};
using SourcePtr = std::unique_ptr<obs_source_t, SourceRelease>;

struct DataRelease {
    void operator()(obs_data_t* d) const { obs_data_release(d); }
};
using DataPtr = std::unique_ptr<obs_data_t, DataRelease>;

struct PropertiesDestroy {
    void operator()(obs_properties_t* p) const { obs_properties_destroy(p); }
};

// One libobs for the whole test process.
class ObsPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new ObsSession;
        started_ = session_->Start(ROLL_OBS_PLUGIN, ROLL_OBS_DATA);
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override {
        if (started_) return;
        if (!session_->skipReason().empty()) GTEST_SKIP() << "OBS cannot run here: " << session_->skipReason();
        FAIL() << session_->error() << "\nlibobs log:\n" << ObsSession::Log();
    }
    static ObsSession* session_;
    static bool started_;
};
ObsSession* ObsPlugin::session_ = nullptr;
bool ObsPlugin::started_ = false;

ObsTestPicture RandomPicture(int32_t w, int32_t h, uint32_t seed, bool opaque = false) {
    std::mt19937 rng(seed);
    ObsTestPicture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(4 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = opaque && i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
    return p;
}

SourcePtr MakeRoll(const char* direction, bool reverse, uint32_t rgb) {
    DataPtr settings(obs_data_create());
    obs_data_set_string(settings.get(), "direction", direction);
    obs_data_set_bool(settings.get(), "reverse", reverse);
    // OBS colours are 0xAABBGGRR.
    const uint32_t abgr = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    obs_data_set_int(settings.get(), "colour", abgr);
    return SourcePtr(obs_source_create(ROLL_OBS_TRANSITION_ID, "roll", settings.get(), nullptr));
}

// Sets the transition's manual time and waits for OBS's video thread to take
// it up: the time must read back as set, and two more ticks must have passed,
// so that the video thread has also seen a transition just started (at t = 0
// the time already reads back as set before the thread has looked at it).
bool SetTime(obs_source_t* transition, float t) {
    obs_transition_set_manual_time(transition, t);
    uint64_t seen = obs_get_video_frame_time();
    int ticks = 0;
    for (int i = 0; i < 5000; ++i) {
        const uint64_t now = obs_get_video_frame_time();
        if (now != seen) {
            seen = now;
            ++ticks;
        }
        if (ticks >= 2 && obs_transition_get_time(transition) == t) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Difference {
    size_t count = 0;
    int largest = 0;
    size_t firstAt = 0;
};

Difference Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    Difference d;
    for (size_t i = 0; i < want.size(); ++i) {
        const int diff = abs(int(got[i]) - int(want[i]));
        if (diff == 0) continue;
        if (d.count++ == 0) d.firstAt = i;
        if (diff > d.largest) d.largest = diff;
    }
    return d;
}

struct FrameCase {
    int32_t width, height;
    const char* direction;
    bool reverse;
    uint32_t rgb;  // the cylinder's colour, 0xRRGGBB
};

// Every direction each way, odd sizes (one line of each axis wider than the
// other), a picture much wider than tall and one much taller than wide, and
// a frame of some size, where the band is many lines and the back face is
// stretched.
const FrameCase kFrameCases[] = {
    {61, 43, "left", false, 0xFFFFFF},  {61, 43, "left", true, 0x336699},   {61, 43, "right", false, 0xFFD700},
    {61, 43, "right", true, 0x000000},  {61, 43, "up", false, 0x12FE80},    {61, 43, "up", true, 0xFFFFFF},
    {61, 43, "down", false, 0x808080},  {61, 43, "down", true, 0xC0FFEE},   {301, 7, "left", false, 0xFFFFFF},
    {9, 211, "down", true, 0xFF0000},   {640, 360, "right", false, 0xFFFFFF}, {640, 360, "up", true, 0x00FFFF},
};

// From the first image at exactly 0 to the second at exactly 1, where OBS
// ends the transition and draws the second source itself.
const float kTimes[] = {0.0f, 1e-6f, 0.03f, 0.25f, 0.5f, 0.6180339f, 0.77f, 0.999f, 1.0f};

std::string Describe(const Difference& d, int32_t width) {
    return testing::PrintToString(d.count) + " bytes differ, by up to " + std::to_string(d.largest) +
           "; the first at x " + std::to_string((d.firstAt / 4) % width) + ", y " +
           std::to_string((d.firstAt / 4) / width) + ", byte " + std::to_string(d.firstAt % 4);
}

// The reference frame for `c` at time t.
std::vector<uint8_t> Expected(const FrameCase& c, const ObsTestPicture& first, const ObsTestPicture& second, float t) {
    const uint8_t colour[3] = {uint8_t(c.rgb >> 16), uint8_t(c.rgb >> 8), uint8_t(c.rgb)};
    std::vector<uint8_t> want(first.pixels.size());
    ReferenceFrame(first.pixels.data(), second.pixels.data(), want.data(), c.width, c.height, 4, 4 * c.width, t,
                   c.reverse, RollDirectionNamed(c.direction)->kind, colour);
    return want;
}

// Renders the transition of each case at each time, drawn offscreen and
// read back, and hands each frame to `check` with the reference frame.
template <typename Check>
void RenderCases(const FrameCase* cases, size_t caseCount, bool opaque, bool linear, Check check) {
    for (size_t i = 0; i < caseCount; ++i) {
        const FrameCase& c = cases[i];
        const ObsTestPicture first = RandomPicture(c.width, c.height, 1000u + c.width * 7u + c.rgb, opaque);
        const ObsTestPicture second = RandomPicture(c.width, c.height, 2000u + c.height * 13u + c.rgb, opaque);
        SourcePtr a(ObsSession::CreatePictureSource("first", &first, linear));
        SourcePtr b(ObsSession::CreatePictureSource("second", &second, linear));
        SourcePtr roll = MakeRoll(c.direction, c.reverse, c.rgb);
        ASSERT_TRUE(a && b && roll) << ObsSession::Log();

        obs_transition_set(roll.get(), a.get());
        ASSERT_TRUE(obs_transition_start(roll.get(), OBS_TRANSITION_MODE_MANUAL, 0, b.get()));
        for (float t : kTimes) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.direction
                                            << (c.reverse ? " reverse" : "") << " t=" << t);
            ASSERT_TRUE(SetTime(roll.get(), t));
            std::vector<uint8_t> got;
            ASSERT_TRUE(ObsSession::RenderAndRead(roll.get(), c.width, c.height, got)) << ObsSession::Log();
            check(c, got, Expected(c, first, second, t));
        }
        obs_transition_clear(roll.get());
    }
}

TEST_F(ObsPlugin, FramesAreTheRenderersBytes) {
    RenderCases(kFrameCases, std::size(kFrameCases), false, false,
                [](const FrameCase& c, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
                    const Difference d = Compare(got, want);
                    EXPECT_EQ(d.count, 0u) << Describe(d, c.width);
                });
}

// OBS's own path to its output: the transition on the program channel,
// drawn into the canvas and delivered as raw RGBA frames. The canvas is
// cleared to opaque black and transitions blend as premultiplied colour, so
// the scenes here are opaque, as scenes are.
class ProgramOutput {
public:
    ProgramOutput() { obs_add_raw_video_callback(nullptr, Receive, this); }
    ~ProgramOutput() { obs_remove_raw_video_callback(Receive, this); }

    // Waits up to 5 s for an output frame equal to `want`; otherwise gives
    // the last frame's difference.
    bool WaitFor(const std::vector<uint8_t>& want, Difference& last) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (frame_.size() == want.size()) {
                    last = Compare(frame_, want);
                    if (last.count == 0) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    static void Receive(void* param, video_data* frame) {
        auto* self = static_cast<ProgramOutput*>(param);
        const size_t rowBytes = 4 * static_cast<size_t>(ObsSession::kCanvasWidth);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->frame_.resize(rowBytes * ObsSession::kCanvasHeight);
        // The output is BGRA, like the canvas: back to RGBA.
        for (int32_t y = 0; y < ObsSession::kCanvasHeight; ++y) {
            const uint8_t* in = frame->data[0] + static_cast<size_t>(frame->linesize[0]) * y;
            uint8_t* out = self->frame_.data() + rowBytes * y;
            for (size_t x = 0; x < rowBytes; x += 4) {
                out[x] = in[x + 2];
                out[x + 1] = in[x + 1];
                out[x + 2] = in[x];
                out[x + 3] = in[x + 3];
            }
        }
    }
    std::mutex mutex_;
    std::vector<uint8_t> frame_;
};

TEST_F(ObsPlugin, ProgramOutputIsTheRenderersBytes) {
    ProgramOutput output;
    for (const RollDirection& d : kRollDirections) {
        for (bool reverse : {false, true}) {
            const FrameCase c = {ObsSession::kCanvasWidth, ObsSession::kCanvasHeight, d.name, reverse, 0x2080C0};
            const ObsTestPicture first = RandomPicture(c.width, c.height, 77u + reverse, true);
            const ObsTestPicture second = RandomPicture(c.width, c.height, 99u + reverse, true);
            SourcePtr a(ObsSession::CreatePictureSource("first", &first));
            SourcePtr b(ObsSession::CreatePictureSource("second", &second));
            SourcePtr roll = MakeRoll(c.direction, c.reverse, c.rgb);
            ASSERT_TRUE(a && b && roll) << ObsSession::Log();
            obs_set_output_source(0, roll.get());
            obs_transition_set(roll.get(), a.get());
            ASSERT_TRUE(obs_transition_start(roll.get(), OBS_TRANSITION_MODE_MANUAL, 0, b.get()));
            for (float t : {0.3f, 0.71f}) {
                ASSERT_TRUE(SetTime(roll.get(), t));
                Difference last;
                EXPECT_TRUE(output.WaitFor(Expected(c, first, second, t), last))
                    << d.name << (reverse ? " reverse" : "") << " t=" << t << ": " << Describe(last, c.width);
            }
            obs_set_output_source(0, nullptr);
            obs_transition_clear(roll.get());
        }
    }
}

// Scenes in linear light (half-float, as OBS makes them for HDR sources),
// drawn onto an 8-bit target: the pixels go through sRGB decoding, half
// floats and sRGB encoding, and the back face and the cylinder through the
// effect's own sRGB conversions. With Mesa these round-trip exactly; the
// count is printed so that another driver's differences are seen.
TEST_F(ObsPlugin, LinearLightScenesGiveTheRenderersBytesToo) {
    Difference worst;
    size_t bytes = 0;
    RenderCases(kFrameCases, std::size(kFrameCases), false, true,
                [&](const FrameCase& c, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
                    const Difference d = Compare(got, want);
                    EXPECT_EQ(d.count, 0u) << Describe(d, c.width);
                    worst.count += d.count;
                    if (d.largest > worst.largest) worst.largest = d.largest;
                    bytes += want.size();
                });
    printf("linear light: %zu of %zu bytes differ, by up to %d\n", worst.count, bytes, worst.largest);
}

TEST_F(ObsPlugin, OffersItsPropertiesWithTheirDefaults) {
    std::unique_ptr<obs_properties_t, PropertiesDestroy> props(obs_get_source_properties(ROLL_OBS_TRANSITION_ID));
    ASSERT_TRUE(props);
    obs_property_t* direction = obs_properties_get(props.get(), "direction");
    ASSERT_TRUE(direction);
    EXPECT_EQ(obs_property_get_type(direction), OBS_PROPERTY_LIST);
    ASSERT_EQ(obs_property_list_item_count(direction), std::size(kRollDirections));
    for (size_t i = 0; i < std::size(kRollDirections); ++i)
        EXPECT_STREQ(obs_property_list_item_string(direction, i), kRollDirections[i].name);
    EXPECT_STREQ(obs_property_list_item_name(direction, 0), "Left");
    obs_property_t* reverse = obs_properties_get(props.get(), "reverse");
    ASSERT_TRUE(reverse);
    EXPECT_EQ(obs_property_get_type(reverse), OBS_PROPERTY_BOOL);
    obs_property_t* colour = obs_properties_get(props.get(), "colour");
    ASSERT_TRUE(colour);
    EXPECT_EQ(obs_property_get_type(colour), OBS_PROPERTY_COLOR);
    EXPECT_STREQ(obs_property_description(colour), "Colour");

    DataPtr defaults(obs_get_source_defaults(ROLL_OBS_TRANSITION_ID));
    ASSERT_TRUE(defaults);
    EXPECT_STREQ(obs_data_get_string(defaults.get(), "direction"), "left");
    EXPECT_FALSE(obs_data_get_bool(defaults.get(), "reverse"));
    EXPECT_EQ(obs_data_get_int(defaults.get(), "colour"), 0xFFFFFFFF);
}

TEST_F(ObsPlugin, IsNamedInEnglishAndWithTheModulesOwnChineseName) {
    EXPECT_STREQ(obs_source_get_display_name(ROLL_OBS_TRANSITION_ID), "Roll");
    obs_set_locale("zh-TW");
    EXPECT_STREQ(obs_source_get_display_name(ROLL_OBS_TRANSITION_ID), ROLL_TEXT_NAME);
    std::unique_ptr<obs_properties_t, PropertiesDestroy> props(obs_get_source_properties(ROLL_OBS_TRANSITION_ID));
    EXPECT_STREQ(obs_property_description(obs_properties_get(props.get(), "direction")), "方向");
    obs_set_locale("en-US");
    EXPECT_STREQ(obs_source_get_display_name(ROLL_OBS_TRANSITION_ID), "Roll");
}

// Feeds a source a constant level on both channels, 10 ms at a time, in
// real time, until stopped.
class ToneFeeder {
public:
    ToneFeeder(obs_source_t* source, float level) : thread_([this, source, level] { Run(source, level); }) {}
    ~ToneFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run(obs_source_t* source, float level) {
        constexpr uint32_t kFrames = 480;
        std::vector<float> samples(kFrames, level);
        const uint64_t start = os_gettime_ns();
        for (uint64_t n = 0; !stop_; ++n) {
            obs_source_audio audio = {};
            audio.data[0] = audio.data[1] = reinterpret_cast<const uint8_t*>(samples.data());
            audio.frames = kFrames;
            audio.speakers = SPEAKERS_STEREO;
            audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
            audio.samples_per_sec = 48000;
            audio.timestamp = start + n * 10000000ull;
            obs_source_output_audio(source, &audio);
            std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                          std::chrono::nanoseconds(audio.timestamp + 10000000ull - os_gettime_ns()));
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The first channel of OBS's first mix, as it leaves the mixer.
class MixListener {
public:
    MixListener() { audio_output_connect(obs_get_audio(), 0, nullptr, Receive, this); }
    ~MixListener() { audio_output_disconnect(obs_get_audio(), 0, Receive, this); }

    // Waits for a whole block of the mix at `level`; false after 5 s.
    bool WaitForLevel(float level, float& last) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!block_.empty()) {
                    last = block_.front();
                    bool all = true;
                    for (float s : block_) all = all && fabsf(s - level) < 1e-6f;
                    if (all) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    static void Receive(void* param, size_t, audio_data* data) {
        auto* self = static_cast<MixListener*>(param);
        const auto* samples = reinterpret_cast<const float*>(data->data[0]);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->block_.assign(samples, samples + data->frames);
    }
    std::mutex mutex_;
    std::vector<float> block_;
};

TEST_F(ObsPlugin, CrossfadesTheSoundWithTheProgress) {
    SourcePtr a(ObsSession::CreateToneSource("first tone"));
    SourcePtr b(ObsSession::CreateToneSource("second tone"));
    SourcePtr roll = MakeRoll("left", false, 0xFFFFFF);
    ASSERT_TRUE(a && b && roll);
    obs_set_output_source(0, roll.get());
    obs_transition_set(roll.get(), a.get());
    ASSERT_TRUE(obs_transition_start(roll.get(), OBS_TRANSITION_MODE_MANUAL, 0, b.get()));
    {
        const float levelA = 0.5f, levelB = 0.125f;
        ToneFeeder feedA(a.get(), levelA), feedB(b.get(), levelB);
        MixListener mix;
        // The first sound fades out as the second fades in, with the picture.
        for (float t : {0.0f, 0.25f, 0.75f}) {
            ASSERT_TRUE(SetTime(roll.get(), t));
            const float want = levelA * (1.0f - t) + levelB * t;
            float last = 0.0f;
            EXPECT_TRUE(mix.WaitForLevel(want, last)) << "t=" << t << ": the mix stays at " << last << ", not " << want;
        }
    }
    obs_set_output_source(0, nullptr);
    obs_transition_clear(roll.get());
}

}  // namespace
