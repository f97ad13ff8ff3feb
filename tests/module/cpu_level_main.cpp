// The main of the module's test program: GoogleTest's, and two options of
// its own. "--cpu=LEVEL" (a level of this target's ladder: portable; sse2,
// ssse3 on x86; simd128 on WebAssembly; neon on AArch64) runs the tests with
// the renderer limited to that level, and the apply-entry tests on the entry
// linked into this program, where the limit reaches (the loaded module keeps
// the CPU's own level). A level the CPU does not offer skips every test.
// "--cpu-levels" prints the ladder, so that the build can check it runs the
// tests at every level the renderer has.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "module_under_test.h"
#include "plugin/api.h"
#include "render/cpu_level_limit.h"

namespace {

class SkipEverything : public ::testing::Environment {
public:
    explicit SkipEverything(std::string why) : why_(std::move(why)) {}
    void SetUp() override { GTEST_SKIP() << why_; }

private:
    std::string why_;
};

std::string Ladder(const char* separator) {
    std::string names;
    for (int32_t i = 0; i < kRollCpuLevelCountOfTarget; ++i)
        names += std::string(i == 0 ? "" : separator) + RollCpuLevelName(kRollCpuLevelsOfTarget[i]);
    return names;
}

bool OnLadder(RollCpuLevel level) {
    for (int32_t i = 0; i < kRollCpuLevelCountOfTarget; ++i)
        if (kRollCpuLevelsOfTarget[i] == level) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    RollCpuLevel level = static_cast<RollCpuLevel>(0);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--cpu-levels") == 0) {
            printf("%s\n", Ladder(" ").c_str());
            return 0;
        }
        if (strncmp(argv[i], "--cpu=", 6) == 0 && OnLadder(RollCpuLevelNamed(argv[i] + 6))) {
            level = RollCpuLevelNamed(argv[i] + 6);
        } else {
            fprintf(stderr, "%s: unknown option %s (this build's CPU levels: --cpu=%s)\n", argv[0], argv[i],
                    Ladder(", ").c_str());
            return 2;
        }
    }
    if (level != 0) {
        if (!RollCpuOffers(level)) {
            ::testing::AddGlobalTestEnvironment(
                new SkipEverything(std::string("this CPU does not offer ") + RollCpuLevelName(level)));
        } else {
            RollCpuLimitLevel(level);
            ApplyThroughLinkedEntry(vxDLLApplyEffect);
            printf("renderer and apply entry at CPU level %s\n", RollCpuLevelName(level));
        }
    }
    return RUN_ALL_TESTS();
}
