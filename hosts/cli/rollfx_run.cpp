// rollfx's command line as a function: the options read, the job run, its
// errors reported as rollfx reports them, and the exit status returned.
#include "rollfx_run.h"

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>

#include "colour.h"
#include "decoder_damage.h"
#include "demo_pictures.h"
#include "errors.h"
#include "frame_bound.h"
#include "frame_source.h"
#include "input_spool.h"
#include "join_args.h"
#include "module_host.h"
#include "process_limits.h"
#include "render/roll_directions.h"
#include "roll_version.h"
#include "stop_signals.h"
#include "transition.h"
#include "worker_pool.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

namespace {

// Turns rollfx's argument strings into one job and its exit status. Run declares the options, and
// the parser writes the words into RenderArgs mostly as text; InputsFrom, SettingsFrom and
// RequestFrom then turn that text into typed values and throw UsageError for a bad one. RunRender,
// RunDemo or RunInfo does the work, and what it throws travels up to Run, which sends the message
// to the hooks and picks the status. FFmpeg's log callback and level belong to the whole process,
// so Run sets them after parsing and before the job. RenderOptions uses the same option table
// without running anything.
constexpr const char* kVersion = ROLL_VERSION_TEXT;

// --direction's help: every direction and the edge it starts at.
std::string DirectionHelp() {
    // The address test picks the separator: the first table entry gets a space after the colon,
    // the later ones a comma. It needs the loop variable to be a reference, because a copy would
    // have another address. The default named at the end is entry 0, which RenderArgs also starts
    // from, so reordering the table changes both.
    std::string help = "The way the roll travels across the picture:";
    for (const RollDirection& d : kRollDirections)
        help += std::string(&d == kRollDirections ? " " : ", ") + d.name + " (it starts at " + d.edge + ")";
    return help + ". Default: " + kRollDirections[0].name + ".";
}

// The options as typed. Text fields stay unread until SettingsFrom or RequestFrom parses them, and
// in those without a default an empty string means the option was not given. The demo uses the
// same struct and replaces two of the defaults in Run.
struct RenderArgs {
    std::vector<std::string> inputs;
    std::string list, hold;
    std::string output, sheet, module, direction = kRollDirections[0].name, colour = "white", region, size, pixFmt;
    std::string duration = "1", offset, fps;
    std::string audioStream, background = "black", music, musicMix = "over";
    // Text and not a bool, because the flag can carry a list for the rolls, such as no,yes,no.
    std::string reverse = "no";
    bool overwrite = false, neverOverwrite = false, quiet = false, noAudio = false;
    bool allowPlaylists = false;
    int jobs = 0;
    std::string codec, preset, crf, format;
    std::string copy = "auto";
};

// Binds the options to the fields of `r` by reference, so `r` must stay in place until the command
// line has been parsed. Only render takes this set; demo declares a shorter one of its own, so an
// option added here does not appear there.
void AddLookOptions(CLI::App* cmd, RenderArgs& r) {
    // Ends the help of the options that take a comma list, with an example of the option's own
    // kind of value.
    auto lists = [](const std::string& example) {
        return " With more than two inputs: one value for every roll, or a comma list used in turn (" + example + ").";
    };
    cmd->add_option("--direction", r.direction, DirectionHelp() + lists("left,up,right"));
    cmd->add_flag("--reverse", r.reverse,
                  "Run the roll backwards: B unrolls over A instead of A rolling up off B. The output still starts "
                  "on A and ends on B. For some rolls only: --reverse=no,yes,no.");
    cmd->add_option("--colour,--color", r.colour,
                    "The cylinder's colour: #RRGGBB, #RGB or a CSS colour name. Default: white." + lists("white,gold"));
    cmd->add_option("--duration", r.duration,
                    "How long the roll lasts: seconds (1.5) or HH:MM:SS.mmm. Default: 1." + lists("1,0.5"));
    cmd->add_option("--fps", r.fps,
                    "Frames per second of the output: a number (25, 29.97), a fraction (30000/1001) or a name "
                    "(ntsc, pal, film). Default: the first clip's rate, else 25 (an animated picture's at least 25).");
    cmd->add_option("--size", r.size, "WxH (or a name: hd720, hd1080, pal...): fit every input into this size. "
                                      "Default: the first clip's size as shown; for pictures alone the first "
                                      "picture's shape, made smaller to fit in 1920x1080.");
    cmd->add_option("--region", r.region,
                    "X,Y,W,H: the roll happens inside this rectangle (pixels from the top left); outside it the "
                    "output shows A. Default: the whole frame.");
    cmd->add_option("--jobs,-j,--threads", r.jobs,
                    "Threads each stage may use: each clip's decoder (at most 16), the scaling filters, the roll's "
                    "frames (rendered in parallel) and the encoder. Default: 0, one per core this process may run "
                    "on; at most 128.");
    cmd->add_option("--module", r.module, "The roll module to load. Default: Roll.so beside this program.");
    // Kept so that -n can exclude it: giving both is then a parse error, which Run turns into
    // status 2.
    CLI::Option* yes = cmd->add_flag("-y,--overwrite", r.overwrite, "Overwrite outputs that exist.");
    cmd->add_flag("-n,--no-overwrite", r.neverOverwrite,
                  "Never overwrite: stop with an error if an output exists (the default without -y).")
        ->excludes(yes);
    cmd->add_flag("-q,--quiet", r.quiet, "No progress bar.");
}

// -v/--loglevel: how much of FFmpeg's (and rollfx's own) warnings to show.
void AddLogLevelOption(CLI::App* cmd, std::string& level) {
    // render and demo both bind this option to the same string in Run. The check refuses other
    // words while parsing, so the last branch of ApplyLogLevel stands for warning alone.
    cmd->add_option("-v,--loglevel", level,
                    "quiet, error, warning or info: what FFmpeg and rollfx report about the inputs and outputs. "
                    "Default: warning.")
        ->check(CLI::IsMember({"quiet", "error", "warning", "info"}));
}

// A prefix test. The callers pass FFmpeg's format string, not the finished message, so
// placeholders such as %ux%u are compared letter by letter and one test covers every size. Neither
// argument may be null.
bool Starts(const char* format, const char* start) { return strncmp(format, start, strlen(start)) == 0; }

// A picture above rollfx's size bound is refused with a message naming the
// file and its size; FFmpeg's own reports of it (the size over the pixel
// limit, the stream information it could not find, the picture memory
// refused) would only repeat it, without the file.
bool ReportsRefusedSize(int level, const char* format, va_list args) {
    // The pixel limit message is dropped at any level, the buffer messages only as errors.
    if (Starts(format, "Picture size %ux%u exceeds specified max pixel count") ||
        (level == AV_LOG_ERROR && (Starts(format, "get_buffer() failed") || Starts(format, "thread_get_buffer() failed"))))
        return true;
    // This format serves every kind of stream and failure, so its start alone does not tell a
    // refused size; the finished text has to be looked at.
    if (level != AV_LOG_WARNING || !Starts(format, "Could not find codec parameters")) return false;
    char text[1024];
    // Formatting uses up a va_list, and the caller still hands `args` to FFmpeg's default callback
    // when this returns false. The text is therefore made from a copy.
    va_list copy;
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    // Both parts are needed: a video stream, and a size that was not found. A message cut off by
    // the buffer before the second part does not match and is shown.
    return strstr(text, "(Video: ") && strstr(text, ": unspecified size\n");
}

// Leaves out what needs nothing from the user: palettegen's warning when two
// boxes of a GIF's palette average to the same colour (the GIF is right),
// the sound encoder's count of frames left when a failed job closes it,
// and FFmpeg's reports of a picture refused for its size. Errors a video
// decoder's threads report are noted as damage first.
void LogWithoutNoise(void* object, int level, const char* format, va_list args) {
    // Comes before the filters and whatever the log level is: FFmpeg calls the callback for
    // messages below the level too, and the level is applied only in the default callback at the
    // end. Damage is thus noted even with --loglevel quiet. FFmpeg may call this from several
    // threads at once, so anything added here must stand that.
    DecoderDamage::NoteLog(object, level);
    if (format && level == AV_LOG_WARNING && Starts(format, "Duped color")) return;
    // An encoder closed with frames unwritten: a job that failed, whose
    // output is removed; rollfx's own message says why.
    if (format && level == AV_LOG_WARNING && Starts(format, "%d frames left in the queue on closing")) return;
    if (format && ReportsRefusedSize(level, format, args)) return;
    av_log_default_callback(object, level, format, args);
}

// Sets the callback and the level for the whole process, and they stay set after the run. A word
// other than the three tested gives the warning level.
void ApplyLogLevel(const std::string& level) {
    av_log_set_callback(LogWithoutNoise);
    av_log_set_level(level == "quiet"  ? AV_LOG_QUIET
                     : level == "error" ? AV_LOG_ERROR
                     : level == "info"  ? AV_LOG_INFO
                                        : AV_LOG_WARNING);
}

// "A,B,C,D" or "AxB" as whole numbers.
std::vector<long> Numbers(const std::string& text, char separator, size_t count, const std::string& option) {
    // The values are returned as long but lie within 32 bits, so the callers' casts to int lose
    // nothing. `option` is only used to name the option in the messages.
    std::vector<long> values;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        char* end = nullptr;
        // strtol sets errno when a number overflows but does not clear it otherwise, so a value
        // left by an earlier call would make a good number look bad.
        errno = 0;
        const long v = strtol(part.c_str(), &end, 10);
        // The empty part needs its own test, since strtol stops at its end at once and would pass
        // it as 0. Text after the digits leaves `end` short of the terminator: 12px stops at p and
        // is refused. The range is tested here because a long may be wider than 32 bits.
        if (part.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            throw UsageError(option + " " + text + ": not a whole number: \"" + part + "\"");
        values.push_back(v);
    }
    // For example --region 10,20,300 gives three values where four are expected, and is refused.
    if (values.size() != count) throw UsageError(option + " " + text + ": expected " + std::to_string(count) + " numbers");
    return values;
}

// The job's inputs: those on the command line, or --list's (whose lines
// may give each roll's look and each picture's hold).
struct JobInputList {
    // From a list file the four vectors run in step: entry i of each belongs to input i. From the
    // command line only `paths` is filled and the others stay empty, so test them before indexing.
    std::vector<std::string> paths;
    std::vector<LookText> looks;
    std::vector<std::string> holds, where;
};

// Inputs come from one place only, and both ways must end with at least two. The parser cannot
// require INPUTS, as --list may stand in for them, so the check is made here.
JobInputList InputsFrom(const RenderArgs& r) {
    JobInputList list;
    if (!r.list.empty() && !r.inputs.empty())
        throw UsageError("--list " + r.list + ": give the inputs on the command line or in the list, not both");
    if (r.list.empty()) {
        list.paths = r.inputs;
        if (list.paths.size() < 2)
            throw UsageError("give two inputs or more (or --list FILE): the roll runs from each to the next");
        return list;
    }
    for (ListedInput& in : ReadInputList(r.list)) {
        list.paths.push_back(in.path);
        list.looks.push_back(in.look);
        list.holds.push_back(in.hold);
        list.where.push_back(in.where);
    }
    if (list.paths.size() < 2)
        throw UsageError("--list " + r.list + ": names " + std::to_string(list.paths.size()) +
                         " input; give two or more");
    return list;
}

// Turns the text into settings without opening an input, and throws UsageError at the first value
// it refuses. RunDemo calls it too, with an empty input list, so nothing here may rely on paths
// being present.
TransitionSettings SettingsFrom(const RenderArgs& r, const JobInputList& inputs) {
    TransitionSettings s;
    // Frames are stored top row first, as the direction names assume.
    LookText given;
    given.direction = r.direction;
    given.reverse = r.reverse;
    given.colour = r.colour;
    given.duration = r.duration;
    // The demo's empty list counts as two inputs. The same count later decides the default hold,
    // whether --offset is allowed and how many sound tracks may be named.
    const size_t count = std::max<size_t>(2, inputs.paths.size());
    s.rolls = RollLooks(given, inputs.looks, inputs.where, count);
    // The first roll's look and duration are also kept by themselves; they must be taken after the
    // rolls are made and be changed together with them.
    s.look = s.rolls[0].look;
    s.duration = s.rolls[0].duration;
    // A picture's hold: its list line's, else --hold, else the default.
    const double hold = r.hold.empty() ? (count <= 2 ? 0.0 : kDefaultHold) : SecondsFrom(r.hold, "--hold");
    // One hold in the list is enough to write a value for each input, with the common one filling
    // the gaps: lines with no hold, 5 and no hold, with --hold 2, give 2, 5, 2. If no line has
    // one, --hold becomes a single entry, and without --hold the vector stays empty.
    bool lineHolds = false;
    for (const std::string& h : inputs.holds) lineHolds = lineHolds || !h.empty();
    if (lineHolds) {
        for (size_t i = 0; i < inputs.holds.size(); ++i)
            s.holds.push_back(inputs.holds[i].empty() ? hold : SecondsFrom(inputs.holds[i], inputs.where[i] + ": hold"));
    } else if (!r.hold.empty()) {
        s.holds.push_back(hold);
    }
    s.music = r.music;
    // The parser does not check this option, so any other word, or another letter case, ends in
    // the error below.
    if (r.musicMix == "over") s.musicMix = MusicMix::Over;
    else if (r.musicMix == "replace") s.musicMix = MusicMix::Replace;
    else throw UsageError("--audio-mix " + r.musicMix + ": use over or replace");
    // Only replace can fail here, other words having been refused above. A written-out over
    // without --audio passes, since it cannot be told from the default.
    if (r.musicMix != "over" && r.music.empty()) throw UsageError("--audio-mix " + r.musicMix + ": needs --audio FILE");
    if (!r.music.empty() && r.noAudio) throw UsageError("--audio " + r.music + ": and --no-audio exclude each other");
    if (!r.offset.empty()) s.offset = SecondsFrom(r.offset, "--offset");
    if (s.offset && count > 2)
        throw UsageError("--offset: applies to a job of two inputs; in a longer one each roll ends with its clip");
    if (!r.fps.empty()) {
        // FFmpeg's parser takes names, decimals and fractions: 30000/1001 becomes num 30000 and
        // den 1001. The rate is kept as a fraction so that such rates stay exact.
        AVRational rate{0, 1};
        if (av_parse_video_rate(&rate, r.fps.c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
            throw UsageError("--fps " + r.fps + ": not a frame rate (use 25, 29.97, 30000/1001 or a name such as ntsc)");
        s.fps = rate;
    }
    if (!r.size.empty()) {
        int w = 0, h = 0;
        if (av_parse_video_size(&w, &h, r.size.c_str()) < 0)
            throw UsageError("--size " + r.size + ": not a size (use WxH, such as 1280x720, or a name such as hd720)");
        // Only the upper bound is tested, because FFmpeg's parser already fails for a side below
        // 1.
        if (w > kMostFrameSide || h > kMostFrameSide)
            throw UsageError("--size " + r.size + ": width and height must be 1 to " + std::to_string(kMostFrameSide));
        s.size = std::make_pair(w, h);
    }
    if (!r.region.empty()) {
        // Here the four values only have to be whole numbers of 32 bits; nothing at this point
        // compares them with a frame, whose size may not be known before the inputs are opened.
        const std::vector<long> v = Numbers(r.region, ',', 4, "--region");
        s.region = Region{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }
    s.sound = !r.noAudio;
    if (!r.audioStream.empty()) {
        // Each input's track in turn; those past the list: FFmpeg's best.
        const size_t items = 1 + static_cast<size_t>(std::count(r.audioStream.begin(), r.audioStream.end(), ','));
        // Fewer tracks than inputs are fine, more are refused. `items` is the number of commas
        // plus one, so 0,2 counts as two.
        if (items > count)
            throw UsageError("--audio-stream " + r.audioStream + ": " + std::to_string(items) + " tracks for " +
                             std::to_string(count) + " inputs");
        // Passing the counted items as the expected number catches a comma with nothing after it:
        // "0," counts two items but yields one value, and is refused.
        const std::vector<long> v = Numbers(r.audioStream, ',', items, "--audio-stream");
        for (long n : v)
            if (n < 0 || n > 1000) throw UsageError("--audio-stream " + r.audioStream + ": tracks count from 0");
        for (long n : v) s.soundTracks.push_back(static_cast<int>(n));
    }
    s.input.allowPlaylists = r.allowPlaylists;
    // --jobs is handed on in three places: to the decoders here, to the job as a whole below, and
    // to the encoder in RequestFrom. 0 goes through unchanged in each.
    s.input.decodeThreads = r.jobs;
    if (!ParseColour(r.background, &s.background))
        throw UsageError("--background " + r.background + ": unknown colour (use #RRGGBB, #RGB or a CSS colour name)");
    s.copy = r.copy == "always" ? CopyMode::Always : r.copy == "never" ? CopyMode::Never : CopyMode::Auto;
    s.jobs = r.jobs;
    s.overwrite = r.overwrite;
    s.quiet = r.quiet;
    // Comes last, so that it sees every field filled in, including those that depend on one
    // another. A setting added to this function belongs above it.
    CheckSettings(s);
    return s;
}

// Gathers what the user asked of the encoder and the container. Empty texts are passed on as they
// are, and PlanOutput gets the request together with the output's name.
OutputRequest RequestFrom(const RenderArgs& r) {
    OutputRequest q;
    q.format = r.format;
    q.codec = r.codec;
    // Assigned only when --crf was given, because 0 is a real request (lossless) and cannot stand
    // for no request. The count of 1 refuses a list such as 18,20.
    if (!r.crf.empty()) q.crf = static_cast<int>(Numbers(r.crf, ',', 1, "--crf")[0]);
    q.preset = r.preset;
    q.pixFmt = r.pixFmt;
    q.threads = r.jobs;
    return q;
}

// The summary line, such as "120 frames, 1280x720, 29.97 fps, with sound". The stream prints six
// significant digits, so 30000/1001 shows as 29.97.
std::string Describe(const TransitionResult& r) {
    std::ostringstream out;
    out << r.frames << " frames, " << r.width << "x" << r.height << ", " << av_q2d(r.frameRate) << " fps"
        << (r.sound ? ", with sound" : "");
    return out.str();
}

// Returns 0 or throws; Run makes the message and the status of a failure.
int RunRender(const RenderArgs& r) {
    // Everything that needs no file is checked first: a usage error exits
    // 2 whatever the files are.
    const JobInputList inputs = InputsFrom(r);
    const TransitionSettings settings = SettingsFrom(r, inputs);
    const std::vector<PlannedOutput> outputs = {PlanOutput(r.output, RequestFrom(r))};
    // Called for its checks against the video's output; the sheet's path itself goes to RenderJoin
    // below.
    if (!r.sheet.empty()) PlanSheet(r.sheet, outputs);
    // Without --size the frame's size is not settled yet, so the limits of the outputs can be
    // tested this early only for a size the user gave. An empty answer means the size fits.
    if (settings.size)
        for (const PlannedOutput& out : outputs) {
            const std::string tooLarge = FrameSizeProblem(out, settings.size->first, settings.size->second);
            if (!tooLarge.empty()) throw UsageError(tooLarge);
        }
    // Loaded only after the checks above, so a usage error is reported as one even where the
    // module cannot be loaded.
    ModuleHost module(r.module.empty() ? ModuleHost::DefaultPath() : r.module);
    const TransitionResult result = RenderJoin(inputs.paths, settings, module, outputs, r.sheet);
    if (!r.quiet) {
        // Standard output may be the video itself: the summary goes beside it.
        FILE* to = outputs[0].destination == Destination::Stream && r.output == "-" ? stderr : stdout;
        for (const std::string& f : result.files) fprintf(to, "wrote %s\n", f.c_str());
        fprintf(to, "%s\n", Describe(result).c_str());
    }
    return 0;
}

// Runs the two built-in pictures through the same settings code as render, but calls
// RenderTransition directly with picture sources, as there are no files to open.
int RunDemo(const std::string& folder, RenderArgs r) {
    // Comes before the module is loaded and the folder made, so a bad option leaves no empty
    // folder behind.
    const TransitionSettings base = SettingsFrom(r, JobInputList{});
    ModuleHost module(r.module.empty() ? ModuleHost::DefaultPath() : r.module);
    std::error_code ec;
    // A folder that exists already is no error. The error_code form does not throw a
    // filesystem_error for a failure, so the message can be rollfx's own and name the folder.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw UserError(folder + ": cannot create the folder: " + ec.message());

    TransitionSettings s = base;
    s.overwrite = true;  // the demo's own files are remade every time
    const int w = 640, h = 360;
    PictureSource a("colour bars", DemoBars(w, h)), b("shapes", DemoShapes(w, h));
    const std::string dir = std::filesystem::path(folder).string();
    OutputRequest request;
    request.threads = r.jobs;
    // The video and the GIF are planned from one request and go, with the sheet, into a single
    // render call. The request carries only the thread count, so each file's name decides its
    // format.
    const std::vector<PlannedOutput> outputs = {PlanOutput(dir + "/demo.mp4", request),
                                                PlanOutput(dir + "/demo.gif", request)};
    const TransitionResult result = RenderTransition(a, b, s, module, outputs, dir + "/demo-sheet.png");
    for (const std::string& f : result.files) printf("wrote %s\n", f.c_str());
    printf("%s\n", Describe(result).c_str());
    return 0;
}

// Prints what the module says of itself; no input or output is opened.
int RunInfo(const std::string& modulePath) {
    ModuleHost module(modulePath.empty() ? ModuleHost::DefaultPath() : modulePath);
    const EffInfo info = module.Describe();
    // The fields are fixed arrays that a module may fill to the last byte without a terminator, so
    // the length is bounded by the array's size.
    auto text = [](const char* field, size_t capacity) { return std::string(field, strnlen(field, capacity)); };
    const uint32_t directions = RecordReadU32(&info, kEffInfoDirectionBits);
    printf("module:      %s\n", module.path().c_str());
    printf("name:        %s\n", text(info.name, sizeof info.name).c_str());
    printf("label:       %s\n", text(info.label, sizeof info.label).c_str());
    printf("description: %s\n", text(info.description, sizeof info.description).c_str());
    std::string names;
    // Names only the directions of this program's table. A bit the table does not have shows in
    // the printed number but adds no name.
    for (const RollDirection& d : kRollDirections)
        if (directions & d.bit) names += (names.empty() ? "" : ", ") + std::string(d.name);
    printf("directions:  %u (%s)\n", directions, names.c_str());
    return 0;
}

// The first argument of subcommand `cmd` (argv[1]) that reads as an
// option the command does not have ("--x", "--size=..." of "--sizes=..."),
// or "".
std::string UnknownOption(const CLI::App& cmd, int argc, char** argv) {
    // Works on the raw arguments, because it runs after the parser has failed. Only the subcommand
    // named in argv[1] is looked at, so of the three commands Run tries, at most one can give an
    // answer; an option written before the subcommand is left to the parser's own message.
    if (argc < 2 || cmd.get_name() != argv[1]) return "";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // After -- the rest are file names, even those that start with a dash.
        if (arg == "--") return "";
        // A lone - is a value (standard output), not an option.
        if (arg.size() < 2 || arg[0] != '-') continue;
        char* end = nullptr;
        // strtod reaching the end means the whole word is a number, as with -5; for a word such as
        // -x it stops at the start.
        strtod(arg.c_str(), &end);
        if (end && *end == '\0') continue;  // a negative number, the value of an option
        // Cuts the value off a long option and all but the letter off a short one: --size=640x360
        // becomes --size, and -j8 becomes -j.
        const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
        if (cmd.get_option_no_throw(name) != nullptr || name == "-h" || name == "--help") continue;
        // The whole argument is returned and not just the name, since ReportUnknownOption repeats
        // it as a possible file name.
        return arg;
    }
    return "";
}

// An unknown option is said first; as an argument of render it may be a
// file's name that starts with -, and how to write such a name follows.
void ReportUnknownOption(const CLI::App& cmd, const std::string& arg, const RunHooks& hooks) {
    // The same cut as in UnknownOption, and the two must stay alike, or the message would name
    // something other than what was looked up. `arg` has at least two characters there, which
    // makes arg[1] valid.
    const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    hooks.error("rollfx: unknown option " + name + " (rollfx " + cmd.get_name() + " --help lists the options)\n");
    // Only render takes file names as bare arguments, so the advice would make no sense for demo
    // and info.
    if (cmd.get_name() != "render") return;
    hooks.error("rollfx: if " + arg + " is a file's name: a name that starts with - reads as an option: write ./" +
                arg + ", or put -- before the file names (rollfx render -o OUT -- " + arg + " B)\n");
}

// The command line's options and subcommands, then the job they ask for.
// With `options` set, only lists the render subcommand's options there.
int Run(const std::vector<std::string>& args, const RunHooks& hooks, std::vector<CommandOption>* options) {
    // The parser wants a main-style argv of writable strings. `copies` owns the characters and is
    // complete before the first pointer is taken; adding to it later could move the strings and
    // leave argv dangling. args[0] must be the program's name, as the parser skips it.
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    // argv ends in a null pointer as main's does; argc is taken from `copies` and does not count
    // it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());
    std::string logLevel = "warning";

    CLI::App app{"rollfx: the roll transition. The picture of one clip rolls up onto a shaded cylinder that travels "
                 "across the frame and uncovers the other clip.",
                 "rollfx"};
    // The libavformat version is that of the headers rollfx was built with, not one asked of the
    // loaded library.
    app.set_version_flag("--version", std::string("rollfx ") + kVersion + " (libavformat " AV_STRINGIFY(LIBAVFORMAT_VERSION) ")");
    // Exactly one subcommand: rollfx with no arguments is a usage error.
    app.require_subcommand(1);
    const char* exitStatus =
        "Exit status: 0 done; 1 the job failed (a file that cannot be read or written, a clip too short, ...); "
        "2 a usage error (an unknown option, a value that is not what it should be); 128 + N stopped by "
        "signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP, ...).";
    app.footer(exitStatus);

    // The options below write into this object while parsing, so it must live in this function and
    // not in a narrower scope.
    RenderArgs render;
    CLI::App* renderCmd = app.add_subcommand(
        "render",
        "Render the roll from A to B, or from each input to the next. Each may be a picture (PNG, JPEG, BMP, TIFF, "
        "WebP...) or a clip (MP4, MKV, MOV, WebM...). For clips the output plays A, rolls to B over --duration "
        "seconds starting --offset seconds into A (both keep playing), then plays the rest of B; for two pictures "
        "it is just the transition. With more inputs each clip plays whole, its roll out ending with it, and each "
        "picture stands --hold seconds between its rolls (-v info prints the timeline). The sound follows: A's, a "
        "crossfade over the roll, then B's (none from pictures); --audio lays music under it all.");
    renderCmd->footer(exitStatus);
    // Not marked as required, because --list can take its place; InputsFrom checks the number.
    renderCmd->add_option("INPUTS", render.inputs,
                          "The pictures and clips, in order, two or more: the roll runs from each to the next. "
                          "A clip plays whole; a picture stands for --hold seconds between its rolls.");
    renderCmd->add_option("--list", render.list,
                          "Read the inputs from FILE, one a line, in place of INPUTS: NAME, or NAME | KEY=VALUE ... "
                          "with direction, reverse, colour and duration (of the roll after it) and hold (of a "
                          "picture); names relative to the list's folder; blank lines and # comments left out.");
    renderCmd->add_option("--hold", render.hold,
                          "Seconds a picture stands alone between its rolls (the first before its roll, the last "
                          "after). Default: 3; with two inputs 0, the roll alone.");
    renderCmd->add_option("--audio", render.music,
                          "A sound file (music) laid under the whole output: looped when shorter, cut at the "
                          "output's end with a 1 s fade out.");
    renderCmd->add_option("--audio-mix", render.musicMix,
                          "over: --audio's track with the clips' own sound (the default: nothing given is lost, and "
                          "pictures have no sound of their own); replace: in its place.");
    renderCmd->add_option("-o,--output", render.output,
                          "The output; its name chooses the format: .mp4 (H.264), .mkv, .webm (VP9), .mov, .ts "
                          "(MPEG-TS), .avi, .gif, .png (animated), or a picture sequence such as frame-%04d.png "
                          "(frame-0000.png, frame-0001.png, ...). - is standard output (with --format); a FIFO or "
                          "a device is written straight.")
        ->required();
    renderCmd->add_option("--offset", render.offset,
                          "Seconds into A where the roll starts. Default: so that it ends with A.");
    renderCmd->add_option("--sheet", render.sheet, "Also write a contact sheet (FILE.png): frames across the transition (the first roll's) in a grid.");
    renderCmd->add_option("--pix-fmt", render.pixFmt,
                          "The video's pixel format: yuv420p (the default, plays everywhere), yuv422p, yuv444p, or "
                          "10-bit yuv420p10le, yuv422p10le, yuv444p10le.");
    renderCmd->add_flag("--no-audio", render.noAudio, "Write no sound track.");
    renderCmd->add_option("--format,-f", render.format,
                          "The output's format, as FFmpeg's muxer names it (ffmpeg -f): " + FormatNames() +
                              ". Default: from the output's name. Needed for -o - (standard output); null makes "
                              "every frame and writes nothing, for timing runs.");
    renderCmd->add_option("--background", render.background,
                          "The colour transparent pictures and clips (PNG, WebP, GIF, ProRes 4444, ...) are shown "
                          "over: #RRGGBB, #RGB or a CSS colour name. Default: black.");
    renderCmd->add_option("--audio-stream", render.audioStream,
                          "N, or N,M,...: the sound track to take from A (N), from B (M), and so on, counted from 0. "
                          "Default, and for the inputs past the list: FFmpeg's choice of the best (-v info says "
                          "which).");
    renderCmd->add_flag("--allow-playlists", render.allowPlaylists,
                        "Let an input be a playlist or list of files (HLS, DASH, ffconcat, ...) and read the local "
                        "files it names. Without it such an input is refused: rollfx reads only the files it is given.");
    renderCmd->add_option("--codec", render.codec,
                          "The video codec: h264 (libx264; the default, .webm: vp9), hevc (libx265), vp9 "
                          "(libvpx-vp9) or prores (prores_ks, .mov and .mkv; 10-bit 4:2:2 by default).");
    renderCmd->add_option("--crf", render.crf,
                          "Constant quality: lower is better and larger. Default: 18 for h264, 20 for hevc, 24 for "
                          "vp9 (0 to 51; vp9 0 to 63). ProRes has none. --crf 0 is lossless; for h264 it is written "
                          "in the High 4:4:4 Predictive profile, which many players do not play.");
    renderCmd->add_option("--preset", render.preset,
                          "x264's or x265's speed preset: ultrafast, superfast, veryfast, faster, fast, medium (the "
                          "default), slow, slower, veryslow, placebo.")
        ->check(CLI::IsMember({"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                               "veryslow", "placebo"}, CLI::ignore_case));
    renderCmd->add_option("--copy", render.copy,
                          "auto, always or never: copy the video of clips that are already in the output's codec "
                          "(H.264 or HEVC) with its size, rate, pixel format and colour, outside the stretches between "
                          "the keyframes around each roll, which alone are encoded (auto, the default: the clips that "
                          "can be; always: an error naming why a clip cannot be; never: encode every frame). -v info "
                          "says what is copied.")
        ->check(CLI::IsMember({"auto", "always", "never"}, CLI::ignore_case));
    AddLookOptions(renderCmd, render);
    AddLogLevelOption(renderCmd, logLevel);

    std::string demoFolder = "out";
    // An object of its own, so the demo's defaults do not reach render. The values 2, #f4ecd8 and
    // out are repeated in the help texts below and must be changed there too.
    RenderArgs demo;
    demo.duration = "2";
    demo.colour = "#f4ecd8";
    CLI::App* demoCmd = app.add_subcommand(
        "demo", "Render the roll between two built-in pictures into DIR/demo.mp4, DIR/demo.gif and DIR/demo-sheet.png.");
    demoCmd->add_option("-o,--output", demoFolder, "The folder to write into. Default: out.");
    demoCmd->add_option("--direction", demo.direction, DirectionHelp());
    demoCmd->add_flag("--reverse", demo.reverse, "Run the roll backwards.");
    demoCmd->add_option("--colour,--color", demo.colour, "The cylinder's colour. Default: #f4ecd8.");
    demoCmd->add_option("--duration", demo.duration, "How long the roll lasts: seconds or HH:MM:SS.mmm. Default: 2.");
    demoCmd->add_option("--jobs,-j,--threads", demo.jobs, "Threads each stage may use. Default: 0, one per core.");
    demoCmd->add_option("--module", demo.module, "The roll module to load. Default: Roll.so beside this program.");
    demoCmd->add_flag("-q,--quiet", demo.quiet, "No progress bar.");
    AddLogLevelOption(demoCmd, logLevel);

    std::string infoModule;
    CLI::App* infoCmd = app.add_subcommand("info", "Show the effect's description, as the module gives it.");
    infoCmd->add_option("--module", infoModule, "The roll module to load. Default: Roll.so beside this program.");

    // Comes after the last render option is declared and before parsing: the caller gives only the
    // program's name, which the parser would refuse for want of a subcommand.
    if (options) {
        // Each long name makes an entry of its own, without its dashes, so colour and color both
        // appear. The second value tells whether the option takes a value; a flag expects none.
        // INPUTS and help are left out.
        for (const CLI::Option* o : renderCmd->get_options())
            for (const std::string& name : o->get_lnames())
                if (!o->get_positional() && name != "help") options->push_back({name, o->get_expected_max() != 0});
        return 0;
    }

    try {
        app.parse(argc, argv.data());
    } catch (const CLI::ParseError& e) {
        // --help and --version exit 0; a usage error exits 2.
        if (e.get_exit_code() != 0)
            for (const CLI::App* cmd : {renderCmd, demoCmd, infoCmd}) {
                // An unknown option gets rollfx's own message in place of the parser's, whichever
                // complaint the parser raised first.
                const std::string unknown = UnknownOption(*cmd, argc, argv.data());
                if (unknown.empty()) continue;
                ReportUnknownOption(*cmd, unknown, hooks);
                return 2;
            }
        // Help and version text goes to standard output, while the error text is caught here so
        // that it reaches the caller through the hook like the other errors.
        std::ostringstream err;
        const int code = app.exit(e, std::cout, err);
        if (!err.str().empty()) hooks.error(err.str());
        // The parser has a different code for each kind of error; they all become 2, the status
        // the help promises.
        return code == 0 ? 0 : 2;
    }

    ApplyLogLevel(logLevel);
    // Stands outside the try block, as `spooled` does, so that both outlive the job and are still
    // there while the handlers below run.
    const ScopedJobHooks jobHooks(hooks.job);
    const SpooledInputs spooled;  // copies of inputs read as they come, for this run
    try {
        // A subcommand converts to true when it was given on the command line.
        if (*renderCmd) return RunRender(render);
        if (*demoCmd) return RunDemo(demoFolder, demo);
        if (*infoCmd) return RunInfo(infoModule);
    } catch (const Stopped& e) {
        hooks.error(std::string("\nrollfx: ") + e.what() + "\n");
        // The shell's convention for a signal: SIGINT is 2, which gives 130.
        return 128 + e.signal;
    } catch (const std::exception& e) {
        // A write cut short by the signal is the stop, not an error.
        if (StopSignal()) {
            // The signal's own message replaces the error's, which would describe only a result of
            // the stop.
            hooks.error(std::string("\nrollfx: ") + Stopped(StopSignal()).what() + "\n");
            return 128 + StopSignal();
        }
        // Null when the exception is of another kind, which the test further down relies on.
        const auto* system = dynamic_cast<const std::system_error*>(&e);
        // Memory that cannot be had, however it was told: the limit named.
        const std::string text = dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what();
        // Compares only the end of the message, because what comes before it, such as a file's
        // name, varies.
        const auto endsWith = [&](const std::string& end) {
            return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
        };
        if (endsWith("out of memory") || endsWith("Cannot allocate memory"))
            hooks.error("rollfx: " + text + MemoryLimitText() + "; a smaller --size or fewer --jobs needs less\n");
        else if (endsWith("Resource temporarily unavailable"))  // a thread FFmpeg could not start
            hooks.error("rollfx: " + text + ThreadLimitText() + "; try fewer --jobs\n");
        else if (system && system->code() == std::errc::resource_unavailable_try_again)
            hooks.error(std::string("rollfx: ") + ThreadStartError(system->code()).what() + "\n");
        else
            hooks.error(std::string("rollfx: ") + e.what() + "\n");
        // Only a UsageError gives 2; a failed job, whatever the cause, gives 1.
        return dynamic_cast<const UsageError*>(&e) ? 2 : 1;
    }
    // Not reached in practice, as require_subcommand(1) lets no command line through without one
    // of the three.
    return 0;
}

}  // namespace

// The null list makes this a real run. The first of `args` is taken as the program's name, so the
// subcommand belongs second.
int RunRollfx(const std::vector<std::string>& args, const RunHooks& hooks) { return Run(args, hooks, nullptr); }

// Run returns before it parses or sets the log callback here, so the empty hooks are not called
// and the process is left as it was. The list comes from the declarations render itself uses, so a
// new option appears in it without a change here.
std::vector<CommandOption> RenderOptions() {
    std::vector<CommandOption> options;
    Run({"rollfx"}, RunHooks{}, &options);
    return options;
}
