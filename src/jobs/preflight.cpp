/*
 * Finds out before a long job whether it could start: that the output does not collide with a file
 * being read, that the needed streams and chosen tracks exist, and that the temporary folder and
 * the output's place accept files. Each check stops at the first obstacle and returns it as a
 * Refusal, or nothing when it passes. Where writing matters, the checks really create something
 * and clean it up again.
 */
#include "preflight.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "render/export.h"

namespace brelvik::core {

namespace {

Refusal refusal(std::string key, std::string reason = {}) {
    return Refusal{std::move(key), {{"reason", std::move(reason)}}};
}

}  // namespace

std::optional<Refusal> check_output_target(const std::string& input, const std::string& output,
                                           const std::string& music) {
    if (paths::same_file(input, output)) return refusal("err_output_is_input");
    if (paths::same_file(music, output)) return refusal("err_music_is_output");
    return std::nullopt;
}

std::optional<Refusal> check_media(const std::string& input, const std::string& music) {
    if (!media::probe_stream_kinds(input).video) return refusal("err_no_video");
    if (!music.empty() && media::path_exists(music) && !media::probe_stream_kinds(music).audio) {
        return refusal("err_music_no_audio");
    }
    return std::nullopt;
}

Refusal missing_track(const std::string& input, int track, int count) {
    return Refusal{
        "err_no_such_track",
        {{"path", input}, {"track", std::to_string(track)}, {"count", std::to_string(count)}}};
}

std::optional<Refusal> check_tracks(const ParameterModel& m, const std::string& input) {
    // Checking the larger choice covers both, since tracks count from 1. With tracks 1 and 3
    // chosen and two present, 3 is refused. A choice that gives no number counts as 0, and if
    // neither gives one the input is not probed.
    const int wanted = std::max(track_number(m.text("loudness_track")).value_or(0),
                                track_number(m.text("speech_track")).value_or(0));
    if (wanted <= 0) return std::nullopt;
    const int count = static_cast<int>(media::probe_audio_tracks(input).size());
    if (wanted > count) return missing_track(input, wanted, count);
    return std::nullopt;
}

std::optional<Refusal> check_scratch_folder() {
    const QString folder = QDir::tempPath();
    if (!QFileInfo(folder).isDir())
        return refusal("err_scratch_unusable", folder.toStdString() + ": not a folder");
    // A folder is really created, which shows more than its permissions would; QTemporaryDir
    // removes it when the function returns.
    const QTemporaryDir trial(folder + "/brelvik-trial-XXXXXX");
    if (!trial.isValid()) {
        return refusal("err_scratch_unusable",
                       folder.toStdString() + ": " + trial.errorString().toStdString());
    }
    return std::nullopt;
}

std::optional<Refusal> check_output_writable(const std::string& output) {
    // Declared before the trial file and so destroyed after it: the file is gone by the time the
    // folders made for it are removed.
    media::CreatedFolders folders(paths::utf8(paths::fs_path(output).parent_path()));
    media::PartialFile trial(output);
    if (trial.path().empty())
        return refusal("err_output_unwritable", output + ": " + trial.error());
    // The temporary name is kept short; the final one must be a name the folder takes too.
    const std::filesystem::path target = paths::fs_path(output);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing counts as existing
    // and is neither opened nor removed here.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        // The "x" makes opening fail if the name has appeared meanwhile, so no existing file is
        // emptied and the removal below only meets the file just made.
        std::FILE* named = paths::open_file(output, "wx");
        if (!named) return refusal("err_output_unwritable", output + ": " + std::strerror(errno));
        std::fclose(named);
        std::filesystem::remove(target, ec);
    }
    const media::CaptureResult r = media::run_capture(render::trial_write_command(trial.path()));
    if (r.exit_code != 0) {
        std::string reason = text::trim(render::output_tail(r.output));
        // Only the last line of the tool's output goes into the message; if there is none, the
        // path stands alone.
        const size_t nl = reason.rfind('\n');
        if (nl != std::string::npos) reason = text::trim(reason.substr(nl + 1));
        return refusal("err_output_unwritable", reason.empty() ? output : output + ": " + reason);
    }
    return std::nullopt;
}

std::optional<Refusal> check_build_paths(const std::string& input, const std::string& output,
                                         const std::string& music) {
    if (output.empty()) return std::nullopt;
    return check_output_target(input, output, music);
}

std::optional<Refusal> check_build_files(const std::string& input, const std::string& output,
                                         const std::string& music) {
    // The media are only read, so an unusable input is refused before anything is written.
    if (auto refused = check_media(input, music)) return refused;
    if (auto refused = check_scratch_folder()) return refused;
    if (output.empty()) return std::nullopt;
    return check_output_writable(output);
}

}  // namespace brelvik::core
