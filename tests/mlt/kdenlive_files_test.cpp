// Kdenlive's description files for the `roll` service and the frei0r
// plug-in: well-formed, a list of the directions, a checkbox, a colour, a
// progress that needs no keyframes, services that MLT has, and their
// defaults rolling over a whole transition in melt, and projects as Kdenlive
// itself saves them with the frei0r roll dropped and trimmed, rendered.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <math.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "melt_host.h"
#include "reference_roll.h"
#include "render/roll_directions.h"

namespace {

struct Parameter {
    std::map<std::string, std::string> attributes;
    std::string name;  // the label Kdenlive shows
};

struct Description {
    std::string root, tag;
    std::map<std::string, Parameter> parameters;  // by MLT property name
};

std::string Attribute(xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)),
                                                      xmlFree);
    return value ? reinterpret_cast<const char*>(value.get()) : "";
}

std::string Text(xmlNode* node) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(node), xmlFree);
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

bool Named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Reads a description file; fails the test if it is not well-formed XML.
Description Read(const char* file) {
    Description d;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadFile(file, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    EXPECT_TRUE(doc) << file << " is not well-formed";
    if (!doc) return d;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    d.root = reinterpret_cast<const char*>(root->name);
    d.tag = Attribute(root, "tag");
    for (xmlNode* p = root->children; p; p = p->next) {
        if (!Named(p, "parameter")) continue;
        Parameter parameter;
        for (xmlAttr* a = p->properties; a; a = a->next)
            parameter.attributes[reinterpret_cast<const char*>(a->name)] = Attribute(p, reinterpret_cast<const char*>(a->name));
        for (xmlNode* c = p->children; c; c = c->next)
            if (Named(c, "name")) parameter.name = Text(c);
        d.parameters[parameter.attributes["name"]] = parameter;
    }
    return d;
}

struct FileCase {
    const char* file;
    const char* service;
    bool progressAnimated;  // frei0r: animated over the composition; native: none
};
const FileCase kFiles[] = {
    {ROLL_MLT_KDENLIVE_FILE, "roll", false},
    {ROLL_FREI0R_KDENLIVE_FILE, "frei0r.roll", true},
};

TEST(KdenliveFiles, OfferTheRollsSettings) {
    std::string directions;
    for (const RollDirection& d : kRollDirections) directions += (directions.empty() ? "" : ";") + std::string(d.name);
    for (const FileCase& f : kFiles) {
        const Description d = Read(f.file);
        EXPECT_EQ(d.root, "transition") << f.file;
        EXPECT_EQ(d.tag, f.service) << f.file;
        const std::map<std::string, std::string> types = {{"direction", "list"}, {"reverse", "bool"}, {"colour", "color"}};
        for (const auto& [name, type] : types) {
            ASSERT_EQ(d.parameters.count(name), 1u) << f.file << ": " << name;
            const Parameter& p = d.parameters.at(name);
            EXPECT_EQ(p.attributes.at("type"), type) << f.file << ": " << name;
            EXPECT_FALSE(p.name.empty()) << f.file << ": " << name << " has no label";
        }
        const Parameter& direction = d.parameters.at("direction");
        EXPECT_EQ(direction.attributes.at("paramlist"), directions) << f.file;
        EXPECT_EQ(direction.attributes.at("default"), "left") << f.file;
        EXPECT_EQ(d.parameters.at("reverse").attributes.at("default"), "0") << f.file;
        if (f.progressAnimated) {
            ASSERT_EQ(d.parameters.count("progress"), 1u) << f.file;
            const auto& p = d.parameters.at("progress").attributes;
            // A switch, as Kdenlive's own Wipe: Kdenlive writes its value
            // into the project whole, keyframes at 0 and at -1 (the last
            // frame, however long the composition is made), where it cuts an
            // animated parameter's default to its first keyframe and leaves
            // the last one where it was when the composition is trimmed.
            // Unticked, 0 to 1; ticked, 1 to 0.
            EXPECT_EQ(p.at("type"), "switch");
            EXPECT_EQ(p.at("default"), "0=0;-1=1");
            EXPECT_EQ(p.at("min"), p.at("default"));
            EXPECT_EQ(p.at("max"), "0=1;-1=0");
            EXPECT_FALSE(d.parameters.at("progress").name.empty()) << f.file << ": progress has no label";
        } else {
            EXPECT_EQ(d.parameters.count("progress"), 0u) << f.file << ": the position decides";
        }
        // One control for the way the roll runs: no second switch beside
        // Reverse.
        EXPECT_EQ(d.parameters.size(), f.progressAnimated ? 4u : 3u) << f.file << ": unexpected parameters";
    }
}

// Kdenlive drops a description whose service MLT does not list.
TEST(KdenliveFiles, NameServicesMeltLists) {
    const MeltSandbox melt("kdenlive-query", {ROLL_MLT_MODULE}, {ROLL_FREI0R_DIR});
    std::string query;
    ASSERT_EQ(melt.Run("melt -query transitions", &query), 0) << query;
    for (const FileCase& f : kFiles) {
        const std::string service = Read(f.file).tag;
        EXPECT_NE(query.find("\n  - " + service + "\n"), std::string::npos) << service << "\n" << query;
    }
}

// A composition as Kdenlive writes it from either file, every parameter at
// its default, on Kdenlive's tracks: the roll runs over the composition with
// no keyframes and no cut at either end; the native service also where the
// clip on the upper track plays first.
TEST(KdenliveFiles, DefaultsRollOverTheComposition) {
    const MeltSandbox melt("kdenlive-defaults", {ROLL_MLT_MODULE}, {ROLL_FREI0R_DIR});
    int i = 0;
    for (const FileCase& f : kFiles) {
        const Description d = Read(f.file);
        for (const bool firstOnTop : {false, true}) {
            // A frei0r plug-in sees two pictures and no tracks: its roll runs
            // from the lower track to the upper.
            if (firstOnTop && f.progressAnimated) continue;
            TwoClipProject project{d.tag, {}};
            project.kdenliveTracks = true;
            project.firstOnTop = firstOnTop;
            for (const auto& [name, p] : d.parameters) project.properties[name] = p.attributes.at("default");
            const int n = project.length();
            // The native service: k / n from MLT's position. The frei0r
            // keyframes: 0 at the first frame and 1 at the last, k / (n - 1).
            const auto progress = f.progressAnimated
                                      ? std::function<float(int)>([n](int k) { return PositionProgress(k, n - 1); })
                                      : std::function<float(int)>([n](int k) { return PositionProgress(k, n); });
            melt.ExpectTimeline(melt.Render(project, d.tag + std::to_string(i++)), project, progress,
                                {1, false, {{255, 255, 255}}},
                                std::string(f.file) + (firstOnTop ? ", first on top" : ", first below"));
        }
    }
}

// The frei0r roll's switch ticked where the clip on the upper track plays
// first: the roll runs from the upper clip at the composition's first frame
// to the lower one at its last, backwards (the plug-in's input 1, the lower
// clip, at progress 1 - k / (n - 1)).
TEST(KdenliveFiles, Frei0rSwitchTickedRollsFromTheUpperClip) {
    const MeltSandbox melt("kdenlive-ticked", {ROLL_MLT_MODULE}, {ROLL_FREI0R_DIR});
    const Description d = Read(ROLL_FREI0R_KDENLIVE_FILE);
    for (const bool reverse : {false, true}) {
        TwoClipProject project{d.tag, {}};
        project.kdenliveTracks = true;
        project.firstOnTop = true;
        for (const auto& [name, p] : d.parameters) project.properties[name] = p.attributes.at("default");
        project.properties["progress"] = d.parameters.at("progress").attributes.at("max");
        project.properties["reverse"] = reverse ? "1" : "0";
        const std::vector<std::vector<uint8_t>> frames =
            melt.Render(project, std::string("ticked") + (reverse ? "-reverse" : ""));
        const int total = project.bStart + project.clipLength, n = project.length();
        ASSERT_EQ(frames.size(), static_cast<size_t>(total));
        for (int t = 0; t < total; ++t) {
            std::vector<uint8_t> want = t < project.bStart ? melt.a : melt.b;
            if (t >= project.bStart && t < project.clipLength)
                // Input 1 is the lower track's clip, B; input 2 the upper's, A.
                ReferenceFrame(melt.b.data(), melt.a.data(), want.data(), melt.kWidth, melt.kHeight, 4,
                               4 * melt.kWidth, 1.0f - PositionProgress(t - project.bStart, n - 1), reverse, 1,
                               RollColour{{255, 255, 255}}.c);
            EXPECT_TRUE(frames[t] == want) << (reverse ? "reverse" : "plain") << ": frame " << t;
        }
    }
}

// Kdenlive's clock values, "00:00:01.960", in frames at 25 fps.
int ClockFrames(const std::string& clock) {
    int hours = 0, minutes = 0;
    double seconds = 0;
    EXPECT_EQ(sscanf(clock.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds), 3) << clock;
    return static_cast<int>(lround(((hours * 60.0 + minutes) * 60.0 + seconds) * 25.0));
}

// Where a saved project's clips and its frei0r roll lie, in frames: A on
// the lower video track from 0, B on the upper one from bStart.
struct SavedLayout {
    int aLength = 0, bStart = 0, bLength = 0, in = 0, out = 0;
    std::string progress;
};

SavedLayout LayoutOf(const std::string& xml) {
    SavedLayout l;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "project.kdenlive", nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    EXPECT_TRUE(doc) << "the project is not well-formed";
    if (!doc) return l;
    std::map<std::string, xmlNode*> byId;
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc.get())};
    while (!stack.empty()) {
        xmlNode* node = stack.back();
        stack.pop_back();
        for (xmlNode* c = node->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
        if (!Attribute(node, "id").empty()) byId[Attribute(node, "id")] = node;
        if (!Named(node, "transition")) continue;
        for (xmlNode* p = node->children; p; p = p->next)
            if (Named(p, "property") && Attribute(p, "name") == "mlt_service" && Text(p) == "frei0r.roll") {
                l.in = ClockFrames(Attribute(node, "in"));
                l.out = ClockFrames(Attribute(node, "out"));
                for (xmlNode* q = node->children; q; q = q->next)
                    if (Named(q, "property") && Attribute(q, "name") == "progress") l.progress = Text(q);
            }
    }
    // Kdenlive's video tracks are tractors of two playlists, the clips in
    // the first: V1's is playlist4 and V2's playlist6 here.
    for (const auto& [id, isB] : {std::pair<const char*, bool>{"playlist4", false}, {"playlist6", true}}) {
        EXPECT_EQ(byId.count(id), 1u) << id;
        if (byId.count(id) == 0) continue;
        for (xmlNode* e = byId[id]->children; e; e = e->next) {
            if (Named(e, "blank")) (isB ? l.bStart : l.aLength) += ClockFrames(Attribute(e, "length"));
            if (Named(e, "entry"))
                (isB ? l.bLength : l.aLength) = ClockFrames(Attribute(e, "out")) - ClockFrames(Attribute(e, "in")) + 1;
        }
    }
    return l;
}

// Projects as Kdenlive 22.12.3 saves them, made in its GUI
// (tests/mlt/kdenlive/): two pictures of 5 s, A on V1 from 0 and B on V2 from
// 1.8 s, "Roll (frei0r)" dragged from the Compositions list onto B (Kdenlive
// gives it 3 s from where it is dropped, here to A's end), then its end and
// its start dragged in. Each is rendered with the test's own two pictures
// where the project names its clips, at their size: A until B starts, B
// over it until the composition, the roll from A at its first frame to B at
// its last, then B. The switch ticked (as Kdenlive writes it when ticked)
// runs the same frames backwards. With no X server MLT's Qt module (the
// projects' qimage clips, Kdenlive's qtblend of each track) stands aside and
// MLT reads the pictures with another producer and shows the upper track as
// it is: the same bytes as under Xvfb with the Qt module working.
TEST(KdenliveFiles, Frei0rRollAsKdenliveSavesIt) {
    const MeltSandbox melt("kdenlive-saved", {ROLL_MLT_MODULE}, {ROLL_FREI0R_DIR});
    fs::create_directories(melt.dir() / "pics");
    for (const char* clip : {"a.png", "b.png"}) fs::create_symlink(melt.dir() / clip, melt.dir() / "pics" / clip);
    const std::string ticked = Read(ROLL_FREI0R_KDENLIVE_FILE).parameters.at("progress").attributes.at("max");
    struct Case {
        const char* file;
        bool tick;
    };
    const Case cases[] = {{"frei0r-roll-dropped.kdenlive", false},
                          {"frei0r-roll-trimmed.kdenlive", false},
                          {"frei0r-roll-trimmed.kdenlive", true}};
    int i = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.file) + (c.tick ? ", ticked" : "");
        std::string xml = ReadText(fs::path(ROLL_KDENLIVE_PROJECT_DIR) / c.file);
        ASSERT_FALSE(xml.empty()) << what;
        auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = xml.find(from);
            ASSERT_NE(at, std::string::npos) << what << ": no " << from;
            xml.replace(at, from.size(), to);
        };
        replace("root=\"/tmp/kdgui\"", "root=\"" + melt.dir().string() + "\"");
        replace("display_aspect_den=\"9\"", "display_aspect_den=\"" + std::to_string(melt.kHeight) + "\"");
        replace("display_aspect_num=\"16\"", "display_aspect_num=\"" + std::to_string(melt.kWidth) + "\"");
        replace("width=\"1920\" height=\"1080\"",
                "width=\"" + std::to_string(melt.kWidth) + "\" height=\"" + std::to_string(melt.kHeight) + "\"");
        const SavedLayout l = LayoutOf(xml);
        EXPECT_EQ(l.progress, "0=0;-1=1") << what << ": as Kdenlive wrote the switch's default";
        if (c.tick) replace("<property name=\"progress\">0=0;-1=1</property>",
                            "<property name=\"progress\">" + ticked + "</property>");
        ASSERT_TRUE(l.bStart > 0 && l.bStart <= l.in && l.in < l.out && l.out < l.aLength) << what;
        const fs::path file = melt.dir() / ("saved" + std::to_string(i++) + ".kdenlive");
        std::ofstream(file) << xml;
        const int total = l.bStart + l.bLength;
        const std::vector<std::vector<uint8_t>> frames = melt.RenderFile(file, total);
        ASSERT_EQ(frames.size(), static_cast<size_t>(total)) << what;
        for (int t = 0; t < total; ++t) {
            std::vector<uint8_t> want = t < l.bStart ? melt.a : melt.b;
            if (t >= l.in && t <= l.out) {
                const float p = PositionProgress(t - l.in, l.out - l.in);
                ReferenceFrame(melt.a.data(), melt.b.data(), want.data(), melt.kWidth, melt.kHeight, 4,
                               4 * melt.kWidth, c.tick ? 1.0f - p : p, false, 1, RollColour{{255, 255, 255}}.c);
            }
            EXPECT_TRUE(frames[t] == want) << what << ": frame " << t << " (composition " << l.in << " to "
                                           << l.out << ")";
        }
    }
}

}  // namespace
