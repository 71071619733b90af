/*
 * Turns the argument list of brelvik-cli into CliOptions and builds the help text. parse_cli walks
 * the arguments once from left to right: flag_of answers for the switches, takes_value tells which
 * names want a value, and take_value checks that value and stores it, handing the longer cases to
 * the take_ helpers. Errors travel as strings, with an empty one meaning that all went well, and
 * the first error ends the walk. Only then does check_whole look at the options together, because
 * they may come in any order. Help and checks read the same parameter, preset and export format
 * tables, so a name added there reaches both.
 */
#include "options.h"

#include <algorithm>

#include "common/numfmt.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "model/parameters.h"
#include "stored/analysis_file.h"

namespace brelvik::cli {

namespace {

// The help's lines are at most this long.
constexpr size_t kHelpWidth = 96;

// One line per settable parameter with the values it takes.
std::string set_ranges_text() {
    std::string out;
    for (const std::string& name : core::settable_parameters()) {
        // Pads the name to 16 columns so that the ranges line up: "w_chat" has 6 letters and gets
        // 10 spaces. A name of 16 letters or more still gets one space, and the test also keeps 16
        // - name.size() from wrapping round, as both are unsigned.
        out += "  " + name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ') +
               core::settable_range_text(name) + "\n";
    }
    return out;
}

// Puts the separator before an item once something has been written, so there is none at either
// end and an empty list gives an empty string. The test is on the text so far, not on the
// position: an empty item at the front leaves no separator behind it.
std::string joined(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : sep) + item;
    return out;
}

// The presets' names, quoted where they hold a space; the default one marked when asked.
std::string preset_names(bool mark_default) {
    // The default value is a variant, and std::get throws when it holds another type, so the
    // "preset" parameter must keep a text default.
    const std::string fallback = std::get<std::string>(core::find_param("preset")->default_value);
    std::vector<std::string> names;
    for (const core::Preset& p : core::PRESETS()) {
        std::string name = p.name.find(' ') == std::string::npos ? p.name : "\"" + p.name + "\"";
        // Compared by the bare name, as the quotes are already on `name` at this point; a default
        // preset with a space in its name would otherwise never be marked.
        if (mark_default && p.name == fallback) name += " (default)";
        names.push_back(name);
    }
    return joined(names, ", ");
}

// The extensions alone, for the message that refuses an unknown --export path; export_help lists
// the same table with the descriptions.
std::vector<std::string> format_extensions() {
    std::vector<std::string> exts;
    for (const auto& f : interchange::edit_formats()) exts.emplace_back(f.ext);
    return exts;
}

// The --export paragraph: every format with what it is for, wrapped to the help's width.
std::string export_help() {
    std::vector<std::string> kinds;
    for (const auto& f : interchange::edit_formats())
        kinds.push_back(std::string(f.ext) + " (" + f.help + ")");
    // The list starts on a line of its own.
    const std::string words = "extension: " + joined(kinds, ", ") + "; repeatable";
    // 26 spaces, the column where the descriptions of the other options start. With kHelpWidth at
    // 96 this leaves 70 columns for the words of the list.
    const std::string indent(26, ' ');
    std::string out =
        "  --export PATH           also write the cut for a video editor, in the format of the\n" +
        indent;
    // `line` is the width of the current line with its indent, and `first` says that no word
    // stands on it yet. Both are set back together at each line break.
    size_t line = indent.size();
    size_t at = 0;
    bool first = true;
    while (at < words.size()) {
        // The last word has no space after it, so find gives npos and min turns that into the end
        // of the text. `at` then becomes size + 1, which ends the loop.
        const size_t space = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, space - at);
        // The 1 counts the space that would go before the word. With 90 columns used, a word of 5
        // still fits (90 + 1 + 5 = 96) and one of 6 starts a new line. The first word of a line is
        // exempt: a word longer than 70 would otherwise break again and leave an empty line above
        // it.
        if (!first && line + 1 + word.size() > kHelpWidth) {
            out += "\n" + indent;
            line = indent.size();
            first = true;
        }
        if (!first) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        first = false;
        at = space + 1;
    }
    // Ends with a newline because {export} stands directly before the "-q" line in usage_text;
    // without it the two would run together.
    return out +
           "\n  --export-relative       the exports name the recording and the music from their "
           "own\n"
           "                          folder (MLT, OpenTimelineIO and the EDL's comments; Final "
           "Cut\n"
           "                          and Premiere XML keep absolute addresses)\n";
}

}  // namespace

std::string usage_text() {
    // The names in braces are filled in below from the parameter tables. Other defaults, such as
    // 1600x220 or 15-60, are typed out here and must be changed by hand along with the options
    // they describe.
    std::string text = R"(Usage: brelvik-cli [OPTIONS] INPUT...

Turns a long recording into a short highlight video: analyses it, then builds the highlight.
Several INPUTs, or a folder (its video files, sorted by name), are done one after another, each
with its own output; then -o and --analysis-json name folders.

  -o, --output PATH       output file; default: INPUT without its extension + "_smart.mp4"
  --analyze-only          analyse and print the summary; build nothing
  --analysis-json PATH    also write the analysis as JSON (with or without a build)
  --from-analysis PATH    build from a saved analysis instead of analysing again
                          (uses the parameters stored in it; --music and --set change them)
  --preset NAME           {presets}
  --level N               Action level {levels}
  --mute                  mute the fast-forwarded parts (the Basic mute switch)
  --music PATH            music for the muted parts
  --chat FILE             the stream's chat log (Twitch JSON, YouTube live chat, or CSV of
                          seconds or h:mm:ss and the message): bursts of messages count towards
                          highlights (--set w_chat=N, chat_delay=S, chat_words=A,B); without it a
                          log of INPUT's name beside it (.live_chat.json, .chat.json, .json,
                          .jsonl, .csv) is used when it reads as one
  --set NAME=VALUE        set a parameter by its model name after preset and level;
                          repeatable (names and values below)
  --lang CODE             language of the messages (default: from the locale)
  --fast                  fast mode, the default: one decode for the analysis and one ffmpeg
                          run for the build, every kept part cut inside one filter graph
  --standard              the window's default engine: a pass per measurement and an encode
                          per kept part, joined; both engines make the same cut
  --no-copy               fast mode encodes every part; by default the groups of pictures that
                          play unchanged at 1x are copied from INPUT (H.264 or HEVC, key frames
                          at most 10 s apart, MP4 or MOV output)
  --encoder NAME          the video encoder, libx264 (the default) or a graphics card's;
                          one that cannot be opened gives way to libx264. NAME is one of
                          {encoders}
  --timeline-png PATH     also write the timeline picture as PNG (with an analysis, a full
                          run or --from-analysis)
  --timeline-size WxH     size of that picture in pixels (default 1600x220)
  --list-tracks           list the audio tracks of INPUT (number, channels, language, title)
                          and do nothing else
  --loudness-track N|auto the audio track whose loudness is scored (default auto)
  --speech-track N|auto   the audio track that decides what is speech (default auto)
  --speech-detector {detectors}
                          how speech is found: the voice model (default when it is installed)
                          or the simpler speech-band test
  --keep-tracks           write every audio track of INPUT into the output, not only the first
  --shorts N              also write the N best moments as vertical clips beside the output
                          ("<name>_short_01_1-23-45.mp4"), each at 1x with its sound, around the
                          highest-scoring windows, widened to whole sentences
  --shorts-size WxH       their size (default 1080x1920)
  --shorts-length A-B     their shortest and longest length in seconds (default 15-60)
  --shorts-layout KIND    crop (the middle of the picture, the default), blur (the whole
                          picture over a blurred copy of itself) or stack (--shorts-region over
                          the middle of the picture)
  --shorts-region X,Y,W,H the region stacked on top (a face camera), as fractions of the
                          picture's width and height (default 0,0,0.25,0.25)
  --chapters              the output carries chapters: one where each run of highlights, speech
                          or kept parts begins, at most one every 10 s, titled by its time in
                          INPUT ("1:23:45")
  --chapters-txt          also write them beside the output as "<name>_chapters.txt", in the
                          "00:00 Title" lines a video site reads from a description
  --recursive             with a folder INPUT, also the video files of its subfolders
  --no-cache              measure the recording again even when its series are remembered
  --keep START-END        play this part at 1x with its sound, whatever the plan says;
                          times as seconds, m:ss or h:mm:ss, with fractions (1:05.5-1:20);
                          repeatable
  --cut START-END         leave this part out; repeatable. Where --keep and --cut ranges
                          overlap, the later one on the command line wins; the auto-fit
                          fits the rest of the recording around them
{export}  -q, --quiet             no progress display
  -h, --help              show this help
  --version               show the version

Exit status: 0 on success, 1 when the job fails, 2 for a usage error, 130 when interrupted.

Parameters for --set:
)";
    // A reference into the parameter table, not a copy. The level's default is read as a double
    // further down, so the parameter has to stay a numeric one.
    const auto& level = *core::find_param("basic_action_level");
    text = text::replace_all(text, "{presets}", preset_names(true));
    text = text::replace_all(text, "{levels}",
                             fmt::shortest(level.range.from) + "-" + fmt::shortest(level.range.to) +
                                 " (default " +
                                 fmt::shortest(std::get<double>(level.default_value)) + ")");
    // The same codes that take_value accepts, so a detector or encoder added to its parameter
    // shows up in the help and passes the check without a change here.
    text = text::replace_all(text, "{detectors}",
                             joined(core::find_param("speech_detector")->codes, "|"));
    text = text::replace_all(text, "{encoders}", joined(core::find_param("encoder")->codes, "|"));
    text = text::replace_all(text, "{export}", export_help());
    // The ranges come last because the text above ends with the heading they belong under.
    return text + set_ranges_text();
}

namespace {

// --set NAME=VALUE: a parameter the front ends may set, with a value in its range.
std::string take_set(const std::string& v, CliOptions& o, bool& hint) {
    // Only the first '=' divides, so a value may hold more of them. A '=' at the very start is
    // refused, since it leaves no name. The name is trimmed, while the value is passed on as
    // typed.
    const size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0) return "--set needs NAME=VALUE (\"" + v + "\")";
    const std::string name = text::trim(v.substr(0, eq));
    const std::string val = v.substr(eq + 1);
    // A throwaway model with default values: the setting is tried on it now, so that a bad one is
    // a usage error before any work. The real model gets it later, in form_parameters, after the
    // preset and the level.
    core::ParameterModel probe;
    std::string why;
    if (!core::set_parameter_from_text(probe, name, val, why)) return why;
    if (std::string bad = core::settable_range_problem(name, val); !bad.empty()) {
        hint = false;
        return bad;
    }
    // Kept as a list in the order given, which is the order form_parameters applies them in.
    o.sets.emplace_back(name, val);
    return {};
}

// --timeline-size WIDTHxHEIGHT.
std::string take_timeline_size(const std::string& v, CliOptions& o) {
    // The search runs on a lower-case copy, so "1600X220" is read like "1600x220". Without an x
    // the width would be the whole text, and the missing height is what gets the value refused.
    const size_t x = text::to_lower(v).find('x');
    const auto w = text::parse_int(text::trim(v.substr(0, x)));
    const auto h =
        x == std::string::npos ? std::nullopt : text::parse_int(text::trim(v.substr(x + 1)));
    // The tests for a missing number come first, as the comparisons after them read the values.
    // The limits themselves are allowed: 200x80 and 10000x4000 both pass.
    if (!w || !h || *w < 200 || *h < 80 || *w > 10000 || *h > 4000) {
        return "the timeline size must be WIDTHxHEIGHT from 200x80 to 10000x4000 (\"" + v + "\")";
    }
    o.timeline_width = static_cast<int>(*w);
    o.timeline_height = static_cast<int>(*h);
    return {};
}

// --keep / --cut START-END: a range in the order given, its times as a person writes them.
std::string take_mark(const std::string& arg, const std::string& v, CliOptions& o) {
    // The first dash divides the two times: "1:05.5-1:20" gives "1:05.5" and "1:20", that is 65.5
    // and 80 seconds. Whether the range lies inside the recording is checked later by take_marks,
    // once the length is known.
    const size_t dash = v.find('-');
    const auto start =
        dash == std::string::npos ? std::nullopt : text::parse_clock(text::trim(v.substr(0, dash)));
    const auto end = dash == std::string::npos ? std::nullopt
                                               : text::parse_clock(text::trim(v.substr(dash + 1)));
    if (!start || !end) {
        return arg + " takes START-END, each as seconds, m:ss or h:mm:ss (\"" + v + "\")";
    }
    // Written as "not greater" so that a range of no length, such as 10-10, is refused as well.
    if (!(*end > *start)) return arg + ": the range ends before it starts (\"" + v + "\")";
    // Both kinds go into one list, because where ranges overlap the later one on the command line
    // wins; two lists would lose that order.
    o.marks.push_back({*start, *end, arg == "--keep" ? MarkKind::Keep : MarkKind::Cut});
    return {};
}

// --lang: one of the six languages, by code or a locale name that begins with one.
std::string take_lang(const std::string& v, CliOptions& o) {
    // The language is state shared by the whole program, so it is saved here and put back below;
    // parsing only stores the choice in o.lang.
    const std::string before = i18n::current_lang();
    // Starting from English makes a code that is not known end as "en", even if set_lang leaves
    // the language alone for it. The test below then tells the two cases apart: "en_GB" begins
    // with "en" and is accepted, while "xx" also ends as "en" but is refused.
    i18n::set_lang("en");
    i18n::set_lang(v);
    const std::string chosen = i18n::current_lang();
    i18n::set_lang(before);
    if (chosen == "en" && text::to_lower(v).rfind("en", 0) != 0) {
        return "unknown language \"" + v + "\" (" + joined(i18n::LANGS(), ", ") + ")";
    }
    o.lang = chosen;
    return {};
}

// Checks one valued option and stores it; "" when it is usable, else what is wrong. A range
// problem of --set sets `hint` to false (the line names the range itself).
std::string take_value(const std::string& arg, const std::string& v, CliOptions& o, bool& hint) {
    // An option given twice keeps its last value, except --set, --export, --keep and --cut, which
    // add to a list.
    if (arg == "-o" || arg == "--output") {
        o.output = v;
        return text::trim(v).empty() ? "the output path is empty" : "";
    }
    if (arg == "--analysis-json") {
        o.analysis_json = v;
    } else if (arg == "--from-analysis") {
        o.from_analysis = v;
    } else if (arg == "--music") {
        o.music = v;
    } else if (arg == "--chat") {
        o.chat = v;
    } else if (arg == "--shorts") {
        const auto n = text::parse_int(v);
        // Zero is refused, which leaves 0 free to mean that no clips were asked for;
        // single_input_options tests for a number above it.
        if (!n || *n < 1 || *n > 20) return "--shorts takes a number from 1 to 20 (\"" + v + "\")";
        o.shorts = static_cast<int>(*n);
    } else if (arg == "--shorts-size") {
        const size_t x = v.find('x');
        const auto w = text::parse_int(v.substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : text::parse_int(v.substr(x + 1));
        // Both sides must be even: 1080x1920 passes and 1080x1919 does not.
        if (!w || !h || *w < 64 || *h < 64 || *w > 4096 || *h > 4096 || *w % 2 || *h % 2)
            return "--shorts-size takes WIDTHxHEIGHT, even, from 64 to 4096 (\"" + v + "\")";
        o.shorts_width = static_cast<int>(*w);
        o.shorts_height = static_cast<int>(*h);
    } else if (arg == "--shorts-length") {
        const size_t dash = v.find('-');
        const auto a = text::parse_double(v.substr(0, dash));
        const auto b =
            dash == std::string::npos ? std::nullopt : text::parse_double(v.substr(dash + 1));
        // Three tests are enough: with the shortest at least 5, the longest at most 180 and the
        // two in order, both lie between 5 and 180. Equal lengths such as 30-30 are allowed.
        if (!a || !b || *a < 5.0 || *b > 180.0 || *a > *b)
            return "--shorts-length takes SHORTEST-LONGEST in seconds, from 5 to 180 (\"" + v +
                   "\")";
        o.shorts_shortest = *a;
        o.shorts_longest = *b;
    } else if (arg == "--shorts-layout") {
        if (v != "crop" && v != "blur" && v != "stack")
            return "--shorts-layout is crop, blur or stack (\"" + v + "\")";
        o.shorts_layout = v;
    } else if (arg == "--shorts-region") {
        o.shorts_region = v;
    } else if (arg == "--preset") {
        const auto& presets = core::PRESETS();
        // The name must match exactly, letter case included, unlike the detector and encoder
        // codes, which are trimmed and lower-cased first.
        if (std::none_of(presets.begin(), presets.end(),
                         [&](const auto& p) { return p.name == v; })) {
            return "unknown preset \"" + v + "\" (" + preset_names(false) + ")";
        }
        o.preset = v;
    } else if (arg == "--level") {
        const core::SpinRange& levels = core::find_param("basic_action_level")->range;
        const auto n = text::parse_int(text::trim(v));
        // The limits come from the parameter's own range, as in the help, so the two cannot
        // disagree.
        if (!n || *n < levels.from || *n > levels.to)
            return "the level must be a whole number from " + fmt::shortest(levels.from) + " to " +
                   fmt::shortest(levels.to) + " (\"" + v + "\")";
        o.level = static_cast<int>(*n);
    } else if (arg == "--set") {
        return take_set(v, o, hint);
    } else if (arg == "--speech-detector") {
        const std::string v_lower = text::to_lower(text::trim(v));
        const std::vector<std::string>& codes = core::find_param("speech_detector")->codes;
        if (std::find(codes.begin(), codes.end(), v_lower) == codes.end())
            return "--speech-detector takes " + joined(codes, " or ") + " (\"" + v + "\")";
        o.speech_detector = v_lower;
    } else if (arg == "--encoder") {
        const std::string name = text::to_lower(text::trim(v));
        const std::vector<std::string>& codes = core::find_param("encoder")->codes;
        if (std::find(codes.begin(), codes.end(), name) == codes.end())
            return "--encoder takes " + joined(codes, ", ") + " (\"" + v + "\")";
        o.encoder = name;
    } else if (arg == "--loudness-track" || arg == "--speech-track") {
        const std::optional<int> track = core::track_number(v);
        // A track number of 0 stands for auto. The value is stored again from the parsed number,
        // so the model gets either "auto" or plain digits.
        if (!track) return arg + " takes auto or a track number from 1 (\"" + v + "\")";
        (arg == "--loudness-track" ? o.loudness_track : o.speech_track) =
            *track == 0 ? "auto" : std::to_string(*track);
    } else if (arg == "--timeline-png") {
        o.timeline_png = v;
        if (text::trim(v).empty()) return "the timeline picture path is empty";
    } else if (arg == "--export") {
        // The path's format is looked up now, so that an unknown one is refused before the
        // recording is analysed.
        if (!interchange::edit_format_for(v)) {
            return "unknown export format \"" + v + "\" (" + joined(format_extensions(), ", ") +
                   ")";
        }
        o.exports.push_back(v);
    } else if (arg == "--timeline-size") {
        return take_timeline_size(v, o);
    } else if (arg == "--keep" || arg == "--cut") {
        return take_mark(arg, v, o);
    } else if (arg == "--lang") {
        return take_lang(v, o);
    }
    return {};
}

// The switches that take no value.
bool* flag_of(const std::string& arg, CliOptions& o) {
    // Returns a pointer into `o`, for parse_cli to set at once; null means that the name is no
    // switch. A switch can only be turned on, so giving it twice changes nothing.
    if (arg == "-h" || arg == "--help") return &o.help;
    if (arg == "--version") return &o.version;
    if (arg == "-q" || arg == "--quiet") return &o.quiet;
    if (arg == "--analyze-only") return &o.analyze_only;
    if (arg == "--mute") return &o.mute;
    if (arg == "--fast") return &o.fast;
    if (arg == "--standard") return &o.standard;
    if (arg == "--no-copy") return &o.no_copy;
    if (arg == "--no-cache") return &o.no_cache;
    if (arg == "--recursive") return &o.recursive;
    if (arg == "--list-tracks") return &o.list_tracks;
    if (arg == "--keep-tracks") return &o.keep_tracks;
    if (arg == "--export-relative") return &o.export_relative;
    if (arg == "--chapters") return &o.chapters;
    if (arg == "--chapters-txt") return &o.chapters_txt;
    return nullptr;
}

// Must name the same options as the branches of take_value. One that is only here would have its
// value accepted and dropped without a word; one that is only there would be refused as unknown.
bool takes_value(const std::string& arg) {
    for (const char* name : {"-o",
                             "--output",
                             "--analysis-json",
                             "--from-analysis",
                             "--music",
                             "--chat",
                             "--preset",
                             "--level",
                             "--set",
                             "--lang",
                             "--timeline-png",
                             "--export",
                             "--timeline-size",
                             "--loudness-track",
                             "--speech-track",
                             "--speech-detector",
                             "--encoder",
                             "--keep",
                             "--cut",
                             "--shorts",
                             "--shorts-size",
                             "--shorts-length",
                             "--shorts-layout",
                             "--shorts-region"}) {
        if (arg == name) return true;
    }
    return false;
}

}  // namespace

// The first option in use that makes sense for one recording only, or "" when there is none.
// check_whole asks when several INPUTs are given, and run_batch asks again, which also covers a
// single folder that stands for many files.
std::string single_input_options(const CliOptions& o) {
    if (!o.from_analysis.empty()) return "--from-analysis takes a single INPUT";
    if (!o.timeline_png.empty()) return "--timeline-png takes a single INPUT";
    if (!o.exports.empty()) return "--export takes a single INPUT";
    if (o.chat) return "--chat takes a single INPUT";
    if (o.shorts > 0) return "--shorts takes a single INPUT";
    if (o.list_tracks) return "--list-tracks takes a single INPUT";
    if (!o.marks.empty()) return "--keep and --cut take a single INPUT";
    return {};
}

namespace {

// The input and the combinations that leave nothing sensible to do.
std::string check_whole(const std::vector<std::string>& positional, CliOptions& o) {
    if (positional.empty()) return "no INPUT given";
    o.input = positional[0];
    o.inputs = positional;
    if (positional.size() > 1) {
        if (const std::string single = single_input_options(o); !single.empty()) return single;
    }
    // --set and --music are left out of this test on purpose: form_parameters applies them over
    // the stored parameters, whereas the preset, level and mute switch are skipped there for a
    // saved analysis.
    if (!o.from_analysis.empty() && (o.preset || o.level || o.mute)) {
        return "--from-analysis uses the parameters stored in the file; it cannot be combined "
               "with --preset, --level or --mute";
    }
    // Fast mode is the default and form_parameters looks only at `standard`, so --fast matters
    // here just for catching the contradiction.
    if (o.fast && o.standard) return "--fast and --standard choose different engines";
    if (!o.from_analysis.empty() && o.analyze_only) {
        return "--from-analysis and --analyze-only together leave nothing to do";
    }
    return {};
}

}  // namespace

// Expects the arguments without the program's name, since the first element is treated like the
// others. On an error the options may be partly filled.
ParseResult parse_cli(const std::vector<std::string>& args) {
    ParseResult r;
    CliOptions& o = r.options;
    std::vector<std::string> positional;
    bool only_positional = false;
    for (size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        std::string arg = args[i];
        // The test for an empty argument has to come before arg[0] is looked at. A lone "-" counts
        // as an INPUT, and after "--" so does everything else, which lets a file name begin with a
        // dash.
        if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        std::optional<std::string> inline_value;
        // Only long options take a value after '='; "-o=x.mp4" stays whole and is refused as
        // unknown. The split is at the first '=', so "--set=w_chat=2" becomes "--set" with the
        // value "w_chat=2".
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            // Taken before `arg` is shortened, as the next step cuts the value off.
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (bool* flag = flag_of(arg, o)) {
            if (inline_value) r.error = "option " + arg + " takes no value";
            *flag = true;
        } else if (!takes_value(arg)) {
            r.error = "unknown option " + arg;
        } else if (!inline_value && i + 1 >= args.size()) {
            r.error = "option " + arg + " needs a value";
        } else {
            // The next argument is taken as the value even when it begins with a dash, so "-o
            // -x.mp4" names the output "-x.mp4". Moving `i` on here keeps the loop from reading
            // that argument again as an option or INPUT.
            r.error = take_value(arg, inline_value ? *inline_value : args[++i], o, r.hint);
        }
    }
    // Help and version need no INPUT, so they leave before check_whole would ask for one. The loop
    // has still read the whole line by then, so a mistake after --help is reported.
    if (!r.error.empty() || o.help || o.version) return r;
    r.error = check_whole(positional, o);
    return r;
}

}  // namespace brelvik::cli
