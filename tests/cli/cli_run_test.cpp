// rollfx's command line run as a function (RunRollfx), as the Python module
// runs it: the progress reaches the caller's hook, a caller's cancel stops
// the job as SIGINT does and leaves no file, errors reach the caller's sink
// with rollfx's exit status, and the options are listed as rollfx reads them.
#include <algorithm>
#include <atomic>

#include "cli_support.h"
#include "rollfx_run.h"

namespace {

// Fixture for calling RunRollfx in-process. Each test makes its clips first, fills in the hooks it
// needs and passes them to Run, which collects the error text in errors_ for the checks that
// follow.
class CliRun : public Cli {
protected:
    // Two clips of 2 s at 25 fps, so 50 frames each; both have the same size and rate.
    void MakeClips() {
        ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 a.mp4"), 0);
        ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i smptebars=s=320x240:r=25:d=2 -c:v libx264 b.mp4"), 0);
    }

    // Puts the program name, the subcommand and the module ahead of the test's own arguments. It
    // replaces whatever hooks.error held, and the new sink captures this, so the hooks must not be
    // used after the fixture is gone.
    int Run(std::vector<std::string> args, RunHooks& hooks) {
        args.insert(args.begin(), {"rollfx", "render", "--module", ROLL_NATIVE_MODULE});
        hooks.error = [this](const std::string& text) { errors_ += text; };
        return RunRollfx(args, hooks);
    }

    // Grows with every Run; a test that runs more than once clears it first, or text from an
    // earlier run could satisfy a later search.
    std::string errors_;
};

TEST_F(CliRun, ProgressReachesTheCallersHook) {
    MakeClips();
    std::vector<std::pair<int, int>> seen;
    RunHooks hooks;
    hooks.job.progress = [&](int done, int total) { seen.emplace_back(done, total); };
    ASSERT_EQ(Run({"-q", "-o", Path("out.mkv"), Path("a.mp4"), Path("b.mp4")}, hooks), 0) << errors_;
    ASSERT_FALSE(seen.empty());
    const int total = seen.back().second;
    EXPECT_EQ(seen.back().first, total);
    // Pairs compare by done, then total, so this means done never goes back; repeats are allowed.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const auto& p) { return p.second == total; }));
    // Reports may skip frames, but not more than about half: a total of 75 needs at least 37
    // calls.
    EXPECT_GE(seen.size(), static_cast<size_t>(total / 2));
    EXPECT_EQ(Inspect(Path("out.mkv")).frames, total);  // the total is the frames written
    EXPECT_TRUE(errors_.empty()) << errors_;
}

TEST_F(CliRun, CancelStopsTheJobAndLeavesNoFile) {
    MakeClips();
    for (const std::string out : {"out.mp4", "frame-%03d.png"}) {
        // Declared inside the loop so that the second output starts uncancelled.
        std::atomic<bool> cancel{false};
        int last = 0;
        RunHooks hooks;
        hooks.job.cancel = &cancel;
        hooks.job.progress = [&](int done, int) {
            last = done;
            // The cancel comes from within the progress call, so the job is certainly under way,
            // with frames done, when it is asked to stop.
            if (done >= 10) cancel = true;
        };
        errors_.clear();
        // 130 is 128 plus SIGINT's number, 2, the shell's convention.
        EXPECT_EQ(Run({"-q", "-o", Path(out), Path("a.mp4"), Path("b.mp4")}, hooks), 130) << out;
        EXPECT_NE(errors_.find("stopped by SIGINT; nothing was written"), std::string::npos) << errors_;
        EXPECT_LT(last, 15) << out;  // stopped at the next frame, not at the end
        // An exact match of the directory, so a partial video or any numbered picture left behind
        // fails it.
        EXPECT_EQ(Files(), (std::set<std::string>{"a.mp4", "b.mp4"})) << out;
    }
}

TEST_F(CliRun, ErrorsReachTheCallersSinkWithTheStatus) {
    MakeClips();
    // Status 2 is for a bad command line, 1 for an input that cannot be opened.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"--direction", "sideways", "-o", Path("x.mp4"), Path("a.mp4"), Path("b.mp4")}, 2,
         "rollfx: --direction sideways: unknown direction"},
        {{"--bogus", "-o", Path("x.mp4"), Path("a.mp4"), Path("b.mp4")}, 2, "--bogus"},
        {{"-o", Path("x.mp4"), Path("a.mp4"), Path("missing.mp4")}, 1, Path("missing.mp4").string() + ": cannot open"},
    };
    for (const auto& c : cases) {
        RunHooks hooks;
        errors_.clear();
        EXPECT_EQ(Run(c.args, hooks), c.status) << c.said;
        EXPECT_NE(errors_.find(c.said), std::string::npos) << errors_;
        EXPECT_EQ(Files(), (std::set<std::string>{"a.mp4", "b.mp4"})) << c.said;
    }
}

TEST_F(CliRun, RenderOptionsAreTheCommandLines) {
    const std::vector<CommandOption> options = RenderOptions();
    auto find = [&](const std::string& name) {
        return std::find_if(options.begin(), options.end(), [&](const CommandOption& o) { return o.name == name; });
    };
    const struct {
        const char* name;
        bool takesValue;
    } expected[] = {{"direction", true}, {"colour", true}, {"color", true}, {"output", true}, {"pix-fmt", true},
                    {"reverse", false}, {"overwrite", false}, {"no-audio", false}, {"quiet", false}};
    for (const auto& e : expected) {
        const auto o = find(e.name);
        // Must stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(o, options.end()) << e.name;
        EXPECT_EQ(o->takesValue, e.takesValue) << e.name;
    }
    EXPECT_EQ(find("help"), options.end());
}

}  // namespace
