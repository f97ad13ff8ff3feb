// The Debian package, as `cpack -G DEB` builds it from every install() rule
// (the DebianPackage.Build test): unpacked into a scratch root (dpkg -x),
// every file where it belongs, the libraries it needs named, and melt and
// rollfx running the plug-ins from there (beside the system's own).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "melt_host.h"
#include "render/roll_directions.h"

namespace {

// The package the DebianPackage.Build test made, unpacked once for the suite.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDir>("package");
        std::error_code missing;
        for (const fs::directory_entry& e : fs::directory_iterator(ROLL_PACKAGE_DIR, missing))
            if (e.path().extension() == ".deb") deb_ = e.path();
        if (deb_.empty()) return;
        const std::string unpack = "dpkg -x '" + deb_.string() + "' '" + Root().string() + "'";
        if (system(unpack.c_str()) != 0) deb_.clear();
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        ASSERT_FALSE(deb_.empty()) << "no package in " ROLL_PACKAGE_DIR " to unpack (DebianPackage.Build makes it)";
    }

    static fs::path Root() { return scratch_->path() / "root"; }
    // An absolute path of the installed system, inside the scratch root.
    static fs::path InRoot(const fs::path& path) { return Root() / path.relative_path(); }

    static std::string Field(const std::string& name) {
        const fs::path out = scratch_->path() / "field.txt";
        const std::string command = "dpkg-deb -f '" + deb_.string() + "' " + name + " >'" + out.string() + "'";
        return system(command.c_str()) == 0 ? ReadText(out) : "";
    }

    static std::unique_ptr<ScratchDir> scratch_;
    static fs::path deb_;
};
std::unique_ptr<ScratchDir> DebianPackage::scratch_;
fs::path DebianPackage::deb_;

TEST_F(DebianPackage, HoldsEveryFileWhereItBelongs) {
    EXPECT_EQ(deb_.filename().string().rfind("rollfx_", 0), 0u) << deb_;
    // Where the system's hosts look: MLT's module and data folders, frei0r's
    // folder, Kdenlive's transitions folder, and the package's documents.
    const fs::path kdenlive = "/usr/share/kdenlive/transitions";
    const std::pair<fs::path, const char*> files[] = {
        {fs::path(ROLL_SYSTEM_MLT_MODULE_DIR) / "libmltrollfx.so", "the MLT module"},
        {fs::path(ROLL_SYSTEM_MLT_DATA_DIR) / "rollfx/transition_roll.yml", "its metadata"},
        {"/usr/lib/frei0r-1/roll.so", "the frei0r plug-in"},
        {kdenlive / fs::path(ROLL_MLT_KDENLIVE_FILE).filename(), "Kdenlive's file for the MLT service"},
        {kdenlive / fs::path(ROLL_FREI0R_KDENLIVE_FILE).filename(), "Kdenlive's file for the frei0r plug-in"},
        {"/usr/share/doc/rollfx/copyright", "the copyright file"},
    };
    for (const auto& [path, what] : files) EXPECT_TRUE(fs::is_regular_file(InRoot(path))) << what << ": " << path;
#ifdef ROLL_OBS_PLUGIN_FILE
    EXPECT_TRUE(fs::is_regular_file(InRoot(ROLL_OBS_PLUGIN_FILE))) << "the OBS plug-in: " << ROLL_OBS_PLUGIN_FILE;
    EXPECT_TRUE(fs::is_regular_file(InRoot(ROLL_OBS_EFFECT_FILE))) << "its effect: " << ROLL_OBS_EFFECT_FILE;
#endif
    EXPECT_EQ(ReadText(InRoot(kdenlive / fs::path(ROLL_MLT_KDENLIVE_FILE).filename())), ReadText(ROLL_MLT_KDENLIVE_FILE));

    // rollfx on the path, with Roll.so beside the program it links to.
    const fs::path rollfx = InRoot("/usr/bin/rollfx");
    ASSERT_TRUE(fs::exists(rollfx));
    const fs::path program = fs::canonical(rollfx);
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    EXPECT_TRUE(fs::is_regular_file(program.parent_path() / "Roll.so")) << program;
    EXPECT_EQ(program.string().rfind(fs::canonical(InRoot("/usr/lib")).string() + "/", 0), 0u) << program;

    const std::string copyright = ReadText(InRoot("/usr/share/doc/rollfx/copyright"));
    EXPECT_NE(copyright.find("License: MIT"), std::string::npos);
    EXPECT_NE(copyright.find("Copyright: the rollfx authors"), std::string::npos);

    // Nothing outside /usr.
    for (const fs::directory_entry& e : fs::directory_iterator(Root())) EXPECT_EQ(e.path().filename(), "usr");
}

TEST_F(DebianPackage, NamesTheLibrariesItNeeds) {
    EXPECT_EQ(Field("Package"), "rollfx\n");
    const std::string depends = Field("Depends");
    for (const char* library : {"libc6", "libmlt7", "libavcodec", "libavformat", "libswscale"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    const fs::path arch = scratch_->path() / "arch.txt";
    ASSERT_EQ(system(("dpkg --print-architecture >'" + arch.string() + "'").c_str()), 0);
    EXPECT_EQ(Field("Architecture"), ReadText(arch));
}

// melt with MLT_REPOSITORY and FREI0R_PATH pointing into the root: both
// transitions listed, the metadata found beside the installed module, and
// both rolling exactly.
TEST_F(DebianPackage, MeltRunsThePluginsFromTheRoot) {
    const MeltSandbox melt("package-melt", {InRoot(fs::path(ROLL_SYSTEM_MLT_MODULE_DIR) / "libmltrollfx.so")},
                           {InRoot("/usr/lib/frei0r-1")});
    std::string query;
    ASSERT_EQ(melt.Run("melt -query transitions", &query), 0) << query;
    for (const char* service : {"roll", "frei0r.roll", "luma"})
        EXPECT_NE(query.find(std::string("\n  - ") + service + "\n"), std::string::npos) << service << "\n" << query;
    ASSERT_EQ(melt.Run("melt -query transition=roll", &query), 0) << query;
    std::vector<std::string> names;
    for (const RollDirection& d : kRollDirections) names.push_back(d.name);
    EXPECT_EQ(QueriedValues(query, "direction"), names) << query;

    const TwoClipProject roll{"roll", {{"direction", "down"}}};
    const int n = roll.length();
    melt.ExpectTimeline(melt.Render(roll, "roll"), roll, [n](int k) { return PositionProgress(k, n); },
                        {3, false, {{255, 255, 255}}}, "roll");
    const TwoClipProject frei0r{"frei0r.roll", {{"direction", "up"}, {"progress", "0=0;-1=1"}}};
    melt.ExpectTimeline(melt.Render(frei0r, "frei0r"), frei0r, [n](int k) { return PositionProgress(k, n - 1); },
                        {4, false, {{255, 255, 255}}}, "frei0r.roll");
}

TEST_F(DebianPackage, RollfxRunsFromTheRoot) {
    const fs::path out = scratch_->path() / "info.txt";
    ASSERT_EQ(system(("'" + InRoot("/usr/bin/rollfx").string() + "' info >'" + out.string() + "' 2>&1").c_str()), 0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find(fs::canonical(Root()).string()), std::string::npos)
        << "the module beside the installed program\n" << ReadText(out);
}

}  // namespace
