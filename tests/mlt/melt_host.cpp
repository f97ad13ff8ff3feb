/*
 * Builds small two-clip MLT projects, renders them in a child process and compares the frames byte
 * by byte with a reference. The MeltSandbox constructor prepares a scratch folder with module
 * links, two seeded random pictures and the environment string that Run puts before a command.
 * Render writes the project XML and hands it to RenderFile, which runs the frame reader and cuts
 * its raw output into frames by FrameBytes. ExpectTimeline then checks those frames against the
 * same in-memory pictures the PNG files were written from. Failures are reported as GoogleTest
 * expectations, so these calls belong inside a running test.
 */
#include "melt_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "media_output.h"
#include "picture.h"
#include "reference_roll.h"

namespace {

// The same seed gives the same picture in each run, so a failing frame can be reproduced. Alpha is
// fixed at 255 and draws nothing from the generator.
std::vector<uint8_t> RandomOpaqueRgba(int width, int height, uint32_t seed, bool smoothColour) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(4 * static_cast<size_t>(width) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
    if (smoothColour)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* q = &p[4 * (static_cast<size_t>(y) * width + x)];
                // One draw per pixel gives a grey from 60 to 189. The largest offset added below
                // is 39 (40 * 63 / 64 for red at width 64), so the sum stays at or under 228 and
                // never wraps in a byte.
                const int grey = 60 + static_cast<int>(rng() % 130);
                q[0] = static_cast<uint8_t>(grey + 40 * x / width);
                // An odd seed lifts green by 20. The sandbox uses seeds 21 and 22, so its two
                // smooth pictures differ in colour as well as in their noise.
                q[1] = static_cast<uint8_t>(grey + (seed % 2 ? 20 : 0));
                q[2] = static_cast<uint8_t>(grey + 40 * y / height);
            }
    return p;
}

// Swaps red and blue, as Picture keeps blue first, and drops alpha.
void WriteRgbPng(const fs::path& file, const std::vector<uint8_t>& rgba, int width, int height) {
    Picture p = Picture::Blank(width, height);  // blue, green, red
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = &rgba[4 * (static_cast<size_t>(y) * width + x)];
            uint8_t* d = p.at(x, y);
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    WritePng(file.string(), p, true);
}

// Cuts the file into whole frames and ignores a partial one at the end, so a cut-off or absent
// file shows up as too few frames in the caller's count check. `frameSize` must not be zero, or
// the loop would not advance.
std::vector<std::vector<uint8_t>> ReadRawFrames(const fs::path& file, size_t frameSize) {
    const std::string bytes = ReadText(file);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                            bytes.begin() + static_cast<ptrdiff_t>(at + frameSize));
    return frames;
}

// RGBA pixels as pixels of `pixelSize` bytes: all four, or RGB.
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& rgba, int pixelSize) {
    if (pixelSize == 4) return rgba;
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgb.push_back(rgba[i]);
    return rgb;
}

}  // namespace

// The process id keeps test processes running at once apart. Within one process the name must be
// unique among live objects, because the constructor empties a folder that already exists.
ScratchDir::ScratchDir(const std::string& name)
    : path_(fs::temp_directory_path() / ("rollfx-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The overload taking an error code reports failure without throwing a filesystem error, which
    // would end the program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Members are initialised in the order the class declares them: the sizes come before `a` and `b`,
// which are computed from them, and `dir_` exists before the body writes into it.
MeltSandbox::MeltSandbox(const std::string& name, const std::vector<fs::path>& modules,
                         const std::vector<fs::path>& frei0rDirs, MeltPictures pictures)
    : kWidth(64),
      kHeight(pictures.height),
      a(RandomOpaqueRgba(kWidth, kHeight, 21, pictures.smoothColour)),
      b(RandomOpaqueRgba(kWidth, kHeight, 22, pictures.smoothColour)),
      dir_(name) {
    const fs::path repository = dir() / "modules";
    fs::create_directories(repository);
    // Ours first: a copy installed in the system's folder is left out.
    for (const fs::path& m : modules) fs::create_symlink(fs::absolute(m), repository / m.filename());
    // create_symlink throws when the name is already taken, so the exists check also keeps a
    // module present in both places from aborting the constructor.
    for (const fs::directory_entry& e : fs::directory_iterator(ROLL_SYSTEM_MLT_MODULE_DIR))
        if (e.path().extension() == ".so" && !fs::exists(repository / e.path().filename()))
            fs::create_symlink(e.path(), repository / e.path().filename());
    std::string frei0rPath;
    for (const fs::path& d : frei0rDirs) frei0rPath += fs::absolute(d).string() + ":";
    // The values are shell assignments in single quotes, so spaces in a path do no harm. HOME
    // points into the scratch folder, away from the user's own settings.
    env_ = "MLT_REPOSITORY='" + repository.string() + "' FREI0R_PATH='" + frei0rPath + "/usr/lib/frei0r-1' HOME='" +
           dir().string() + "'";
    WriteRgbPng(dir() / "a.png", a, kWidth, kHeight);
    WriteRgbPng(dir() / "b.png", b, kWidth, kHeight);
}

// `command` must be one simple command: the assignments, the time limit of 300 seconds and the
// redirections wrap it as a single shell line. Each call overwrites run.log, so the output has to
// be picked up here.
int MeltSandbox::Run(const std::string& command, std::string* output) const {
    const fs::path log = dir() / "run.log";
    const std::string line = env_ + " timeout 300 " + command + " >'" + log.string() + "' 2>&1 </dev/null";
    const int raw = system(line.c_str());
    *output = ReadText(log);
    // A shell ended by a signal, or one that system() could not start, gives -1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The name picks both the .mlt and the .raw file, so a second render under the same name replaces
// the first. With the default project the total is 6 + 12 = 18 frames.
std::vector<std::vector<uint8_t>> MeltSandbox::Render(const TwoClipProject& project, const std::string& name,
                                                      const std::string& pixelFormat, std::string* logOut) const {
    const fs::path file = dir() / (name + ".mlt");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child process reads it.
    std::ofstream(file) << ProjectXml(project);
    return RenderFile(file, project.bStart + project.clipLength, pixelFormat, logOut);
}

std::vector<std::vector<uint8_t>> MeltSandbox::RenderFile(const fs::path& file, int total,
                                                          const std::string& pixelFormat, std::string* logOut) const {
    fs::path frames = file;
    frames.replace_extension(".raw");
    // MLT's names for the formats: FFmpeg's rgb24 is MLT's rgb.
    const std::string format = pixelFormat == "rgb24" ? "rgb" : pixelFormat;
    std::string log;
    const int status = Run("'" ROLL_MLT_FRAMES "' '" + file.string() + "' '" + frames.string() + "' " + format + " " +
                               std::to_string(total),
                           &log);
    // This must match the size the frame reader writes per frame, or the frames after the first
    // would be cut at the wrong places.
    const size_t frameSize = FrameBytes(format);
    std::vector<std::vector<uint8_t>> read = ReadRawFrames(frames, frameSize);
    const std::string name = file.filename().string();
    // EXPECT rather than ASSERT lets the function go on and return the frames it did read, since
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0) << name << "\n" << log;
    // MLT's log, whatever the status, whenever frames are missing.
    EXPECT_EQ(read.size(), static_cast<size_t>(total)) << name << ": frames missing; the log:\n" << log;
    if (logOut) *logOut = log;
    return read;
}

// For 64 by 47 pixels, 3008 in all, this gives 9024 for rgb, 6016 for yuv422, 4512 for yuv420p and
// 12032 otherwise. The name has to be MLT's: rgb24 would fall through to four bytes per pixel,
// which is why RenderFile translates it first.
size_t MeltSandbox::FrameBytes(const std::string& format) const {
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    if (format == "rgb") return 3 * pixels;
    if (format == "yuv422") return 2 * pixels;
    if (format == "yuv420p") return pixels + 2 * (pixels / 4);
    return 4 * pixels;
}

void MeltSandbox::ExpectTimeline(const std::vector<std::vector<uint8_t>>& frames, const TwoClipProject& project,
                                 const std::function<float(int)>& progress, const ExpectedLook& look,
                                 const std::string& what, int pixelSize) const {
    const int total = project.bStart + project.clipLength;
    // ASSERT leaves the function here on a wrong count, so `frames[t]` below stays in range.
    ASSERT_EQ(frames.size(), static_cast<size_t>(total)) << what;
    const std::vector<uint8_t> first = Pixels(a, pixelSize), second = Pixels(b, pixelSize);
    for (int t = 0; t < total; ++t) {
        // With the defaults, frames 0 to 5 are A, 6 to 11 the overlap and 12 to 17 B. In the
        // overlap the copy of A just gives the reference renderer a buffer of the right size.
        // Frames covered by `pastOverlap` are still expected to be plain B.
        std::vector<uint8_t> want = t < project.bStart ? first : t >= project.clipLength ? second : first;
        if (t >= project.bStart && t < project.clipLength)
            ReferenceFrame(first.data(), second.data(), want.data(), kWidth, kHeight, pixelSize, pixelSize * kWidth,
                           progress(t - project.bStart), look.reverse, look.kind, look.colour.c);
        EXPECT_TRUE(frames[t] == want) << what << ": frame " << t;
    }
}

std::string MeltSandbox::ProjectXml(const TwoClipProject& p) const {
    // MLT's out points are inclusive, so a clip of 12 frames runs from 0 to 11.
    const int last = p.clipLength - 1;
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\">\n"
      << "  <profile description=\"test\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"" << kWidth
      << "\" display_aspect_den=\"" << kHeight << "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";
    for (const char* clip : {"a", "b"})
        x << "  <producer id=\"clip" << clip << "\" in=\"0\" out=\"" << last << "\">\n"
          << "    <property name=\"resource\">" << (dir() / (std::string(clip) + ".png")).string()
          << "</property>\n  </producer>\n";
    // The lower track, then the upper one: the clip that plays first from
    // frame 0 on one, the other from bStart on the other.
    const bool aBelow = !p.firstOnTop;
    for (int track = 0; track < 2; ++track) {
        // Track 0 is the lower one. It holds A by default and B when `firstOnTop` is set.
        const bool holdsA = (track == 0) == aBelow;
        x << "  <playlist id=\"track" << track << "\">\n";
        if (!holdsA) x << "    <blank length=\"" << p.bStart << "\"/>\n";
        x << "    <entry producer=\"clip" << (holdsA ? "a" : "b") << "\" in=\"0\" out=\"" << last << "\"/>\n"
          << "  </playlist>\n";
        if (p.kdenliveTracks)
            x << "  <playlist id=\"track" << track << "mix\"/>\n"
              << "  <tractor id=\"tractor" << track << "\">\n"
              << "    <track hide=\"audio\" producer=\"track" << track << "\"/>\n"
              << "    <track hide=\"audio\" producer=\"track" << track << "mix\"/>\n  </tractor>\n";
    }
    // The black track takes index 0 in the Kdenlive layout and moves the two clip tracks up to 1
    // and 2.
    const int lower = p.kdenliveTracks ? 1 : 0;
    x << "  <tractor id=\"timeline\">\n    <multitrack>\n";
    if (p.kdenliveTracks)
        x << "      <track producer=\"black_track\"/>\n";
    for (int track = 0; track < 2; ++track)
        x << "      <track producer=\"" << (p.kdenliveTracks ? "tractor" : "track") << track << "\"/>\n";
    // The out point is inclusive here too: 6 to 11 makes 6 frames, the same as `length()`, and a
    // `pastOverlap` of 3 makes it 6 to 14, or 9 frames.
    x << "    </multitrack>\n"
      << "    <transition mlt_service=\"" << p.service << "\" in=\"" << p.bStart << "\" out=\""
      << last + p.pastOverlap << "\">\n"
      << "      <property name=\"a_track\">" << lower << "</property>\n      <property name=\"b_track\">"
      << lower + 1 << "</property>\n";
    // Names and values go in as they are, without XML escaping, so they must not contain
    // characters such as & or <.
    for (const auto& [name, value] : p.properties)
        x << "      <property name=\"" << name << "\">" << value << "</property>\n";
    x << "    </transition>\n";
    if (p.kdenliveTracks)
        // Kdenlive's own compositing of each video track over the black one,
        // after the project's compositions.
        for (int track = 1; track <= 2; ++track)
            x << "    <transition>\n      <property name=\"a_track\">0</property>\n"
              << "      <property name=\"b_track\">" << track << "</property>\n"
              << "      <property name=\"mlt_service\">frei0r.cairoblend</property>\n"
              << "      <property name=\"always_active\">1</property>\n"
              << "      <property name=\"internal_added\">237</property>\n    </transition>\n";
    x << "  </tractor>\n</mlt>\n";
    std::string xml = x.str();
    if (p.kdenliveTracks) {
        // Kdenlive's black track, the first of its tracks.
        const std::string black =
            "  <producer id=\"black_track\" in=\"0\" out=\"" + std::to_string(p.bStart + last) +
            "\">\n    <property name=\"length\">2147483647</property>\n"
            "    <property name=\"eof\">continue</property>\n    <property name=\"resource\">black</property>\n"
            "    <property name=\"mlt_service\">color</property>\n"
            "    <property name=\"kdenlive:playlistid\">black_track</property>\n"
            "    <property name=\"mlt_image_format\">rgba</property>\n  </producer>\n";
        // Puts the black producer ahead of the clips, before the tractor that refers to it. The
        // search text has to match what the clip loop writes, or find returns npos and insert
        // throws.
        xml.insert(xml.find("  <producer id=\"clipa\""), black);
    }
    return xml;
}

// Divides in double and rounds to float once. For n = 6 the values run from 0 through 0.5 at k = 3
// to 5/6 at k = 5, so 1 is not reached inside the transition.
float PositionProgress(int k, int n) { return static_cast<float>(static_cast<double>(k) / n); }

// Scans line by line with two flags: `inParameter` from the wanted identifier on, `inValues` while
// its list lasts. Indentation is stripped first, so nesting depth plays no part. A parameter that
// is absent or has no list gives an empty result.
std::vector<std::string> QueriedValues(const std::string& query, const std::string& parameter) {
    std::istringstream in(query);
    std::string line;
    bool inParameter = false, inValues = false;
    std::vector<std::string> values;
    while (std::getline(in, line)) {
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) continue;
        const std::string item = line.substr(text);
        if (item.rfind("- identifier:", 0) == 0) {
            // The next identifier ends the wanted parameter's section, so values of later
            // parameters are not mixed in.
            if (inParameter) break;
            inParameter = item == "- identifier: " + parameter;
        } else if (inParameter && item == "values:") {
            inValues = true;
        } else if (inValues && item.rfind("- ", 0) == 0) {
            values.push_back(item.substr(2));
        } else if (inValues) {
            // A line that is not a list item closes the list, so later items of another list under
            // the same parameter are left out.
            inValues = false;
        }
    }
    return values;
}
