/*
 * Turns the text of options and list files into roll settings, in two stages. ReadInputList splits
 * a file into inputs and keeps each look as raw text together with the place it was read.
 * RollLooks merges those texts with the command line's, field by field and roll by roll, and hands
 * the winners to DirectionFrom, ReverseFrom, ColourFrom and SecondsFrom. A bad value in a list is
 * therefore found only in the second stage, but still reported under the line that held it.
 * Nothing is kept between calls.
 */
#include "join_args.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <ctype.h>

#include <filesystem>
#include <sstream>

#include "colour.h"
#include "errors.h"
#include "input_file.h"
#include "render/roll_directions.h"

namespace {

// The casts matter because isspace is undefined for negative values, which a signed char gives for
// bytes above 0x7F, as in UTF-8 names. Text of nothing but white space comes back empty.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Empty text gives no items at all rather than one empty item, so an option left empty is not
// counted as a value by RollLooks.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) items.push_back(Trim(part));
    // getline yields nothing after a final comma, so that item is added by hand: "left," gives
    // "left" and "", which RollLooks then refuses as an empty value.
    if (!text.empty() && text.back() == ',') items.push_back("");
    return items;
}

}  // namespace

std::string DirectionNames() {
    std::string names;
    for (size_t i = 0; i < kRollDirectionCount; ++i)
        names += (i == 0 ? "" : i + 1 == kRollDirectionCount ? " or " : ", ") + std::string(kRollDirections[i].name);
    return names;
}

uint32_t DirectionFrom(const std::string& text, const std::string& option) {
    const RollDirection* d = RollDirectionNamed(text.c_str());
    if (d == nullptr) throw UsageError(option + " " + text + ": unknown direction (use " + DirectionNames() + ")");
    return d->bit;
}

bool ReverseFrom(const std::string& text, const std::string& option) {
    // The match is exact and case matters: "Yes" or an empty text falls through to the error.
    if (text == "true" || text == "yes" || text == "1" || text == "on") return true;
    if (text == "false" || text == "no" || text == "0" || text == "off") return false;
    throw UsageError(option + " " + text + ": use yes or no");
}

uint32_t ColourFrom(const std::string& text, const std::string& option) {
    uint32_t colour = 0;
    if (!ParseColour(text, &colour))
        throw UsageError(option + " " + text + ": unknown colour (use #RRGGBB, #RGB or a CSS colour name)");
    return colour;
}

// Seconds, as FFmpeg reads a duration: "1.5", "90", "00:01:30.500".
double SecondsFrom(const std::string& text, const std::string& option) {
    int64_t microseconds = 0;
    // The last argument asks for a duration rather than a date. The result is in microseconds, so
    // "1.5" is read as 1500000 and returned as 1.5.
    if (av_parse_time(&microseconds, text.c_str(), 1) < 0)
        throw UsageError(option + " " + text + ": not a time (use seconds, such as 1.5, or HH:MM:SS.mmm)");
    return microseconds / 1e6;
}

std::vector<ListedInput> ReadInputList(const std::string& file) {
    std::string text;
    const int rc = ReadLocalFile(file, 0, text);
    if (rc < 0) Fail(file, "--list: cannot read it: " + AvErrorText(rc));
    // A byte order mark, as some editors save UTF-8, is not part of a name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(file).parent_path();
    std::vector<ListedInput> inputs;
    std::stringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so that `where` gives the line number an editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        ListedInput in;
        in.where = file + ":" + std::to_string(number);
        // The last bar splits the line, so a name that itself holds a bar needs a closing one:
        // "a|b.png |" names "a|b.png" with no look, while "a|b.png" alone is read as the name "a"
        // and the word "b.png".
        const size_t bar = line.rfind('|');
        const std::string name = Trim(bar == std::string::npos ? line : line.substr(0, bar));
        if (name.empty()) throw UsageError(in.where + ": no file name before the |");
        const fs::path p(name);
        // A list path without a folder leaves names as they stand; otherwise "a.png" listed in
        // "shots/list.txt" is looked for inside "shots".
        in.path = p.is_absolute() || folder.empty() ? name : (folder / p).string();
        std::stringstream words(bar == std::string::npos ? std::string() : line.substr(bar + 1));
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            // Without a "=", eq is npos and substr takes the whole word as the key, which the test
            // for a lone "reverse" relies on.
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
            if (key == "reverse" && eq == std::string::npos) {
                in.look.reverse = "yes";
                continue;
            }
            if (eq == std::string::npos || value.empty())
                throw UsageError(in.where + ": " + word + ": write KEY=VALUE (direction, colour, duration, hold) or "
                                 "reverse");
            // Values are stored unchecked, and a key given twice on a line keeps its last value.
            if (key == "direction") in.look.direction = value;
            else if (key == "reverse") in.look.reverse = value;
            else if (key == "colour" || key == "color") in.look.colour = value;
            else if (key == "duration") in.look.duration = value;
            else if (key == "hold") in.hold = value;
            else
                throw UsageError(in.where + ": " + word + ": unknown key (use direction, reverse, colour, duration or "
                                 "hold)");
        }
        inputs.push_back(std::move(in));
    }
    if (inputs.empty()) Fail(file, "--list: names no input");
    return inputs;
}

std::vector<RollSettings> RollLooks(const LookText& given, const std::vector<LookText>& lines,
                                const std::vector<std::string>& lineNames, size_t count) {
    // Rolls lie between inputs, so four inputs have three. Counts below two are handled apart
    // because the unsigned 0 - 1 would wrap.
    const size_t rolls = count < 2 ? 0 : count - 1;
    struct Field {
        const char* option;
        const std::string LookText::*text;
    };
    // The order is relied on below, where value[0] to value[3] are read back as direction,
    // reverse, colour and duration.
    const Field fields[] = {{"--direction", &LookText::direction},
                            {"--reverse", &LookText::reverse},
                            {"--colour", &LookText::colour},
                            {"--duration", &LookText::duration}};
    std::vector<std::vector<std::string>> items;
    for (const Field& f : fields) {
        items.push_back(Items(given.*f.text));
        const std::vector<std::string>& list = items.back();
        // Too few values are repeated, but too many are an error: "left,up,down" for three inputs
        // meets two rolls, so list[2], "down", is the one named.
        if (list.size() > rolls) {
            std::ostringstream m;
            m << f.option << " " << given.*f.text << ": " << list.size() << " values for " << rolls << " roll"
              << (rolls == 1 ? "" : "s") << ": \"" << list[rolls] << "\" has no roll";
            throw UsageError(m.str());
        }
        for (const std::string& item : list)
            if (item.empty() && list.size() > 1)
                throw UsageError(std::string(f.option) + " " + given.*f.text + ": an empty value in the list");
    }
    // The last line's look would be of a roll after the last input.
    for (size_t i = rolls; i < lines.size(); ++i)
        for (const Field& f : fields)
            if (!(lines[i].*f.text).empty())
                throw UsageError(lineNames[i] + ": " + std::string(f.option + 2) + "=" + lines[i].*f.text +
                                 ": the last input has no roll after it");

    std::vector<RollSettings> looks(rolls);
    for (size_t r = 0; r < rolls; ++r) {
        std::string value[4];
        std::string option[4];
        for (size_t k = 0; k < 4; ++k) {
            // `lines` may be shorter than the rolls, hence the bound test. Each field is chosen by
            // itself, so a line can set its colour and still take its direction from the command
            // line.
            const std::string line = r < lines.size() ? lines[r].*fields[k].text : std::string();
            if (!line.empty()) {
                value[k] = line;
                // Skipping two characters turns "--direction" into "direction", the key as the
                // list file spells it.
                option[k] = lineNames[r] + ": " + std::string(fields[k].option + 2);
            } else {
                const std::vector<std::string>& list = items[k];
                // "left,up" over three rolls gives left, up, left. Where line and list both say
                // nothing the value is "", which ReverseFrom refuses, so the caller has to put
                // defaults into `given`.
                value[k] = list.empty() ? std::string() : list[r % list.size()];
                option[k] = fields[k].option;
                if (list.size() > 1) option[k] += " " + given.*fields[k].text + ": item";
            }
        }
        RollSettings& look = looks[r];
        look.look.direction = DirectionFrom(value[0], option[0]);
        look.look.reverse = ReverseFrom(value[1], option[1]);
        look.look.colour = ColourFrom(value[2], option[2]);
        look.duration = SecondsFrom(value[3], option[3]);
    }
    return looks;
}
