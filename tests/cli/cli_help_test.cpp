// rollfx's help read from its tables: --codec and --crf name every codec
// the encoder table has, with its encoder, CRF default and range, and the
// demo takes the look options as render declares them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "cli_support.h"
#include "output_formats.h"

namespace {

// The options a subcommand's help lists, by the names of each (such as
// "-q,--quiet"), with their text.
std::map<std::string, std::string> HelpOptions(const std::string& help) {
    std::map<std::string, std::string> options;
    std::istringstream lines(help);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        if (start == 2 && line[2] == '-') {
            const size_t end = line.find(' ', start);
            last = line.substr(start, end - start);
            options[last] = end == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', end));
        } else if (start > 2 && !last.empty()) {
            options[last] += " " + line.substr(start);
        }
    }
    return options;
}

class CliHelp : public Cli {};

TEST_F(CliHelp, CodecAndCrfHelpFollowTheEncoderTable) {
    const RunResult run = Rollfx({"render", "--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::string> options = HelpOptions(run.out);
    ASSERT_EQ(options.count("--codec"), 1u) << run.out;
    ASSERT_EQ(options.count("--crf"), 1u) << run.out;
    const std::string& codec = options.at("--codec");
    const std::string& crf = options.at("--crf");
    int codecs = 0;
    for (const VideoEncoder& e : VideoEncoders()) {
        if (!*e.codec) continue;
        ++codecs;
        const std::string name = e.codec;
        EXPECT_NE(codec.find(name + " (" + e.encoder), std::string::npos) << name << ": " << codec;
        if (e.crfDefault < 0) {
            EXPECT_NE(crf.find(std::string(e.label) + " has none"), std::string::npos) << name << ": " << crf;
            continue;
        }
        EXPECT_NE(crf.find(std::to_string(e.crfDefault) + " for " + name), std::string::npos) << name << ": " << crf;
        EXPECT_NE(crf.find("0 to " + std::to_string(e.crfMost)), std::string::npos) << name << ": " << crf;
    }
    EXPECT_GT(codecs, 0);
    // The default of each video format that does not take the first's.
    const OutputFormat* first = nullptr;
    for (const OutputFormat& f : OutputFormats()) {
        if (f.kind != OutputKind::Video) continue;
        if (!first) first = &f;
        if (std::string(f.encoder) == first->encoder) continue;
        const VideoEncoder* e = EncoderNamed(f.encoder);
        ASSERT_NE(e, nullptr) << f.encoder;
        const std::string ext = std::string(f.extensions).substr(0, std::string(f.extensions).find(' '));
        const size_t at = codec.find(std::string(e->codec) + " (");
        ASSERT_NE(at, std::string::npos) << codec;
        EXPECT_NE(codec.find("the default for " + ext, at), std::string::npos) << f.muxer << ": " << codec;
    }
    // Every codec the help names is one --codec takes.
    std::istringstream names(CodecNames());
    for (std::string word; names >> word;) {
        if (word == "or") continue;
        if (word.back() == ',') word.pop_back();
        EXPECT_NE(codec.find(word + " ("), std::string::npos) << word << ": " << codec;
    }
}

TEST_F(CliHelp, DemoTakesRendersLookOptions) {
    const RunResult render = Rollfx({"render", "--help"});
    const RunResult demo = Rollfx({"demo", "--help"});
    ASSERT_EQ(render.status, 0) << render.err;
    ASSERT_EQ(demo.status, 0) << demo.err;
    const std::map<std::string, std::string> renderOptions = HelpOptions(render.out);
    const std::map<std::string, std::string> demoOptions = HelpOptions(demo.out);
    ASSERT_GT(demoOptions.size(), 3u) << demo.out;
    for (const auto& [names, text] : demoOptions) {
        if (names == "-o,--output") continue;  // the demo's folder, render's file
        const auto same = renderOptions.find(names);
        ASSERT_NE(same, renderOptions.end()) << names << " is the demo's own";
        // The same text up to the default, which is the demo's own.
        const std::string head = text.substr(0, text.find("Default:"));
        EXPECT_EQ(same->second.compare(0, head.size(), head), 0) << names << ":\n" << text << "\n" << same->second;
    }
}

}  // namespace
