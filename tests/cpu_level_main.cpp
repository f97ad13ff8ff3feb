// The main of the module's test program: GoogleTest's, and one option of its
// own. "--cpu=LEVEL" (portable; sse2, ssse3 on x86; simd128 on WebAssembly;
// neon on AArch64) runs the tests with the renderer limited
// to that level, and the apply-entry tests on the entry linked into this
// program, where the limit reaches (the loaded module keeps the CPU's own
// level). A level the CPU does not offer skips every test.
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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    RollCpuLevel level = static_cast<RollCpuLevel>(0);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--cpu=", 6) == 0 && RollCpuLevelNamed(argv[i] + 6) != 0) {
            level = RollCpuLevelNamed(argv[i] + 6);
        } else {
            fprintf(stderr, "%s: unknown option %s (the CPU levels are --cpu=portable, sse2, ssse3, simd128 and neon)\n", argv[0], argv[i]);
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
