/*
 * Turns an output name and the options given with it into a PlannedOutput, and checks that plan
 * against the disk, the frame size and the contact sheet's name. PlanOutput settles the format
 * first, then the destination and the encoder, then CRF, preset and pixel format, because each
 * check reads what was chosen before it. CheckDestination, FrameSizeProblem and PlanSheet take
 * finished plans. Mistakes in the options end in a UsageError, trouble with files or folders in a
 * UserError, while FrameSizeProblem returns its message as text.
 */
#include "output_plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/pixdesc.h>
}

#include <ctype.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "messages.h"
#include "same_file.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}

[[noreturn]] void Usage(const std::string& what) { throw UsageError(what); }

// Counts the %d conversions of a sequence name (%d or %0Nd, %% a percent
// sign); -1 for any other conversion.
int SequenceNumbers(const std::string& name) {
    int numbers = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        size_t j = i + 1;
        if (j < name.size() && name[j] == '%') {
            // Steps over the second percent sign, so that "%%d" is a literal percent sign and a d,
            // and not a number.
            i = j;
            continue;
        }
        if (j < name.size() && name[j] == '0') {
            ++j;
            while (j < name.size() && isdigit(static_cast<unsigned char>(name[j])) && j - i < 4) ++j;
        }
        // Also reached by a percent sign that ends the name, and by a width without a leading
        // zero: "%4d" is refused where "%04d" is taken. At most two digits are read after the
        // zero, so "%0123d" stops here as well.
        if (j >= name.size() || name[j] != 'd') return -1;
        ++numbers;
        i = j;
    }
    return numbers;
}

// Standard output (whatever it is), a FIFO or a character device: a place
// bytes are written into as they come, where nothing can be renamed. The
// name itself must be one: a link at it is a file that exists like any
// other (refused without -y, replaced with it), not followed to what it
// points to. The system's own names for descriptors under /dev
// (/dev/stdout, /dev/fd/N), links by design in a folder no user can write
// to, are followed.
bool IsStream(const std::string& path) {
    if (path == "-") return true;
    struct stat st;
    const bool system = path.compare(0, 5, "/dev/") == 0;
    // A name that does not exist yet makes the call fail and so counts as a file to be created.
    return (system ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

std::string PixFmtList(const VideoEncoder& e) {
    std::string text;
    for (AVPixelFormat f : PixFmtChoices(e)) text += (text.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(f));
    return text;
}

void CheckFolder(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    // With the error code passed in, a failed lookup gives false instead of a filesystem
    // exception, and the user gets this message.
    if (!fs::is_directory(dir, ec)) throw UserError(path + ": its folder " + dir.string() + " does not exist");
    if (access(dir.c_str(), W_OK) != 0) throw UserError(path + ": its folder " + dir.string() + " cannot be written");
}

}  // namespace

// The dot is kept, as the format table writes it: "Clip.MP4" gives ".mp4". A name that is nothing
// but ".mp4" has no extension and gives "".
std::string ExtensionOf(const std::string& path) { return Lower(fs::path(path).extension().string()); }

bool IsSequencePattern(const std::string& path) {
    // The file name alone is counted, so a percent sign in a folder's name does not make a
    // sequence. Two numbers, as in "a%d-%d.png", are an error here and not a plain name.
    const int numbers = SequenceNumbers(fs::path(path).filename().string());
    if (numbers < 0 || numbers > 1)
        Usage(path + ": a picture sequence name holds one %d (or %04d and the like) and no other % conversion");
    return numbers == 1;
}

std::string SequenceFileName(const std::string& pattern, int index) {
    if (SequenceNumbers(fs::path(pattern).filename().string()) != 1)
        throw UserError(pattern + ": not a picture sequence name");
    // The pattern has been checked to hold only %d, %0Nd and %%.
    std::vector<char> name(pattern.size() + 32);
    // The spare bytes in the buffer are for numbers longer than their conversion: "frame-%d.png"
    // with 12345 grows by three characters.
    if (av_get_frame_filename2(name.data(), static_cast<int>(name.size()), pattern.c_str(), index, 0) < 0)
        throw UserError(pattern + ": not a picture sequence name");
    return name.data();
}

PlannedOutput PlanOutput(const std::string& path, const OutputRequest& request) {
    PlannedOutput out;
    out.path = path;
    const std::string shown = out.name();
    if (path.empty()) Usage("--output: give a file name, or - for standard output");

    // The format: --format's, else the name's.
    const bool sequence = path != "-" && IsSequencePattern(path);
    if (!request.format.empty()) {
        // FormatNamed passes over the sequence rows, so "--format image2" is reported as unknown.
        out.format = FormatNamed(request.format);
        if (!out.format)
            Usage("--format " + request.format + ": unknown format (use " + FormatNames() + ")");
        if (sequence)
            Usage("--format " + request.format + ": a picture sequence's format comes from its name (" +
                  ExtensionNames(true) + "); leave --format out");
    } else if (path == "-") {
        Usage("-o -: name the format of standard output with --format (such as matroska, mp4, webm, mpegts, gif "
              "or apng)");
    } else {
        // The flag decides between the two rows that list .png: "frame-%04d.png" becomes a picture
        // sequence, "loop.png" an animated PNG.
        out.format = FormatForExtension(ExtensionOf(path), sequence);
        if (!out.format && sequence)
            Usage(shown + ": a picture sequence is written as " + ExtensionNames(true) + " files");
        if (!out.format)
            Usage(shown + ": cannot tell the output format from the name: use " + ExtensionNames(false) +
                  ", a picture sequence such as frame-%04d.png, or --format");
    }
    const OutputKind kind = out.format->kind;
    // The null format is tested first, so its path is not looked up, and CheckDestination later
    // has nothing to check for it.
    out.destination = kind == OutputKind::Null ? Destination::Nowhere
                      : IsStream(path)          ? Destination::Stream
                                                : Destination::File;
    if (out.destination == Destination::Stream && !out.format->streams)
        Usage(shown + ": " + std::string(out.format->muxer) +
              " cannot be written into a pipe or device (it is finished by seeking back); write a file, or use "
              "matroska, mp4, mpegts or webm");

    // The encoder: --codec, for formats that hold video of several kinds.
    const bool video = kind == OutputKind::Video || kind == OutputKind::Null;
    // Each encoder the format table names has a row in VideoEncoders, which is why the pointer is
    // used below without a null check. A new format needs its encoder's row too.
    out.encoder = EncoderNamed(out.format->encoder);
    if (!video && (!request.codec.empty() || request.crf || !request.preset.empty()))
        Usage(shown + ": --codec, --crf and --preset apply to video outputs (.mp4, .mkv, .webm, .mov, .ts, .avi) only");
    if (!request.codec.empty()) {
        const VideoEncoder* e = EncoderNamed(request.codec);
        // EncoderNamed accepts FFmpeg's names as well, so "libx265" works like "hevc". It also
        // finds rows such as gif and png, whose empty codec name marks them as not open to
        // --codec.
        if (!e || !*e->codec) Usage("--codec " + request.codec + ": unknown codec (use " + CodecNames() + ")");
        const AVCodec* codec = avcodec_find_encoder_by_name(e->encoder);
        if (!codec) throw UserError("--codec " + request.codec + ": this FFmpeg has no " + e->encoder + " encoder");
        const AVOutputFormat* muxer = av_guess_format(out.format->muxer, nullptr, nullptr);
        // The table's list, else FFmpeg's answer (0: it cannot; below 0: the
        // muxer does not say, and writing its header will tell).
        const std::string held = std::string(" ") + out.format->codecs + " ";
        // The spaces around both strings make whole words match: "hevc" is found in " h264 hevc ",
        // a part of a name is not. MPEG-TS has such a list, so vp9 is refused there without asking
        // FFmpeg.
        const bool holds = *out.format->codecs
                               ? held.find(std::string(" ") + e->codec + " ") != std::string::npos
                               : !muxer || avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 0;
        // The null output is exempt: it takes whichever codec was named, and frames then go
        // through that encoder.
        if (kind == OutputKind::Video && !holds) {
            const std::string ext = ExtensionOf(path);
            Usage(shown + ": a " + (request.format.empty() && !ext.empty() ? ext : std::string(out.format->muxer)) +
                  " file cannot hold " + e->codec + " video");
        }
        out.encoder = e;
    }
    const VideoEncoder& e = *out.encoder;

    if (request.crf) {
        // A negative default doubles as the mark of an encoder without CRF. The range belongs to
        // the encoder chosen above, so 60 passes for VP9 (most 63) and fails for H.264 (most 51).
        // The null output's own encoder has none, so --crf there needs --codec too.
        if (e.crfDefault < 0)
            Usage("--crf: " + std::string(e.label) + " has no CRF; leave --crf out");
        if (*request.crf < 0 || *request.crf > e.crfMost)
            Usage("--crf " + std::to_string(*request.crf) + ": must be 0 to " + std::to_string(e.crfMost) + " for " +
                  e.label);
        out.crf = *request.crf;
        if (out.crf == 0 && e.losslessNote)
            Warn("--crf 0: lossless H.264 is written in the High 4:4:4 Predictive profile, which many players, "
                 "phones and browsers do not play");
    } else {
        // May be -1, which stands for no CRF.
        out.crf = e.crfDefault;
    }
    if (!request.preset.empty() && !e.presets)
        Usage("--preset " + request.preset + ": presets are x264's and x265's (h264 and hevc)");
    out.preset = Lower(request.preset);

    out.pixFmt = e.pixFmt;
    if (!request.pixFmt.empty()) {
        if (!e.takesPixFmt)
            Usage(shown + ": --pix-fmt applies to video outputs (.mp4, .mkv, .webm, .mov, .ts, .avi) only");
        // An unknown name gives AV_PIX_FMT_NONE, which PixFmtChoices does not return, so misspelt
        // and unsupported formats end in the same message.
        const AVPixelFormat wanted = av_get_pix_fmt(Lower(request.pixFmt).c_str());
        const std::vector<AVPixelFormat> choices = PixFmtChoices(e);
        if (std::find(choices.begin(), choices.end(), wanted) == choices.end())
            Usage("--pix-fmt " + request.pixFmt + ": the " + e.encoder + " encoder takes " + PixFmtList(e));
        out.pixFmt = wanted;
    }
    out.threads = request.threads;
    out.request = request;
    return out;
}

void CheckDestination(const PlannedOutput& out, bool overwrite) {
    if (out.destination != Destination::File) return;
    std::error_code ec;
    if (out.kind() == OutputKind::Sequence) {
        CheckFolder(out.path);
        const fs::path p(out.path);
        // The pattern is expanded for the file name alone and joined to the folder afterwards, so
        // a percent sign in the folder's name is not read as a conversion. Frame 0 stands for the
        // sequence in the checks below.
        const fs::path first = p.parent_path() / SequenceFileName(p.filename().string(), 0);
        if (fs::is_directory(first, ec)) throw UserError(first.string() + ": is a folder; choose another name");
        if (!overwrite && fs::exists(fs::symlink_status(first, ec)))
            throw UserError(first.string() + ": already exists (use -y to overwrite)");
        return;
    }
    if (fs::is_directory(out.path, ec)) throw UserError(out.path + ": is a folder; choose another output name");
    // symlink_status looks at the link itself, so a link that points to nothing still counts as
    // existing and needs -y. The folder test above follows links: a link to a folder is refused
    // even with -y.
    if (!overwrite && fs::exists(fs::symlink_status(out.path, ec)))
        throw UserError(out.path + ": already exists (use -y to overwrite)");
    CheckFolder(out.path);
}

namespace {

// Rounds up, since a partly filled block counts as a whole one: 1080 rows in blocks of 16 make 68
// blocks.
int64_t Blocks(int64_t side, int block) { return (side + block - 1) / block; }

bool Holds(int64_t most, int mostSide, int block, int64_t w, int64_t h) {
    if (mostSide && (w > mostSide || h > mostSide)) return false;
    // For H.264, 8192x4320 counts 512 x 270 blocks of 256 samples, 35,389,440, and fits. At 4353
    // rows it is 273 blocks high, 35,782,656, and does not. A limit of 0 means no bound, here and
    // for the side.
    return !most || Blocks(w, block) * Blocks(h, block) * block * block <= most;
}

}  // namespace

std::string FrameSizeProblem(const PlannedOutput& output, int width, int height) {
    const VideoEncoder& e = *output.encoder;
    // Widened before multiplying: a frame of 50000x50000 has more pixels than a 32-bit int can
    // count.
    const int64_t w = width, h = height;
    std::string what;
    if (w * h > kMostFramePixels)
        what = "the frame is " + std::to_string(w) + "x" + std::to_string(h) + " (" + std::to_string(w * h / 1000000) +
               " megapixels); rollfx makes frames of at most " + kMostFrameText;
    else if (!Holds(e.mostPixels, e.mostSide, e.block, w, h))
        what = std::string(e.label) + " holds frames of at most " +
               (e.mostPixels ? std::to_string(e.mostPixels) + " pixels (such as 8192x4320)"
                             : std::to_string(e.mostSide) + " pixels a side") +
               ", and this one is " + std::to_string(w) + "x" + std::to_string(h);
    if (what.empty()) return what;
    // The same shape, as large as fits, and as --size takes it (sides of
    // 2 to kMostFrameSide).
    int64_t fw = w, fh = h;
    // Starting at 1.0 or less means the suggestion is not larger than the frame asked for, apart
    // from the minimum of 2 a side.
    const double largest = std::min({1.0, double(kMostFrameSide) / w, double(kMostFrameSide) / h});
    for (double scale = largest; scale > 1e-4; scale *= 0.99) {
        // Sides are rounded down to even, which subsampled chroma needs: at a scale of 0.99,
        // 1001x335 becomes 990x330. The minimum of 2 keeps the short side of a very thin frame
        // from reaching 0.
        fw = std::max<int64_t>(2, static_cast<int64_t>(w * scale) & ~int64_t(1));
        fh = std::max<int64_t>(2, static_cast<int64_t>(h * scale) & ~int64_t(1));
        // The scale falls by one percent a step, so the size found can lie slightly under the true
        // largest. The loop's lower bound makes it end even if nothing fits.
        if (fw * fh <= kMostFramePixels && Holds(e.mostPixels, e.mostSide, e.block, fw, fh)) break;
    }
    return output.name() + ": " + what + ": use --size, such as --size " + std::to_string(fw) + "x" +
           std::to_string(fh);
}

namespace {

// The frame of sequence `pattern` that `path` names, or -1: the same folder
// and a name the pattern makes for some frame.
int SequenceFrameNamed(const std::string& pattern, const std::string& path) {
    const fs::path p(pattern), q(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    const std::string other = q.has_parent_path() ? q.parent_path().string() : ".";
    // The folders are compared as text first, and SameFile is asked when the spellings differ.
    if (folder != other && !SameFile(folder, other)) return -1;
    const std::string name = q.filename().string();
    // The digits of the name, wherever the pattern puts them: the frame is
    // the number they make, if the pattern makes this name for it.
    for (size_t at = 0; at < name.size(); ++at) {
        if (!isdigit(static_cast<unsigned char>(name[at]))) continue;
        size_t end = at;
        while (end < name.size() && isdigit(static_cast<unsigned char>(name[end])) && end - at < 9) ++end;
        // At most nine digits are taken, so the value fits an int.
        const int index = atoi(name.substr(at, end - at).c_str());
        // Making the name again checks both the padding and the text around the number. With
        // "frame-%04d.png", "frame-0012.png" gives 12 and matches; "frame-12.png" gives 12 too,
        // but the pattern makes "frame-0012.png" of it, so it is no frame of the sequence.
        if (SequenceFileName(p.filename().string(), index) == name) return index;
        // Goes on after this run of digits, as an earlier one may belong to the fixed text: in
        // "take2-7.png" for "take2-%d.png", 2 fails and 7 matches.
        at = end;
    }
    return -1;
}

}  // namespace

void PlanSheet(const std::string& path, const std::vector<PlannedOutput>& outputs) {
    if (path == "-" || ExtensionOf(path) != ".png")
        Usage("--sheet " + path + ": a contact sheet is written as a .png file");
    for (const PlannedOutput& out : outputs) {
        // Equal text is refused for each kind of destination; SameFile is left to real files,
        // where two different spellings can name one file.
        if (out.path == path || (out.destination == Destination::File && SameFile(out.path, path)))
            Usage("--sheet " + path + ": is the output too; give the contact sheet a name of its own");
        const int frame = out.kind() == OutputKind::Sequence ? SequenceFrameNamed(out.path, path) : -1;
        // Frame 0 is a valid match, so -1 is what means no clash.
        if (frame >= 0)
            Usage("--sheet " + path + ": is frame " + std::to_string(frame) + " of the output " + out.path +
                  "; give the contact sheet a name of its own");
    }
}
