// Writes the web package's colour_names.js from the table of colour names
// every host reads (hosts/common/colour.h), so the package names exactly the
// colours rollfx and Python do. The file is written beside its place and
// renamed into it: a failed run leaves no half-written module.
//   roll_colour_names_js OUTPUT
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "colour.h"

namespace {

std::string Module() {
    std::string text =
        "// Generated at build time from hosts/common/colour.cpp: CSS's named colours, as\n"
        "// 0xRRGGBB, the names rollfx's --colour and Python take.\n"
        "export const colourNames = Object.freeze({\n";
    size_t count = 0;
    const NamedColour* colours = NamedColours(&count);
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        char entry[64];
        snprintf(entry, sizeof entry, "%s: 0x%06x,", colours[i].name, static_cast<unsigned>(colours[i].rgb));
        if (!line.empty() && line.size() + 1 + strlen(entry) > 110) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + std::string(entry);
    }
    if (!line.empty()) text += line + "\n";
    return text + "});\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT (the colour_names.js to write)\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string partial = output + ".partial";
    const std::string text = Module();
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fprintf(stderr, "roll_colour_names_js: cannot write %s\n", partial.c_str());
            remove(partial.c_str());
            return 1;
        }
    }
    if (rename(partial.c_str(), output.c_str()) != 0) {
        perror(("roll_colour_names_js: cannot rename " + partial + " to " + output).c_str());
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
