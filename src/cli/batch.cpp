#include "batch.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "run.h"

namespace brelvik::cli {
namespace {

// The video files of a folder by extension (any letter case), sorted by path; outputs of an
// earlier run ("…_smart.mp4") are left out.
std::vector<std::string> videos_in(const std::filesystem::path& folder, bool recursive) {
    static const std::set<std::string> kinds = {".mp4", ".mkv", ".mov", ".webm",
                                                ".m4v", ".avi", ".flv", ".ts"};
    std::vector<std::string> found;
    auto take = [&](const std::filesystem::directory_entry& e) {
        std::error_code bad;  // a link that loops or leads nowhere is no video
        if (!e.is_regular_file(bad) || bad) return;
        const std::string stem = paths::utf8(e.path().stem());
        if (kinds.count(text::to_lower(paths::utf8(e.path().extension()))) &&
            !paths::is_output_stem(stem)) {
            found.push_back(paths::utf8(e.path()));
        }
    };
    std::error_code ec;
    namespace fs = std::filesystem;
    if (recursive) {
        // Folders that cannot be entered are passed by; links to folders are not followed.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) take(*it);
    } else {
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(paths::fs_path(text::trim(path)), ec);
}

namespace {

// A folder named for the outputs of several inputs: made when missing; "" or why it cannot be.
std::string prepare_folder(const std::string& path, const char* option) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path p = paths::fs_path(text::trim(path));
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec))
        return std::string(option) + " must name a folder when several inputs are given: " + path;
    std::filesystem::create_directories(p, ec);
    return ec ? std::string("cannot create the folder ") + path + ": " + ec.message()
              : std::string();
}

// The files the inputs name, folders expanded; "" or why they cannot be run.
std::string expand_inputs(const CliOptions& o, std::vector<std::string>& files) {
    for (const std::string& given : o.inputs) {
        if (!is_folder(given)) {
            files.push_back(paths::given_path(given));
            continue;
        }
        const std::vector<std::string> found =
            videos_in(paths::fs_path(text::trim(given)), o.recursive);
        if (found.empty()) return "no video files in the folder " + given;
        files.insert(files.end(), found.begin(), found.end());
    }
    return {};
}

// Every input's own options and files; "" or why they cannot be: two inputs must not write the
// same output, and nothing a run writes may be another input of it.
std::string plan_runs(const CliOptions& o, const std::vector<std::string>& files,
                      const std::string& out_dir, std::vector<CliOptions>& runs) {
    std::vector<std::pair<std::string, std::string>> taken;  // a file written, and by which input
    for (size_t i = 0; i < files.size(); ++i) {
        CliOptions one = o;
        one.input = files[i];
        one.inputs = {files[i]};
        const std::filesystem::path in = paths::fs_path(files[i]);
        const std::string stem = paths::utf8(in.stem());
        if (!out_dir.empty())
            one.output = paths::utf8(paths::fs_path(out_dir) / paths::default_output_name(stem));
        if (!o.analysis_json.empty())
            one.analysis_json =
                paths::utf8(paths::fs_path(text::trim(o.analysis_json)) / (stem + ".json"));
        one.progress_label =
            "file " + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "  ";
        const std::string output = one.analyze_only     ? std::string()
                                   : one.output.empty() ? paths::default_output_for(files[i])
                                                        : one.output;
        for (const std::string& target : {output, one.analysis_json}) {
            if (target.empty()) continue;
            // One file under two spellings is one file.
            for (const auto& [written, by] : taken) {
                if (written == target || paths::same_file(written, target))
                    return files[i] + " and " + by + " would both write " + target;
            }
            taken.emplace_back(target, files[i]);
            for (const std::string& other : files) {
                if (paths::same_file(target, other))
                    return files[i] + " would write " + target +
                           ", which is an input of this run; choose another output";
            }
        }
        runs.push_back(std::move(one));
    }
    return {};
}

}  // namespace

// Several inputs, one after another: each with its own output (and analysis file), a failing
// one reported by name while the others go on; the summary lists every input's result.
int run_batch(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar) {
    auto usage = [&](const std::string& why) {
        err << "brelvik-cli: " << why << std::endl;
        return 2;
    };
    if (const std::string single = single_input_options(o); !single.empty()) return usage(single);
    std::vector<std::string> files;
    if (const std::string why = expand_inputs(o, files); !why.empty()) return usage(why);
    const std::string out_dir = o.analyze_only ? std::string() : text::trim(o.output);
    std::vector<CliOptions> runs;
    if (const std::string why = plan_runs(o, files, out_dir, runs); !why.empty()) return usage(why);
    // The folders are made only once nothing is refused.
    for (const auto& [folder, option] :
         {std::pair{out_dir, "-o"}, std::pair{text::trim(o.analysis_json), "--analysis-json"}}) {
        if (const std::string why = prepare_folder(folder, option); !why.empty()) return usage(why);
    }
    std::vector<std::string> summary;
    int failed = 0;
    for (const CliOptions& one : runs) {
        // An interruption ends the input it meets (its tool is ended first) and starts no other.
        if (interrupted()) break;
        err << "brelvik-cli: " << one.progress_label << one.input << std::endl;
        std::ostringstream said;
        const int code = run_one(one, said, err, progress_bar);
        std::string result = text::trim(said.str());
        if (code != 0) {
            ++failed;
            result = "FAILED (exit " + std::to_string(code) + ")";
        }
        summary.push_back(one.input + "  →  " + result);
    }
    for (const std::string& line : summary) out << line << "\n";
    out << (files.size() - failed) << " of " << files.size() << " done" << std::endl;
    return failed > 0 ? 1 : 0;
}

}  // namespace brelvik::cli
