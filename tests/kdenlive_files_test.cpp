// Kdenlive's description files for the `roll` service and the frei0r
// plug-in: well-formed, a list of the directions, a checkbox, a colour, a
// progress that needs no keyframes, services that MLT has, and their
// defaults rolling over a whole transition in melt.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "melt_host.h"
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
            // As Kdenlive's own frei0r wipes: keyframes 0 at the first frame
            // and 1 at the last, which Kdenlive keeps at the ends when the
            // composition's length changes; shown as percent.
            EXPECT_EQ(p.at("type"), "animated");
            EXPECT_EQ(p.at("default"), "0=0;-1=1");
            EXPECT_EQ(p.at("min"), "0");
            EXPECT_EQ(p.at("max"), p.at("factor"));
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

}  // namespace
