#include "options.h"

#include <algorithm>

#include "core/analysis_file.h"
#include "core/parameters.h"
#include "common/text.h"
#include "i18n/catalogue.h"

namespace brelvik::cli {

namespace {

// One line per settable parameter with the values it takes.
std::string set_ranges_text() {
    std::string out;
    for (const std::string& name : core::settable_parameters()) {
        out += "  " + name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ') +
               core::settable_range_text(name) + "\n";
    }
    return out;
}

}  // namespace

std::string usage_text() {
    return R"(Usage: brelvik-cli [OPTIONS] INPUT

Turns a long recording into a short highlight video: analyses it, then builds the highlight.

  -o, --output PATH       output file; default: INPUT without its extension + "_smart.mp4"
  --analyze-only          analyse and print the summary; build nothing
  --analysis-json PATH    also write the analysis as JSON (with or without a build)
  --from-analysis PATH    build from a saved analysis instead of analysing again
                          (uses the parameters stored in it; --music and --set change them)
  --preset NAME           CoD (default), GTA, "EA FC", "Pure Cut", Custom
  --level N               Action level 1-5 (default 3)
  --mute                  mute the fast-forwarded parts (the Basic mute switch)
  --music PATH            music for the muted parts
  --set NAME=VALUE        set a parameter by its model name after preset and level;
                          repeatable (names and values below)
  --lang CODE             language of the messages (default: from the locale)
  --fast                  fast mode: one decode for the analysis, one encode per output frame
  -q, --quiet             no progress display
  -h, --help              show this help
  --version               show the version

Exit status: 0 on success, 1 when the job fails, 2 for a usage error, 130 when interrupted.

Parameters for --set:
)" + set_ranges_text();
}

ParseResult parse_cli(const std::vector<std::string>& args) {
    ParseResult r;
    CliOptions& o = r.options;
    std::vector<std::string> positional;
    bool only_positional = false;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string& out) {
            if (inline_value) {
                out = *inline_value;
                return true;
            }
            if (i + 1 >= args.size()) {
                r.error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (inline_value) {
                r.error = "option " + arg + " takes no value";
                return false;
            }
            out = true;
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            if (!flag(o.help)) return r;
        } else if (arg == "--version") {
            if (!flag(o.version)) return r;
        } else if (arg == "-q" || arg == "--quiet") {
            if (!flag(o.quiet)) return r;
        } else if (arg == "--analyze-only") {
            if (!flag(o.analyze_only)) return r;
        } else if (arg == "--mute") {
            if (!flag(o.mute)) return r;
        } else if (arg == "--fast") {
            if (!flag(o.fast)) return r;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(o.output)) return r;
            if (text::trim(o.output).empty()) {
                r.error = "the output path is empty";
                return r;
            }
        } else if (arg == "--analysis-json") {
            if (!value(o.analysis_json)) return r;
        } else if (arg == "--from-analysis") {
            if (!value(o.from_analysis)) return r;
        } else if (arg == "--music") {
            if (!value(v)) return r;
            o.music = v;
        } else if (arg == "--preset") {
            if (!value(v)) return r;
            const auto& presets = core::PRESETS();
            if (std::none_of(presets.begin(), presets.end(), [&](const auto& p) { return p.name == v; })) {
                r.error = "unknown preset \"" + v + "\" (CoD, GTA, \"EA FC\", \"Pure Cut\", Custom)";
                return r;
            }
            o.preset = v;
        } else if (arg == "--level") {
            if (!value(v)) return r;
            const auto n = text::parse_int(text::trim(v));
            if (!n || *n < 1 || *n > 5) {
                r.error = "the level must be a whole number from 1 to 5 (\"" + v + "\")";
                return r;
            }
            o.level = static_cast<int>(*n);
        } else if (arg == "--set") {
            if (!value(v)) return r;
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                r.error = "--set needs NAME=VALUE (\"" + v + "\")";
                return r;
            }
            const std::string name = text::trim(v.substr(0, eq));
            const std::string val = v.substr(eq + 1);
            core::ParameterModel probe;
            std::string why;
            if (!core::set_parameter_from_text(probe, name, val, why)) {
                r.error = why;
                return r;
            }
            if (const std::string bad = core::settable_range_problem(name, val); !bad.empty()) {
                r.error = bad;
                r.hint = false;
                return r;
            }
            o.sets.emplace_back(name, val);
        } else if (arg == "--lang") {
            if (!value(v)) return r;
            const std::string before = i18n::current_lang();
            i18n::set_lang("en");
            i18n::set_lang(v);
            const std::string chosen = i18n::current_lang();
            i18n::set_lang(before);
            const std::string lower = text::to_lower(v);
            if (chosen == "en" && lower.rfind("en", 0) != 0) {
                r.error = "unknown language \"" + v + "\" (en, de, es, fr, it, pt)";
                return r;
            }
            o.lang = chosen;
        } else {
            r.error = "unknown option " + arg;
            return r;
        }
    }
    if (o.help || o.version) return r;
    if (positional.empty()) {
        r.error = "no INPUT given";
        return r;
    }
    if (positional.size() > 1) {
        r.error = "only one INPUT may be given (also \"" + positional[1] + "\")";
        return r;
    }
    o.input = positional[0];
    if (!o.from_analysis.empty() && (o.preset || o.level || o.mute)) {
        r.error = "--from-analysis uses the parameters stored in the file; it cannot be combined "
                  "with --preset, --level or --mute";
        return r;
    }
    if (!o.from_analysis.empty() && o.analyze_only) {
        r.error = "--from-analysis and --analyze-only together leave nothing to do";
        return r;
    }
    return r;
}

}  // namespace brelvik::cli
