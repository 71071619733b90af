/*
 * Picks clips from an analysis that is already done and renders them one after another into a
 * folder, passing progress and log lines to the host and stopping at the first clip that does not
 * succeed.
 */
#include "shorts_job.h"

#include <algorithm>

#include "build_job.h"
#include "common/paths.h"
#include "i18n/catalogue.h"
#include "media/scratch.h"
#include "model/plan_view.h"

namespace brelvik::core {

std::vector<std::string> write_shorts(JobHost& host, const std::string& input,
                                      const AnalysisResult& r, const scoring::ShortsRequest& want,
                                      const render::ShortPicture& picture,
                                      const std::string& folder, Failure& failure) {
    // With no clips picked the loop is skipped: the list comes back empty, `failure` is untouched,
    // and folders made here go again.
    std::vector<std::string> written;
    // A folder that does not exist yet is made, as for the build's output, and kept once a clip
    // is in it.
    media::CreatedFolders folders(folder);
    const std::vector<scoring::ShortClip> clips = scoring::pick_shorts(r.windows, r.duration, want);
    // Read once, so all clips share the same settings even if the model changes during the run.
    const render::RenderParams p =
        host.read([](ParameterModel& m) { return read_render_params(m); });
    const render::ShortSource source = render::probe_short_source(input);
    for (size_t i = 0; i < clips.size(); ++i) {
        const std::string path = paths::utf8(paths::fs_path(folder) /
                                             paths::fs_path(render::short_file_name(
                                                 input, static_cast<int>(i + 1), clips[i].start)));
        // Each clip's progress as its share of the whole.
        JobReporter reporter = host.reporter();
        if (reporter.progress) {
            // The old callback is captured by value before being replaced, so the wrapper does not
            // call itself. With four clips, the second one half done reports (1 + 0.5) / 4 =
            // 0.375.
            reporter.progress = [whole = reporter.progress, i, n = clips.size()](double f) {
                whole((static_cast<double>(i) + std::clamp(f, 0.0, 1.0)) / static_cast<double>(n));
            };
        }
        const render::BuildResult made =
            render::write_short(source, clips[i], picture, p, path, reporter);
        // A stop also lands here, and the unfinished clip's path is not in the returned list.
        if (!made.ok()) {
            failure = made.failure;
            return written;
        }
        host.log(i18n::tr("log_short", {{"n", static_cast<long long>(i + 1)},
                                        {"from", clock_text(clips[i].start)},
                                        {"to", clock_text(clips[i].end)},
                                        {"path", path}}));
        host.progress(static_cast<double>(i + 1) / static_cast<double>(clips.size()));
        written.push_back(path);
        // Repeating this for later clips does nothing, as the first call empties the list of made
        // folders.
        folders.keep();
    }
    return written;
}

}  // namespace brelvik::core
