// The hosts' restatements of facts that have one source: the directions
// (render/roll_directions.h) in every host's own language and texts, and
// the version (the top CMakeLists.txt) in the npm, pip and Blender
// packages. A row added to the directions table, or a version bumped,
// fails here for every host that was not brought along.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "render/roll_directions.h"

namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(ROLL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << relative;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const RollDirection& d : kRollDirections) names.emplace_back(d.name);
    return names;
}

// Every match of `item` inside the first match of `list` in `text`.
std::vector<std::string> ListedNames(const std::string& text, const std::string& list, const std::string& item) {
    std::smatch whole;
    if (!std::regex_search(text, whole, std::regex(list))) return {};
    const std::string inner = whole[1].str();
    std::vector<std::string> names;
    const std::regex one(item);
    for (auto it = std::sregex_iterator(inner.begin(), inner.end(), one); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

std::string Capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A host's list of the direction names, in the table's order.
struct NameList {
    const char* file;
    const char* list;  // regex whose group 1 holds the list
    const char* item;  // regex whose group 1 is one name in it
};

const NameList kNameLists[] = {
    {"hosts/mlt/kdenlive/rollfx_roll.xml", R"re(paramlist="([^"]*)")re", R"re(([a-z]+))re"},
    {"hosts/frei0r/kdenlive/rollfx_frei0r_roll.xml", R"re(paramlist="([^"]*)")re", R"re(([a-z]+))re"},
    {"hosts/web/src/rollfx.d.ts", R"re(type Direction\s*=([^;]*);)re", R"re('([a-z]+)')re"},
    {"hosts/web/README.md", R"re(`direction` \(([^;)]*))re", R"re("([a-z]+)")re"},
    {"hosts/blender/rollfx_roll_transition.py", R"re(DIRECTIONS = \(([^)]*)\))re", R"re("([a-z]+)")re"},
    {"hosts/python/rollfx_module.cpp", R"re(direction\n\s+('[^\n]*))re", R"re('([a-z]+)')re"},
};

TEST(Restatements, DirectionNameListsFollowTheTable) {
    for (const NameList& l : kNameLists) {
        SCOPED_TRACE(l.file);
        EXPECT_EQ(ListedNames(ReadSource(l.file), l.list, l.item), TableNames());
    }
}

// Kdenlive shows its own labels beside the names: one each, in the same order.
TEST(Restatements, KdenliveDisplayListsFollowTheTable) {
    std::vector<std::string> labels;
    for (const std::string& n : TableNames()) labels.push_back(Capitalised(n));
    for (const char* file : {"hosts/mlt/kdenlive/rollfx_roll.xml", "hosts/frei0r/kdenlive/rollfx_frei0r_roll.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ListedNames(ReadSource(file), R"re(<paramlistdisplay>([^<]*)<)re", R"re(([^,]+))re"), labels);
    }
}

// OBS looks each name up as "Direction.<name>" in every locale.
TEST(Restatements, EveryObsLocaleNamesEachDirection) {
    for (const char* file : {"hosts/obs/data/locale/en-US.ini", "hosts/obs/data/locale/zh-TW.ini"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadSource(file);
        std::vector<std::string> keys;
        const std::regex key(R"re(^Direction\.([A-Za-z0-9_]+)=)re", std::regex::multiline);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
            keys.push_back((*it)[1].str());
        std::vector<std::string> names = TableNames();
        std::sort(keys.begin(), keys.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(keys, names);
    }
}

// The texts that explain each direction by the edge it starts from.
TEST(Restatements, EveryDirectionExplainedByItsEdge) {
    for (const char* file : {"hosts/frei0r/roll_frei0r.cpp", "hosts/mlt/kdenlive/rollfx_roll.xml",
                             "hosts/frei0r/kdenlive/rollfx_frei0r_roll.xml"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadSource(file);
        for (const RollDirection& d : kRollDirections)
            EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\b") + d.name + "( starts)? at " + d.edge)))
                << d.name << " at " << d.edge;
    }
}

std::string Version(int parts) {
    std::ostringstream s;
    s << ROLL_VERSION_MAJOR;
    if (parts > 1) s << "." << ROLL_VERSION_MINOR;
    if (parts > 2) s << "." << ROLL_VERSION_PATCH;
    return s.str();
}

std::string FirstGroup(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "(not found)";
}

TEST(Restatements, PackagesCarryTheProjectVersion) {
    EXPECT_EQ(FirstGroup(ReadSource("hosts/web/package.json"), R"re("version":\s*"([^"]*)")re"), Version(3));
    EXPECT_EQ(FirstGroup(ReadSource("pyproject.toml"), R"re(\nversion\s*=\s*"([^"]*)")re"), Version(2));
    std::ostringstream blender;
    blender << "(" << ROLL_VERSION_MAJOR << ", " << ROLL_VERSION_MINOR << ", " << ROLL_VERSION_PATCH << ")";
    EXPECT_EQ(FirstGroup(ReadSource("hosts/blender/rollfx_roll_transition.py"), R"re("version":\s*(\([^)]*\)))re"),
              blender.str());
}

}  // namespace
