// rollfx's outputs under hostile names and limits, and where FFmpeg users
// send output: usage errors before any file is opened, links planted in the
// output's folder, no threads to be had, pipes, FIFOs and devices.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"
#include "errors.h"
#include "media_input.h"
#include "media_output.h"
#include "output_file.h"
#include "picture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

Picture Noise(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Picture p = Picture::Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) p.row(y)[x] = static_cast<uint8_t>(rng());
    return p;
}

std::string Quoted(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& a : args) command += " '" + a + "'";
    return command;
}

// Runs a shell command line; its exit status, or -1 for a signal.
int Shell(const std::string& command) {
    const int raw = system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool IsRegularFile(const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }

class CliOutput : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        WritePng(Path("a.png"), Noise(32, 24, 1), false);
        WritePng(Path("b.png"), Noise(32, 24, 2), false);
    }
    // Two pictures, 4 frames.
    std::vector<std::string> Job(const std::string& output) const {
        return {"render", Path("a.png"), Path("b.png"), "-o", output, "--duration", "0.4", "--fps", "10", "-q"};
    }
};

// Every check that needs no file comes first: a usage error exits 2 with
// its own message though the inputs do not exist, and nothing is written.
TEST_F(CliOutput, UsageErrorsExitTwoWhateverTheFiles) {
    std::ofstream(Path("exists.mp4")) << "keep me";
    const std::string a = Path("missing-a.png"), b = Path("missing-b.png"), out = Path("out.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--duration", "0"}, "--duration 0 s: the transition must last more than 0 seconds"},
        {{"--jobs", "-1"}, "--jobs -1: must be 0 to 128"},
        {{"--jobs", "100000"}, "--jobs 100000: must be 0 to 128"},
        {{"--fps", "5000"}, "--fps 5000/1: must be above 0 and at most 1000"},
        {{"--crf", "60"}, "--crf 60: must be 0 to 51 for H.264"},
        {{"--crf", "-1"}, "--crf -1: must be 0 to 51 for H.264"},
        {{"--crf", "64", "--codec", "vp9", "-o", Path("out.webm")}, "--crf 64: must be 0 to 63 for VP9"},
        {{"--crf", "-1", "--codec", "VP9", "-o", Path("out.webm")}, "--crf -1: must be 0 to 63 for VP9"},
        {{"--crf", "twenty"}, "--crf twenty: not a whole number"},
        {{"-o", Path("out.gif"), "--crf", "20"}, "--codec, --crf and --preset apply to video outputs"},
        {{"-o", Path("out.xyz")}, "out.xyz: cannot tell the output format from the name: use .mp4"},
        {{"-o", Path("f-%s.png")}, "one %d"},
        {{"-o", Path("f-%d.tiff")}, "a picture sequence is written as .png, .jpg, .jpeg or .bmp files"},
        {{"--pix-fmt", "bogus"}, "--pix-fmt bogus: the libx264 encoder takes yuv420p, yuv422p, yuv444p, "
                                 "yuv420p10le, yuv422p10le, yuv444p10le"},
        {{"--pix-fmt", "rgb24"}, "--pix-fmt rgb24: the libx264 encoder takes yuv420p,"},
        {{"--pix-fmt", "nv12"}, "--pix-fmt nv12: the libx264 encoder takes yuv420p,"},
        {{"--pix-fmt", "yuv420p", "--codec", "prores", "-o", Path("out.mov")},
         "--pix-fmt yuv420p: the prores_ks encoder takes yuv422p10le, yuv444p10le"},
        {{"-o", Path("out.gif"), "--pix-fmt", "yuv420p"}, "--pix-fmt applies to video outputs"},
        {{"-o", Path("f-%02d.png"), "--pix-fmt", "yuv444p"}, "--pix-fmt applies to video outputs"},
        {{"--sheet", Path("sheet.jpg")}, "sheet.jpg: a contact sheet is written as a .png file"},
        {{"-o", Path("o.png"), "--sheet", Path("o.png"), "-y"}, "is the output too"},
        {{"-o", Path("o.png"), "--sheet", Path("./o.png"), "-y"}, "is the output too"},
        {{"-o", Path("f-%04d.png"), "--sheet", Path("f-0002.png"), "-y"},
         "--sheet " + Path("f-0002.png").string() + ": is frame 2 of the output"},
        {{"-o", Path("f-%d.png"), "--sheet", Path("./f-17.png")}, "is frame 17 of the output"},
        {{"--preset", "quick"}, "--preset"},
        {{"-o", Path("out.webm"), "--preset", "slow"}, "--preset slow: presets are x264's"},
        {{"--codec", "prores"}, "out.mp4: a .mp4 file cannot hold prores video"},
        {{"-o", Path("out.ts"), "--codec", "vp9"}, "out.ts: a .ts file cannot hold vp9 video"},
        {{"-o", Path("out.mov"), "--codec", "prores", "--crf", "20"}, "--crf: ProRes has no CRF"},
        {{"-o", "-"}, "-o -: name the format of standard output with --format"},
        {{"-o", "-", "--format", "avi"}, "avi cannot be written into a pipe"},
        {{"--format", "bogus"}, "--format bogus: unknown format (use mp4, mov, matroska, webm, mpegts, avi, gif"},
        {{"-o", Path("f-%02d.png"), "--format", "apng"}, "a picture sequence's format comes from its name"},
        {{"-o", Path("exists.mp4"), "-n", "-y"}, "excludes"},
        // Frames no output of rollfx takes, and frames past H.264's and
        // HEVC's highest level: refused with a --size that fits.
        {{"--size", "9000x9000", "-o", Path("out.webm")},
         "the frame is 9000x9000 (81 megapixels); rollfx makes frames of at most 8192x8192"},
        {{"--size", "8000x6000"}, "H.264 holds frames of at most 35651584 pixels (such as 8192x4320), and this one "
                                  "is 8000x6000: use --size, such as --size 6880x5160"},
        {{"--size", "8192x4354", "--codec", "hevc"}, "HEVC holds frames of at most"},
    };
    const std::set<std::string> before = Files();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", a, b};
        bool named = false;
        for (const std::string& arg : c.args) named = named || arg == "-o";
        if (!named) args.insert(args.end(), {"-o", out});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = Rollfx(args);
        EXPECT_EQ(run.status, 2) << Quoted(args) << "\nsaid: " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << Quoted(args) << "\nsaid: " << run.err;
        EXPECT_EQ(run.err.find("missing"), std::string::npos) << Quoted(args) << ": opened an input first";
        EXPECT_EQ(Files(), before) << Quoted(args) << ": left files behind";
    }
    EXPECT_EQ(Slurp(Path("exists.mp4")), "keep me");

    // A name that starts with - reads as an option: the message says how
    // to write it.
    const RunResult dash = Rollfx({"render", "-dash.mp4", b, "-o", out});
    EXPECT_EQ(dash.status, 2);
    EXPECT_NE(dash.err.find("write ./-dash.mp4, or put -- before"), std::string::npos) << dash.err;
    // An option rollfx does not have is named as such, before anything else.
    for (const char* unknown : {"--x", "--x=3", "-Z"}) {
        const RunResult run = Rollfx({"render", b, b, "-o", out, unknown});
        EXPECT_EQ(run.status, 2);
        const std::string name = std::string(unknown).substr(0, std::string(unknown).find('='));
        EXPECT_EQ(run.err.rfind("rollfx: unknown option " + name + " ", 0), 0u) << run.err;
    }
}

// Names are taken in any letter case; a lossless H.264 says what it costs.
TEST_F(CliOutput, NamesInAnyCase) {
    const std::vector<std::string> forms[] = {
        {"--preset", "FAST", "--codec", "H264", "--pix-fmt", "YUV444P", "--format", "MP4"},
        {"--preset", "fast", "--codec", "h264", "--pix-fmt", "yuv444p", "--format", "mp4"},
    };
    std::string bytes[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args = Job(Path("case" + std::to_string(k) + ".bin"));
        args.insert(args.end(), forms[k].begin(), forms[k].end());
        args.insert(args.end(), {"--jobs", "1"});
        const RunResult run = Rollfx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        bytes[k] = Slurp(Path("case" + std::to_string(k) + ".bin"));
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[0], bytes[1]);

    std::vector<std::string> args = Job(Path("lossless.mp4"));
    args.insert(args.end(), {"--crf", "0"});
    const RunResult run = Rollfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("High 4:4:4 Predictive"), std::string::npos) << run.err;
    EXPECT_EQ(Inspect(Path("lossless.mp4")).profile, FF_PROFILE_H264_HIGH_444_PREDICTIVE);
}

// A link in the output's folder is never written through: not one planted
// at the temporary names rollfx once used (.NAME.partial-PID, planted here
// before the program starts), not the output itself (replaced by a regular
// file, as rename does), for a file, a picture sequence or a contact sheet.
TEST_F(CliOutput, PlantedLinksAreNeverWrittenThrough) {
    std::ofstream(Path("victim.txt")) << "keep me";
    fs::create_directories(Path("victims"));
    std::ofstream(Path("victims/f-000.png")) << "keep me";
    std::ofstream(Path("victims/f-%03d.png")) << "keep me";
    struct Case {
        std::string output, sheet;
        std::vector<std::string> links;  // made before the run: name -> victim
        std::vector<std::string> regular;  // regular files after the run
    };
    const Case cases[] = {
        {"out.mp4", "sheet.png", {".out.mp4.partial-PID", ".sheet.png.partial-PID"}, {"out.mp4", "sheet.png"}},
        {"f-%03d.png", "", {".f-%03d.png.partial-PID"}, {"f-000.png", "f-003.png"}},
        {"out.gif", "", {"out.gif"}, {"out.gif"}},
        {"g-%03d.png", "s.png", {"g-000.png", "g-002.png", "s.png"}, {"g-000.png", "g-002.png", "s.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::vector<std::string> args = Job(Path(c.output));
        args.push_back("-y");
        if (!c.sheet.empty()) args.insert(args.end(), {"--sheet", Path(c.sheet)});
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[1]);
            char go;
            if (read(ready[0], &go, 1) != 1) _exit(126);
            std::vector<char*> argv = {const_cast<char*>(ROLLFX_PATH)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            execv(ROLLFX_PATH, argv.data());
            _exit(127);
        }
        close(ready[0]);
        for (std::string name : c.links) {
            const size_t at = name.find("PID");
            if (at != std::string::npos) name.replace(at, 3, std::to_string(pid));
            // The sequence's folder to a folder, files to a file.
            const bool folder = name.find('%') != std::string::npos;
            fs::create_symlink(Path(folder ? "victims" : "victim.txt"), Path(name));
        }
        ASSERT_EQ(write(ready[1], "g", 1), 1);
        close(ready[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(Path("victim.txt")), "keep me");
        EXPECT_EQ(Slurp(Path("victims/f-000.png")), "keep me");
        EXPECT_EQ(Slurp(Path("victims/f-%03d.png")), "keep me");
        EXPECT_EQ(std::distance(fs::directory_iterator(Path("victims")), fs::directory_iterator()), 2);
        for (const std::string& name : c.regular) EXPECT_TRUE(IsRegularFile(Path(name))) << name;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.find(".partial-") != std::string::npos) fs::remove(e.path());  // the planted ones
        }
    }
    // Temporary names: a new one every time, holding nothing anyone can
    // work out beforehand; a name taken by a link is never opened.
    const std::string one = TempNameBeside(Path("out.mp4")), two = TempNameBeside(Path("out.mp4"));
    EXPECT_NE(one, two);
    EXPECT_EQ(fs::path(one).filename().string().find(std::to_string(getpid())), std::string::npos);
    fs::create_symlink(Path("victim.txt"), one);
    EXPECT_LT(CreateExclusive(one), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(Path("victim.txt")), "keep me");
}

// A sequence's temporary folder moved away mid-job and a link to another
// folder put at its name: the frames are made relative to the folder's
// descriptor, so none lands in the other folder; they are put in place
// from where the folder went, and the job ends as it would have.
TEST_F(CliOutput, ASwappedTemporaryFolderIsNotFollowed) {
    fs::create_directories(Path("victims"));
    fs::create_directories(Path("moved"));
    WritePng(Path("big-a.png"), Noise(640, 360, 5), false);
    WritePng(Path("big-b.png"), Noise(640, 360, 6), false);
    std::vector<std::string> args = {"render", Path("big-a.png"), Path("big-b.png"), "-o", Path("f-%04d.png"),
                                     "--duration", "4", "--fps", "25", "-q", "--jobs", "1"};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(ROLLFX_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        execv(ROLLFX_PATH, argv.data());
        _exit(127);
    }
    // Once the folder holds a frame, it is moved and a link put in its place.
    bool swapped = false;
    for (int i = 0; i < 3000 && !swapped; ++i) {
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.find(".partial-") == std::string::npos || fs::is_empty(e.path())) continue;
            fs::rename(e.path(), Path("moved") / name);
            fs::create_directory_symlink(Path("victims"), e.path());
            swapped = true;
            break;
        }
        if (!swapped) usleep(5000);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(swapped) << "the job ended before its folder was seen";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(Path("victims"))) << "a frame went through the link";
    for (int i : {0, 50, 99}) EXPECT_TRUE(IsRegularFile(Path(SequenceFileName("f-%04d.png", i)))) << i;
    EXPECT_FALSE(fs::exists(Path(SequenceFileName("f-%04d.png", 100))));
}

// A thread that cannot be started (a process limit) fails the job like any
// other error: exit 1, a message, nothing left behind. Never a hang (the
// run is killed after a minute) and never an abort.
TEST_F(CliOutput, NoThreadsToBeHadFailsCleanly) {
    ASSERT_EQ(Shell("cd '" + dir_.string() +
                    "' && ffmpeg -v error -f lavfi -i testsrc2=s=32x24:r=10:d=1 -c:v libx264 clip.mkv"),
              0);
    struct Case {
        std::string a, output, jobs;
        int limit;
        std::string says;  // "": any message of rollfx's
    };
    // A decoder or an encoder that cannot start its threads says only
    // "Resource temporarily unavailable" or "Generic error": the message
    // says what is wrong, and names the process's threads.
    const std::string noThread = "cannot start a thread";
    const Case cases[] = {
        {"a.png", "out.mp4", "4", 0, noThread},
        {"a.png", "out.mp4", "4", 2, noThread},
        {"a.png", "f-%03d.png", "4", 1, ""},
        {"a.png", "out.gif", "4", 0, noThread},
        {"clip.mkv", "out.mp4", "1", 0, ""},
        {"clip.mkv", "out.mp4", "3", 1, ""},
        {"clip.mkv", "out.webm", "2", 3, ""},
    };
    bool threadMessage = false;
    for (const Case& c : cases) {
        const std::string shown = c.a + " -> " + c.output + " --jobs " + c.jobs + ", " + std::to_string(c.limit) +
                                  " threads";
        const std::set<std::string> before = Files();
        std::vector<std::string> args = {"render", Path(c.a), Path("b.png"), "-o", Path(c.output), "-q",
                                         "--duration", "0.4", "--fps", "10", "--jobs", c.jobs};
        const std::string command = "env LD_PRELOAD='" THREAD_LIMIT_LIBRARY "' THREAD_LIMIT=" +
                                    std::to_string(c.limit) +
                                    " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
                                    " timeout -s KILL 60 '" ROLLFX_PATH "'" + Quoted(args) + " 2>'" +
                                    Path(".err").string() + "'";
        const int status = Shell(command);
        const std::string err = Slurp(Path(".err"));
        fs::remove(Path(".err"));
        EXPECT_EQ(status, 1) << shown << "\nsaid: " << err;
        EXPECT_NE(err.find("rollfx: "), std::string::npos) << shown << "\nsaid: " << err;
        if (!c.says.empty()) {
            EXPECT_NE(err.find(c.says), std::string::npos) << shown << "\nsaid: " << err;
            EXPECT_NE(err.find("; it runs "), std::string::npos) << shown << "\nsaid: " << err;
        }
        EXPECT_EQ(err.find("terminate"), std::string::npos) << shown;
        threadMessage = threadMessage || err.find("cannot start a thread") != std::string::npos;
        EXPECT_EQ(Files(), before) << shown << ": left files behind";
    }
    EXPECT_TRUE(threadMessage) << "no case reached rollfx's own threads";
}

// Memory that cannot be had (a limit on the process's address space, as
// ulimit -v sets) fails the job like any other error, with the limit named
// (never "std::bad_alloc", never a bare "Generic error"), nothing left
// behind. (Not under the address sanitizer, which cannot run in so little.)
TEST_F(CliOutput, MemoryLimitsAreNamed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limits here";
#endif
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=2560x1440 -frames:v 1 big-a.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i mandelbrot=s=2560x1440 -frames:v 1 big-b.png"), 0);
    struct Case {
        std::string output;
        int megabytes;  // the address space the process may use
        std::string jobs;
    };
    // Limits that give out at different steps: opening the encoder, the
    // roll's frames, the GIF's palette.
    const Case cases[] = {{"out.mkv", 300, "1"}, {"out.mkv", 450, "1"}, {"out.mkv", 450, "4"}, {"out.gif", 300, "1"}, {"out.gif", 400, "1"},
                          {"f-%02d.png", 250, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + ", " + std::to_string(c.megabytes) + " MB, --jobs " + c.jobs);
        const std::set<std::string> before = Files();
        const std::vector<std::string> args = {"render", Path("big-a.png"), Path("big-b.png"), "-o", Path(c.output),
                                               "-q", "--fps", "10", "--jobs", c.jobs, "--size", "2560x1440"};
        const std::string command = "prlimit --as=" + std::to_string(int64_t(c.megabytes) << 20) + " '" ROLLFX_PATH "'" +
                                    Quoted(args) + " 2>'" + Path(".err").string() + "'";
        const int status = Shell(command);
        const std::string err = Slurp(Path(".err"));
        fs::remove(Path(".err"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find("rollfx: "), std::string::npos) << err;
        EXPECT_NE(err.find("this process may use at most " + std::to_string(c.megabytes) + " MB of memory (ulimit -v)"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << err;
        EXPECT_EQ(Files(), before);
    }
}

// Standard output, a pipe, a FIFO, a device and the null output: written
// straight, read back whole; nothing is made beside them.
TEST_F(CliOutput, PipesFifosAndDevices) {
    struct Case {
        std::string format, extension;
    };
    const Case cases[] = {{"matroska", "mkv"}, {"mp4", "mp4"}, {"webm", "webm"},
                          {"mpegts", "ts"},    {"gif", "gif"}, {"apng", "png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Through a pipe into a file.
        const fs::path got = Path("piped." + c.extension);
        std::vector<std::string> args = Job("-");
        args.insert(args.end(), {"--format", c.format});
        ASSERT_EQ(Shell("'" ROLLFX_PATH "'" + Quoted(args) + " | cat >'" + got.string() + "'"), 0);
        ClipFacts facts = Inspect(got);
        EXPECT_EQ(facts.frames, 4);
        EXPECT_EQ(facts.width, 32);

        // Into a FIFO named like a file of the format, with its reader.
        const fs::path fifo = Path("fifo." + c.extension), read = Path("from-fifo." + c.extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        args = Job(fifo.string());
        ASSERT_EQ(Shell("cat '" + fifo.string() + "' >'" + read.string() + "' & '" ROLLFX_PATH "'" + Quoted(args) +
                        "; status=$?; wait; exit $status"),
                  0);
        EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO is left a FIFO";
        EXPECT_EQ(Inspect(read).frames, 4);
        fs::remove(fifo);
    }
    // A link at the output name is a file that exists, whatever it points
    // to: refused without -y, replaced by a regular file with it; the FIFO
    // or device is never opened (a FIFO without a reader would hold the
    // job forever: the run is killed after a minute).
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string& to : {Path("fifo").string(), std::string("/dev/null")}) {
        SCOPED_TRACE(to);
        fs::remove(Path("link.mkv"));
        fs::create_symlink(to, Path("link.mkv"));
        std::vector<std::string> args = Job(Path("link.mkv"));
        const std::string run = "timeout -s KILL 60 '" ROLLFX_PATH "'" + Quoted(args) + " 2>'" + Path(".err").string() + "'";
        EXPECT_EQ(Shell(run), 1);
        EXPECT_NE(Slurp(Path(".err")).find("link.mkv: already exists (use -y to overwrite)"), std::string::npos)
            << Slurp(Path(".err"));
        EXPECT_TRUE(fs::is_symlink(Path("link.mkv")));
        EXPECT_EQ(Shell(run + " -y"), 0) << Slurp(Path(".err"));
        EXPECT_TRUE(IsRegularFile(Path("link.mkv")));
        EXPECT_EQ(Inspect(Path("link.mkv")).frames, 4);
        fs::remove(Path(".err"));
    }
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    fs::remove(Path("fifo"));
    fs::remove(Path("link.mkv"));
    // A device, without -y: nothing there is replaced.
    std::vector<std::string> device = Job("/dev/null");
    device.insert(device.end(), {"--format", "matroska"});
    RunResult run = Rollfx(device);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The null output: every frame made, nothing written.
    const std::set<std::string> before = Files();
    std::vector<std::string> args = Job("-");
    args.insert(args.end(), {"--format", "null", "--sheet", Path("sheet.png")});
    args.erase(std::find(args.begin(), args.end(), "-q"));
    run = Rollfx(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("4 frames"), std::string::npos) << run.out;
    std::set<std::string> after = before;
    after.insert("sheet.png");
    EXPECT_EQ(Files(), after);
}

// At a low rate the roll's two frames can reach past a clip's end: the
// default roll is moved back to end by A's end; where the clip is too short
// for them, the message blames the rate, not the file.
TEST_F(CliOutput, LowRatesFitTheClips) {
    ASSERT_EQ(Shell("cd '" + dir_.string() +
                    "' && ffmpeg -v error -f lavfi -i testsrc2=s=32x24:r=25:d=4 -c:v libx264 four.mkv"),
              0);
    struct Case {
        std::vector<std::string> options;
        int status, frames;
        std::string message;
    };
    const Case cases[] = {
        // A 1, the roll 2 (moved back from A's 6 s to end by its end at 4 s).
        {{"--fps", "0.5"}, 0, 3, ""},
        {{"--fps", "0.5", "--duration", "3"}, 0, 3, ""},
        {{"--fps", "1"}, 0, 7, ""},
        {{"--fps", "0.2"}, 1, 0, "--fps 0.2: the roll is 2 frames at this rate (10 s), more than"},
        {{"--fps", "0.5", "--offset", "3"}, 1, 0, "holds after the offset; use a higher --fps"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", Path("four.mkv"), Path("four.mkv"), "-o", Path("low.mkv"),
                                         "-y", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = Rollfx(args);
        EXPECT_EQ(run.status, c.status) << Quoted(c.options) << "\nsaid: " << run.err;
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        if (c.status == 0) EXPECT_EQ(Inspect(Path("low.mkv")).frames, c.frames) << Quoted(c.options);
        else EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        fs::remove(Path("low.mkv"));
    }
}

// Every video codec's output carries the colour it was written in (pictures
// below HD: BT.601 as SMPTE 170M, limited range). HEVC is left out: libx265
// leaks a block at exit, which the sanitizer build reports.
TEST_F(CliOutput, EveryVideoCodecTagsItsColour) {
    struct Case {
        std::string output, codec;
    };
    const Case cases[] = {{"h.mp4", "h264"}, {"v.webm", "vp9"}, {"p.mov", "prores"},
                          {"p.mkv", "prores"}, {"t.ts", "h264"}, {"a.avi", "h264"}};
    for (const Case& c : cases) {
        std::vector<std::string> args = Job(Path(c.output));
        args.insert(args.end(), {"--codec", c.codec});
        const RunResult run = Rollfx(args);
        ASSERT_EQ(run.status, 0) << c.output << ": " << run.err;
        AVFormatContext* format = nullptr;
        ASSERT_GE(avformat_open_input(&format, Path(c.output).c_str(), nullptr, nullptr), 0);
        InputFormatPtr owned(format);
        ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(stream, 0);
        const AVCodecParameters* p = format->streams[stream]->codecpar;
        EXPECT_EQ(p->color_space, AVCOL_SPC_SMPTE170M) << c.output;
        EXPECT_EQ(p->color_primaries, AVCOL_PRI_SMPTE170M) << c.output;
        EXPECT_EQ(p->color_trc, AVCOL_TRC_SMPTE170M) << c.output;
        EXPECT_EQ(p->color_range, AVCOL_RANGE_MPEG) << c.output;
    }
}

// An animated PNG's frames, compressed several at once as the changed part
// of each frame, decode to the picture sequence's frames, and the file is
// the same whatever the threads.
TEST_F(CliOutput, AnimatedPngFramesAreTheSequencesFrames) {
    ASSERT_EQ(Shell("cd '" + dir_.string() +
                    "' && ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v libx264 clip.mkv"),
              0);
    const std::string inputs[][2] = {{"a.png", "b.png"}, {"clip.mkv", "clip.mkv"}, {"a.png", "clip.mkv"}};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in[0] + " to " + in[1]);
        std::string files[2];
        const char* jobs[] = {"1", "4"};
        for (int k = 0; k < 2; ++k) {
            const RunResult run = Rollfx({"render", Path(in[0]), Path(in[1]), "-o", Path("anim.png"), "-y", "-q",
                                          "--duration", "0.5", "--jobs", jobs[k]});
            ASSERT_EQ(run.status, 0) << run.err;
            files[k] = Slurp(Path("anim.png"));
        }
        EXPECT_EQ(files[0], files[1]) << "1 job against 4";
        fs::create_directories(Path("seq"));
        ASSERT_EQ(Rollfx({"render", Path(in[0]), Path(in[1]), "-o", Path("seq/f-%03d.png"), "-y", "-q",
                          "--duration", "0.5"}).status,
                  0);
        // The frames' checksums as FFmpeg decodes them, times left out.
        auto digests = [&](const std::string& input) {
            const fs::path list = Path("digests.txt");
            EXPECT_EQ(Shell("ffmpeg -v error -i '" + input + "' -f framemd5 - | grep -v '^#' | cut -d, -f5,6 >'" +
                            list.string() + "'"),
                      0);
            return Slurp(list);
        };
        const std::string animated = digests(Path("anim.png")), sequence = digests(Path("seq/f-%03d.png"));
        EXPECT_FALSE(sequence.empty());
        EXPECT_EQ(animated, sequence);
        fs::remove_all(Path("seq"));
    }
}

// Runs rollfx with `args`, its standard error into `err`; its exit status
// and the most memory it held (its peak resident set, in kilobytes).
std::pair<int, long> RollfxPeak(const std::vector<std::string>& args, const fs::path& err) {
    std::vector<std::string> all = {ROLLFX_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY), out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A clip too large to make frames of is refused, named, before the work (a
// picture alone is fitted into an HD frame instead); a picture larger than
// any rollfx reads is refused before it is decoded, whatever --size says,
// so that it costs next to no memory.
TEST_F(CliOutput, AHugePictureIsRefused) {
    struct Case {
        const char* size;
        const char* input;  // huge.mkv: a clip of three frames; huge.png: a picture
        std::vector<std::string> args;
        std::vector<std::string> says;
        bool measured;  // its peak memory checked against a job that ends as early
    };
    const Case cases[] = {
        {"8000x6000", "huge.mkv", {"-o", Path("out.mp4"), "--duration", "0.08"},
         {"huge.mkv sets the output's frame (8000x6000); ", "H.264 holds frames of at most", "use --size, such as"},
         false},
        {"8200x8200", "huge.mkv", {"-o", Path("out.mkv"), "--duration", "0.08"},
         {"huge.mkv sets the output's frame (8200x8200); ", "rollfx makes frames of at most 8192x8192"}, false},
        // Long and thin: the size advised is one --size takes (a side of at
        // most 16384), and one the encoder takes.
        {"40000x62", "huge.mkv", {"-o", Path("out.mkv"), "--duration", "0.08"},
         {"huge.mkv sets the output's frame (40000x62); ", "use --size, such as --size 16384x24"}, false},
        {"20000x16", "huge.mkv", {"-o", Path("out.webm"), "--duration", "0.08"},
         {"VP9 holds frames of at most 16384 pixels a side, and this one is 20000x16", "--size 16384x12"}, false},
        // Decoded, its 144 megapixels of grey alone would take 144 MB.
        {"12000x12000", "huge.png", {"-o", Path("out.mkv"), "--size", "64x48"},
         {"huge.png: its pictures are 12000x12000 (144 megapixels); rollfx reads pictures of at most 134 megapixels"},
         true},
    };
    // What rollfx holds when it stops after reading one small picture (B is
    // missing): the program and its libraries.
    const auto [baseStatus, baseKilobytes] =
        RollfxPeak({"render", Path("b.png"), Path("missing.png"), "-o", Path("out.mkv")}, Path(".err"));
    fs::remove(Path(".err"));
    ASSERT_EQ(baseStatus, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const bool clip = std::string(c.input) == "huge.mkv";
        ASSERT_EQ(Ffmpeg(dir_, std::string("-f lavfi -i color=c=gray:r=25:s=") + c.size + " -frames:v " +
                                   (clip ? "3 -c:v ffv1" : "1") + " -pix_fmt gray " + c.input),
                  0);
        const std::set<std::string> before = Files();
        std::vector<std::string> args = {"render", Path(c.input), Path("b.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto [status, kilobytes] = RollfxPeak(args, Path(".err"));
        const std::string err = Slurp(Path(".err"));
        fs::remove(Path(".err"));
        EXPECT_EQ(status, 1) << err;
        for (const std::string& part : c.says) EXPECT_NE(err.find(part), std::string::npos) << err;
        EXPECT_EQ(err.find("rollfx: ", err.find('\n') + 1), std::string::npos) << "one message only: " << err;
        if (c.measured) {
            EXPECT_LT(kilobytes, baseKilobytes + 72 * 1024)
                << "peak resident set, KB, against " << baseKilobytes << " for a small picture";
        }
        EXPECT_EQ(Files(), before);
        // The --size advised is taken.
        const size_t advice = err.find("--size, such as --size ");
        if (advice != std::string::npos) {
            std::string size = err.substr(advice + 23);
            size = size.substr(0, size.find_first_not_of("0123456789x"));
            args.insert(args.end(), {"--size", size, "-q"});
            const RunResult run = Rollfx(args);
            EXPECT_EQ(run.status, 0) << "--size " << size << ": " << run.err;
            for (const std::string& name : Files())
                if (!before.count(name)) fs::remove(Path(name));
        }
        fs::remove(Path(c.input));
    }
}

// What an output holds is bounded by its frame, not by its length: a job
// three times as long peaks at the same memory. A GIF's palette is made
// from all its frames, which wait for it: past 256 MB of them (here 23
// frames of 2560x1440) in an unnamed file, and the GIF is the same, its
// frames decoding close to the picture sequence's, from first to last.
TEST_F(CliOutput, LongOutputsHoldNoMoreThanShortOnes) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=2560x1440 -frames:v 1 big-a.png"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i mandelbrot=s=2560x1440 -frames:v 1 big-b.png"), 0);
    struct Case {
        std::string output;
    };
    // (A video encoder's look-ahead holds 40 frames and more: a 20-frame
    // job does not fill it, so videos are left out here.)
    const Case cases[] = {{"long.gif"}, {"long.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        long peak[2] = {0, 0};
        const char* durations[] = {"2", "6"};  // 20 and 60 frames
        for (int k = 0; k < 2; ++k) {
            const auto [status, kilobytes] =
                RollfxPeak({"render", Path("big-a.png"), Path("big-b.png"), "-o", Path(c.output), "-y", "-q",
                            "--fps", "10", "--duration", durations[k], "--size", "2560x1440"},
                           Path(".err"));
            EXPECT_EQ(status, 0) << Slurp(Path(".err"));
            peak[k] = kilobytes;
            if (k == 1) {
                EXPECT_EQ(Inspect(Path(c.output)).frames, 60);
            }
        }
        // (Not under the address sanitizer, whose quarantine keeps freed
        // memory: the more is freed, the more it holds.)
        if (!kAddressSanitizer) {
            EXPECT_LT(peak[1], peak[0] + 64 * 1024)
                << "peak resident set, KB: " << peak[0] << " for 20 frames, " << peak[1] << " for 60";
        }
    }
    // The long GIF against the same frames as a picture sequence: every
    // frame close, those that waited in the file as those kept in memory.
    ASSERT_EQ(Rollfx({"render", Path("big-a.png"), Path("big-b.png"), "-o", Path("f-%02d.png"), "-q", "--fps", "10",
                      "--duration", "6", "--size", "2560x1440"})
                  .status,
              0);
    MediaInput gif(Path("long.gif").string());
    gif.SetOutputSize(2560, 1440);
    for (int i : {0, 10, 22, 23, 30, 45, 59}) {
        MediaInput frame(Path(SequenceFileName("f-%02d.png", i)).string());
        frame.SetOutputSize(2560, 1440);
        const Picture want = frame.FrameAt(0), got = gif.FrameAt(i / 10.0 + 0.01);
        double squares = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < 3 * want.width; ++x) {
                const double d = double(want.row(y)[x]) - got.row(y)[x];
                squares += d * d;
            }
        const double psnr = 10 * log10(255.0 * 255.0 / std::max(1e-9, squares / (3.0 * want.width * want.height)));
        EXPECT_GT(psnr, 30) << "frame " << i;
    }
}

// A write that fails (here a file size limit, as a full disk does) names
// the file the user asked for and the reason, and leaves nothing behind.
TEST_F(CliOutput, AFailedWriteNamesTheFileAndTheReason) {
    // Outputs that exist: a job that fails at its last step (the contact
    // sheet, written after the video) still leaves them as they were.
    std::ofstream(Path("old.mkv")) << "keep me";
    std::ofstream(Path("old-sheet.png")) << "keep me";
    std::ofstream(Path("o-000.png")) << "keep me";
    struct Case {
        std::string output, named;
        std::vector<std::string> more;
        int limit;  // bytes a file may hold
    };
    const Case cases[] = {{"f-%03d.png", "f-000.png: cannot write: File too large", {}, 1000},
                          {"out.mkv", "out.mkv: cannot write: File too large", {}, 1000},
                          {"out.gif", "out.gif: cannot write: File too large", {}, 1000},
                          {"old.mkv", "old-sheet.png: cannot write: File too large",
                           {"-y", "--sheet", Path("old-sheet.png")}, 4000},
                          {"o-%03d.png", "sheet.png: cannot write: File too large",
                           {"-y", "--sheet", Path("sheet.png")}, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::set<std::string> before = Files();
        std::vector<std::string> args = Job(Path(c.output));
        args.insert(args.end(), c.more.begin(), c.more.end());
        const std::string command = "prlimit --fsize=" + std::to_string(c.limit) + " '" ROLLFX_PATH "'" +
                                    Quoted(args) + " 2>'" + Path(".err").string() + "'";
        EXPECT_EQ(Shell(command), 1) << c.output;
        const std::string err = Slurp(Path(".err"));
        fs::remove(Path(".err"));
        EXPECT_NE(err.find(Path(c.named).string()), std::string::npos) << err;
        EXPECT_EQ(err.find(".partial-"), std::string::npos) << err;
        EXPECT_EQ(Files(), before) << c.output;
    }
    // (Compared, not printed: what replaced them would be binary.)
    for (const char* kept : {"old.mkv", "old-sheet.png", "o-000.png"})
        EXPECT_TRUE(Slurp(Path(kept)) == "keep me") << kept << " was replaced";
}

// An output that cannot be put in place fails before the work, or, for a
// later frame of a sequence, when the frames are put in place: then none
// is, and the frames there before stay as they were.
TEST_F(CliOutput, AFolderInTheWayFailsBeforeTheWork) {
    fs::create_directories(Path("x.mp4"));
    fs::create_directories(Path("f-0000.png"));
    for (int i = 0; i < 3; ++i) std::ofstream(Path("g-000" + std::to_string(i) + ".png")) << "keep me";
    fs::create_directories(Path("g-0003.png"));
    for (const char* output : {"x.mp4", "f-%04d.png", "g-%04d.png"}) {
        const std::set<std::string> before = Files();
        std::vector<std::string> args = Job(Path(output));
        args.push_back("-y");
        const RunResult run = Rollfx(args);
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
        EXPECT_EQ(Files(), before);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Slurp(Path("g-000" + std::to_string(i) + ".png")) == "keep me") << "g-000" << i << ".png replaced";
}

// Jobs that write one name at once, without -y: the name is taken when a
// file is put in place, so one job writes it and every other fails, named.
// Put in place by hand: a target made after the check and before the
// rename is refused the same way, and kept.
TEST_F(CliOutput, OneNameManyJobsOneWins) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::string command;
        for (int k = 0; k < 8; ++k)
            command += "'" ROLLFX_PATH "'" + Quoted(Job(Path("race.mkv"))) + " 2>'" + Path(".err" + std::to_string(k)).string() +
                       "'; echo $? >'" + Path(".status" + std::to_string(k)).string() + "' &\n";
        ASSERT_EQ(Shell(command + "wait"), 0);
        int won = 0;
        for (int k = 0; k < 8; ++k) {
            const std::string status = Slurp(Path(".status" + std::to_string(k)));
            const std::string err = Slurp(Path(".err" + std::to_string(k)));
            won += status == "0\n";
            if (status != "0\n") {
                EXPECT_EQ(status, "1\n");
                EXPECT_NE(err.find("race.mkv: already exists (use -y to overwrite)"), std::string::npos) << err;
            }
            fs::remove(Path(".status" + std::to_string(k)));
            fs::remove(Path(".err" + std::to_string(k)));
        }
        EXPECT_EQ(won, 1);
        EXPECT_EQ(Inspect(Path("race.mkv")).frames, 4);
        fs::remove(Path("race.mkv"));
        EXPECT_EQ(Files(), std::set<std::string>({"a.png", "b.png"}));
    }

    struct Case {
        bool overwrite;
        std::string made;  // at the target after the file was made, before it is put in place
        bool placed;
    };
    const Case cases[] = {{false, "", true}, {false, "file", false}, {true, "file", true}, {true, "folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made + (c.overwrite ? " -y" : ""));
        fs::remove_all(Path("late.bin"));
        {
            OutputFile file(Path("late.bin"), false, "late.bin");
            file.Write("new", 3);
            file.Close();
            if (c.made == "file") std::ofstream(Path("late.bin")) << "old";
            if (c.made == "folder") fs::create_directories(Path("late.bin"));
            try {
                PutInPlace(file.Staged(), c.overwrite);
                file.Placed();
                EXPECT_TRUE(c.placed);
            } catch (const UserError& e) {
                EXPECT_FALSE(c.placed) << e.what();
                EXPECT_NE(std::string(e.what()).find("late.bin: "), std::string::npos) << e.what();
            }
        }
        if (c.placed) EXPECT_EQ(Slurp(Path("late.bin")), "new");
        else if (c.made == "file") EXPECT_EQ(Slurp(Path("late.bin")), "old");
        else EXPECT_TRUE(fs::is_directory(Path("late.bin")));
        for (const std::string& name : Files()) EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
    }
}

// The region is planned against the frame written: 4:2:0 drops 37x23's
// last column and row, so a region reaching them is clipped to 36x22 and
// rolls only there; one wholly inside what is dropped is refused.
TEST_F(CliOutput, RegionIsPlannedAgainstTheFrameWritten) {
    WritePng(Path("a.png"), Noise(37, 23, 3), true);
    WritePng(Path("b.png"), Noise(37, 23, 4), true);
    const std::vector<std::string> job = {"render", Path("a.png"), Path("b.png"), "--duration", "0.5", "--fps", "10",
                                          "-q", "--crf", "0"};
    std::vector<std::string> args = job;
    args.insert(args.end(), {"-o", Path("lost.mkv"), "--region", "36,0,1,23"});
    RunResult run = Rollfx(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--region 36,0,1,23: lies wholly in the last column or row"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the frame written is 36x22"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("lost.mkv")));

    args = job;
    args.insert(args.end(), {"-o", Path("edge.mkv"), "--region", "30,0,7,23"});
    run = Rollfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    MediaInput in(Path("edge.mkv").string());
    in.SetOutputSize(36, 22);
    const Picture first = in.FrameAt(0), middle = in.FrameAt(0.2);
    int changedInside = 0;
    for (int y = 0; y < 22; ++y) {
        // Left of the region (and a column clear of its chroma): A, untouched.
        EXPECT_EQ(0, memcmp(first.row(y), middle.row(y), 3 * 28)) << "row " << y;
        changedInside += memcmp(first.row(y) + 3 * 31, middle.row(y) + 3 * 31, 3 * 4) != 0;
    }
    EXPECT_GT(changedInside, 0) << "the region rolls";
}

}  // namespace
