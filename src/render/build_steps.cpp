/*
 * Runs a build's external tools and handles the files around them: the scratch folder, the list of
 * clips to join, the chapter texts and the check of the finished output. A stop, a failing tool or
 * an unwritable chapter list comes back as a BuildResult, while trouble with scratch files throws
 * std::runtime_error, so a caller has to deal with both.
 */
#include "build_steps.h"

#include <QDir>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/numfmt.h"
#include "common/paths.h"
#include "media/tools.h"
#include "one_graph.h"
#include "segment_render.h"

namespace brelvik::render {

void ProgressLines::operator()(std::string_view chunk) {
    m_pending.append(chunk);
    // A chunk may end in the middle of a line: of "ab\ncd" only "ab" is read now, and "cd" waits
    // in m_pending for its line end. Lines that give a negative time are passed over.
    for (size_t nl; (nl = m_pending.find('\n')) != std::string::npos;) {
        const double t = progress_seconds(m_pending.substr(0, nl));
        m_pending.erase(0, nl + 1);
        if (t >= 0.0) m_at(t);
    }
}

BuildResult run_step(const std::vector<std::string>& args, const JobReporter& reporter,
                     const media::ChunkSink& output) {
    std::string errors;
    const int code = media::run_stoppable(
        args, media::StderrMode::Separate, output,
        [&](std::string_view chunk) { errors.append(chunk); },
        [&] { return reporter.should_stop(); });
    // Tested before the exit code, so that a stop is not reported as a failure with the tool's
    // last words.
    if (code == media::STOPPED) return BuildResult::stopped();
    if (code != 0) return BuildResult::said(output_tail(media::decode_tool_text(errors)));
    return BuildResult::built();
}

Scratch::Scratch()
    : dir(QString::fromStdString(media::scratch_template(QDir::tempPath().toStdString()))) {
    if (!dir.isValid()) {
        throw std::runtime_error("Cannot create a temporary folder in " +
                                 QDir::tempPath().toStdString() + ": " +
                                 dir.errorString().toStdString());
    }
    // Registered only after the check above, when the folder is known to exist.
    registration = std::make_unique<media::ScratchRegistration>(path());
}

void write_scratch_text(const std::string& path, const std::string& text) {
    if (const Failure why = media::write_whole_file(path, text))
        throw std::runtime_error("Cannot write " + path + ": " + why.field("reason"));
}

void write_file_list(const std::string& path, const std::vector<std::string>& files,
                     const std::vector<double>& lengths) {
    std::vector<std::string> names;
    // Only the bare file names go into the list, so the clips must lie in the same folder as the
    // list.
    for (const std::string& f : files) names.push_back(paths::utf8(paths::fs_path(f).filename()));
    write_scratch_text(path, concat_list_text(names, lengths));
}

Failure finished_problem(const std::string& path, double planned) {
    const std::optional<double> length = media::ffprobe_duration(path);
    if (!length || *length <= 0.0 || !media::probe_stream_kinds(path).video)
        return {"err_build_unreadable", {{"path", path}}};
    // Only too short a file is refused. The slack is 2 percent but at least half a second: 100
    // planned seconds may lose 2, and 10 may lose 0.5.
    if (*length < planned - std::max(0.5, 0.02 * planned)) {
        return {"err_build_short",
                {{"length", fmt::fixed(*length, 2)},
                 {"planned", fmt::fixed(planned, 2)},
                 {"path", path}}};
    }
    return {};
}

BuildResult unwritable(const std::string& path, const std::string& reason) {
    return BuildResult::failed(cannot_write(path, reason));
}

std::string write_chapter_metadata(const RenderParams& p, const BuildFacts& f,
                                   const std::vector<Chapter>& chapters) {
    if (!p.chapters) return {};
    const std::string path = (std::filesystem::path(f.temp_dir) / "chapters.txt").string();
    write_scratch_text(path, ffmetadata_text(chapters));
    return path;
}

BuildResult write_chapter_list(const RenderParams& p, const std::string& out,
                               const std::vector<Chapter>& chapters) {
    // A list that was not asked for counts as built, so a caller can go by ok() alone.
    if (!p.chapter_list) return BuildResult::built();
    if (Failure why = media::write_whole_file(chapter_list_path(out), chapter_list_text(chapters)))
        return BuildResult::failed(std::move(why));
    return BuildResult::built();
}

}  // namespace brelvik::render
