// The Debian packages, one per host, as `cpack -G DEB` builds them from the
// install() rules (the DebianPackage.Build test). Each is unpacked alone
// into a scratch root of its own (dpkg -x) and checked there: its files
// where the system's hosts look, no file another package holds, the
// libraries of its own host in Depends and no other host's, a summary and a
// description of what it holds, and its host running it from that root with
// none of the other packages present.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "melt_host.h"
#include "render/roll_directions.h"
#include "roll_version.h"

namespace {

const fs::path kKdenlive = "/usr/share/kdenlive/transitions";

// What a host's package must hold and need.
struct HostPackage {
    std::string name;
    std::vector<fs::path> files;       // absolute paths of the installed system
    std::vector<std::string> libraries;  // Debian packages its Depends names
    std::string mentions;              // a word its description says
};

std::vector<HostPackage> HostPackages() {
    std::vector<HostPackage> hosts = {
        {"rollfx", {"/usr/bin/rollfx"}, {"libavcodec", "libavformat", "libswscale"}, "rollfx"},
        {"rollfx-mlt",
         {fs::path(ROLL_SYSTEM_MLT_MODULE_DIR) / "libmltrollfx.so",
          fs::path(ROLL_SYSTEM_MLT_DATA_DIR) / "rollfx/transition_roll.yml",
          kKdenlive / fs::path(ROLL_MLT_KDENLIVE_FILE).filename()},
         {"libmlt7"},
         "MLT"},
        {"rollfx-frei0r",
         {"/usr/lib/frei0r-1/roll.so", kKdenlive / fs::path(ROLL_FREI0R_KDENLIVE_FILE).filename()},
         {},
         "frei0r"},
    };
#ifdef ROLL_OBS_PLUGIN_FILE
    hosts.push_back({"rollfx-obs", {ROLL_OBS_PLUGIN_FILE, ROLL_OBS_EFFECT_FILE}, {"libobs0"}, "OBS Studio"});
#endif
    return hosts;
}

std::string Shell(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / "shell.txt";
    return system((command + " >'" + out.string() + "'").c_str()) == 0 ? ReadText(out) : "<failed: " + command + ">";
}

// Every package the DebianPackage.Build test made, each unpacked once, alone.
class DebianPackages : public ::testing::Test {
protected:
    struct Unpacked {
        fs::path deb, root;
        std::vector<fs::path> files;  // absolute paths of the installed system
    };

    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDir>("packages");
        std::error_code missing;
        for (const fs::directory_entry& e : fs::directory_iterator(ROLL_PACKAGE_DIR, missing)) {
            if (e.path().extension() != ".deb") continue;
            std::string name = Shell("dpkg-deb -f '" + e.path().string() + "' Package", scratch_->path());
            name = name.substr(0, name.find('\n'));
            Unpacked p{e.path(), scratch_->path() / name, {}};
            if (system(("dpkg -x '" + p.deb.string() + "' '" + p.root.string() + "'").c_str()) != 0) continue;
            for (const fs::directory_entry& f : fs::recursive_directory_iterator(p.root))
                if (!f.is_directory()) p.files.push_back(fs::path("/") / f.path().lexically_relative(p.root));
            packages_[name] = p;
        }
    }
    static void TearDownTestSuite() {
        packages_.clear();
        scratch_.reset();
    }

    void SetUp() override {
        ASSERT_FALSE(packages_.empty()) << "no packages in " ROLL_PACKAGE_DIR " (DebianPackage.Build makes them)";
    }

    // The unpacked package of that name; fails the test if there is none.
    static const Unpacked* Package(const std::string& name) {
        const auto p = packages_.find(name);
        EXPECT_NE(p, packages_.end()) << "no package " << name;
        return p == packages_.end() ? nullptr : &p->second;
    }
    // An absolute path of the installed system, inside a package's root.
    static fs::path InRoot(const Unpacked& p, const fs::path& path) { return p.root / path.relative_path(); }

    static std::string Field(const Unpacked& p, const std::string& name) {
        return Shell("dpkg-deb -f '" + p.deb.string() + "' " + name, scratch_->path());
    }

    static std::unique_ptr<ScratchDir> scratch_;
    static std::map<std::string, Unpacked> packages_;
};
std::unique_ptr<ScratchDir> DebianPackages::scratch_;
std::map<std::string, DebianPackages::Unpacked> DebianPackages::packages_;

// Every host's package is built; each holds its files, names its host's
// libraries and no other host's, and says what it holds. A package of any
// other component (one not in the table) is held to the rest of the checks.
TEST_F(DebianPackages, EachHostsPackageHoldsItsFilesAndNeedsOnlyItsLibraries) {
    const std::vector<HostPackage> hosts = HostPackages();
    for (const HostPackage& host : hosts) {
        const Unpacked* p = Package(host.name);
        if (p == nullptr) continue;
        SCOPED_TRACE(host.name);
        EXPECT_EQ(p->deb.filename().string().rfind(host.name + "_" + ROLL_VERSION_TEXT + "_", 0), 0u) << p->deb;
        for (const fs::path& file : host.files) EXPECT_TRUE(fs::is_regular_file(InRoot(*p, file))) << file;
        const std::string depends = Field(*p, "Depends");
        for (const std::string& library : host.libraries)
            EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
        for (const HostPackage& other : hosts) {
            if (other.name == host.name) continue;
            for (const std::string& library : other.libraries)
                EXPECT_EQ(depends.find(library), std::string::npos) << other.name << "'s " << library;
        }
        EXPECT_NE(Field(*p, "Description").find(host.mentions), std::string::npos) << Field(*p, "Description");
    }

    const std::string arch = Shell("dpkg --print-architecture", scratch_->path());
    std::set<std::string> summaries;
    std::map<fs::path, std::string> owner;
    for (const auto& [name, p] : packages_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Field(p, "Version"), std::string(ROLL_VERSION_TEXT) + "\n");
        EXPECT_EQ(Field(p, "Architecture"), arch);
        const std::string description = Field(p, "Description");
        const std::string summary = description.substr(0, description.find('\n'));
        EXPECT_TRUE(summaries.insert(summary).second) << "a summary of its own: " << summary;
        EXPECT_NE(description.find("\n "), std::string::npos) << "a description below the summary";
        // Debian's copyright file, in the package's own documents folder.
        const std::string copyright = ReadText(InRoot(p, "/usr/share/doc/" + name + "/copyright"));
        EXPECT_NE(copyright.find("License: MIT"), std::string::npos);
        EXPECT_NE(copyright.find("Copyright: the rollfx authors"), std::string::npos);
        // Nothing outside /usr, and no file that another package holds too.
        for (const fs::directory_entry& e : fs::directory_iterator(p.root)) EXPECT_EQ(e.path().filename(), "usr");
        for (const fs::path& file : p.files) {
            if (file.parent_path() == "/usr/share/doc/" + name) continue;
            const auto [at, fresh] = owner.emplace(file, name);
            EXPECT_TRUE(fresh) << file << " is in " << at->second << " too";
        }
    }
}

TEST_F(DebianPackages, KdenlivesFilesAreTheSources) {
    const std::pair<const char*, fs::path> files[] = {{"rollfx-mlt", ROLL_MLT_KDENLIVE_FILE},
                                                      {"rollfx-frei0r", ROLL_FREI0R_KDENLIVE_FILE}};
    for (const auto& [name, source] : files) {
        const Unpacked* p = Package(name);
        if (p == nullptr) continue;
        EXPECT_EQ(ReadText(InRoot(*p, kKdenlive / source.filename())), ReadText(source)) << source;
    }
}

// rollfx on the path, with Roll.so beside the program it links to, running
// from the root: the module beside it, and the project's version.
TEST_F(DebianPackages, RollfxRunsFromItsPackageAlone) {
    const Unpacked* p = Package("rollfx");
    ASSERT_NE(p, nullptr);
    const fs::path rollfx = InRoot(*p, "/usr/bin/rollfx");
    ASSERT_TRUE(fs::exists(rollfx));
    const fs::path program = fs::canonical(rollfx);
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    EXPECT_TRUE(fs::is_regular_file(program.parent_path() / "Roll.so")) << program;
    EXPECT_EQ(program.string().rfind(fs::canonical(InRoot(*p, "/usr/lib")).string() + "/", 0), 0u) << program;

    const std::string info = Shell("'" + rollfx.string() + "' info 2>&1", scratch_->path());
    EXPECT_NE(info.find(fs::canonical(p->root).string()), std::string::npos)
        << "the module beside the installed program\n" << info;
    const std::string version = Shell("'" + rollfx.string() + "' --version", scratch_->path());
    EXPECT_EQ(version.rfind(std::string("rollfx ") + ROLL_VERSION_TEXT + " ", 0), 0u) << version;
}

// melt with MLT_REPOSITORY pointing into the MLT package's root: the
// transition listed with the table's directions and the project's version,
// its metadata found beside the installed module, and rolling exactly.
TEST_F(DebianPackages, MeltRunsTheMltServiceFromItsPackageAlone) {
    const Unpacked* p = Package("rollfx-mlt");
    ASSERT_NE(p, nullptr);
    const MeltSandbox melt("package-mlt", {InRoot(*p, fs::path(ROLL_SYSTEM_MLT_MODULE_DIR) / "libmltrollfx.so")});
    std::string query;
    ASSERT_EQ(melt.Run("melt -query transitions", &query), 0) << query;
    for (const char* service : {"roll", "luma"})
        EXPECT_NE(query.find(std::string("\n  - ") + service + "\n"), std::string::npos) << service << "\n" << query;
    ASSERT_EQ(melt.Run("melt -query transition=roll", &query), 0) << query;
    std::vector<std::string> names;
    for (const RollDirection& d : kRollDirections) names.push_back(d.name);
    EXPECT_EQ(QueriedValues(query, "direction"), names) << query;
    EXPECT_NE(query.find(std::string("\nversion: ") + ROLL_VERSION_TEXT + "\n"), std::string::npos) << query;

    const TwoClipProject roll{"roll", {{"direction", "down"}}};
    const int n = roll.length();
    melt.ExpectTimeline(melt.Render(roll, "roll"), roll, [n](int k) { return PositionProgress(k, n); },
                        {RollDirectionNamed("down")->kind, false, {{255, 255, 255}}}, "roll");
}

// melt with FREI0R_PATH pointing into the frei0r package's root.
TEST_F(DebianPackages, MeltRunsTheFrei0rPluginFromItsPackageAlone) {
    const Unpacked* p = Package("rollfx-frei0r");
    ASSERT_NE(p, nullptr);
    const MeltSandbox melt("package-frei0r", {}, {InRoot(*p, "/usr/lib/frei0r-1")});
    std::string query;
    ASSERT_EQ(melt.Run("melt -query transitions", &query), 0) << query;
    EXPECT_NE(query.find("\n  - frei0r.roll\n"), std::string::npos) << query;
    const TwoClipProject frei0r{"frei0r.roll", {{"direction", "up"}, {"progress", "0=0;-1=1"}}};
    const int n = frei0r.length();
    melt.ExpectTimeline(melt.Render(frei0r, "frei0r"), frei0r, [n](int k) { return PositionProgress(k, n - 1); },
                        {RollDirectionNamed("up")->kind, false, {{255, 255, 255}}}, "frei0r.roll");
}

#ifdef ROLL_OBS_PLUGIN_FILE
// The OBS plug-in from its package's root loads with the system's libobs
// (its Depends) and has the entry OBS calls; its effect lies in its data
// folder.
TEST_F(DebianPackages, ObsPluginLoadsFromItsPackageAlone) {
    const Unpacked* p = Package("rollfx-obs");
    ASSERT_NE(p, nullptr);
    const fs::path plugin = InRoot(*p, ROLL_OBS_PLUGIN_FILE);
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "obs_module_load"), nullptr) << plugin;
    EXPECT_NE(ReadText(InRoot(*p, ROLL_OBS_EFFECT_FILE)).find("technique"), std::string::npos);
    // libobs stays loaded: it is not made to be unloaded from a program.
}
#endif

}  // namespace
