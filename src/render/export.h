// Output assembly: the output path, the list of clips, the joining encode, and the whole build.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/types.h"
#include "segment_render.h"

namespace brelvik::render {

// The path a build writes for what the user typed: quotes and blanks around it removed; a folder
// (a trailing "/" or "\", or an existing directory) gets "highlights_{stamp}{default_ext}" in it;
// a name without an extension gets default_ext. Creates the folders it names (errors ignored).
// `stamp` is the local time as "%Y%m%d_%H%M%S"; empty means now.
std::string normalize_output_path(const std::string& out_path,
                                  const std::string& default_ext = ".mp4",
                                  const std::string& stamp = "");

// The same path without creating anything.
std::string output_path_for(const std::string& out_path, const std::string& default_ext = ".mp4",
                            const std::string& stamp = "");

// The local date and time as "%Y%m%d_%H%M%S".
std::string local_stamp();

// The text of "concat.txt": one "file '<path>'" line per clip, backslashes turned into forward
// slashes, single quotes written as '\''. With `lengths`, each file's line is followed by a
// "duration" line with its length in seconds, which the joined stream's times then follow.
std::string concat_list_text(const std::vector<std::string>& clips,
                             const std::vector<double>& lengths = {});

// The facts of one build, settled before the first segment: one probe of the source, the
// frame rate, whether music is usable and heard, and the audio format every clip needs.
BuildFacts settle_facts(const Timeline& timeline, const RenderParams& p,
                        const std::string& temp_dir);

// The output options that name kept tracks ("-metadata:s:a:1", "title=Mic", …); none for fewer
// than two.
std::vector<std::string> kept_track_names(const std::vector<media::AudioTrack>& kept_tracks);

// The joining encode's command. With kept tracks (BuildFacts::kept_tracks) every audio stream of
// the clips is written, each with its track's title and language.
std::vector<std::string> join_command(const std::string& list_path, const RenderParams& p,
                                      const std::string& out_path,
                                      const std::vector<media::AudioTrack>& kept_tracks = {});

// A one-frame trial of the joining encode's formats (H.264, AAC) into `path`, to find before any
// long work whether the output can be written there with that name and extension.
std::vector<std::string> trial_write_command(const std::string& path);

// Fast mode's joining: the clips' pictures copied as they are, their sound (PCM) encoded once.
std::vector<std::string> join_copy_command(const std::string& list_path, const RenderParams& p,
                                           const std::string& out_path,
                                           const std::vector<media::AudioTrack>& kept_tracks = {});

// The join of a build that copies pictures: the picture's pieces (a list with lengths) copied,
// the sample entry `tag` carrying their parameter sets in the stream; the sound's parts (a list;
// none when empty) encoded once.
std::vector<std::string> copied_join_command(const std::string& picture_list,
                                             const std::string& sound_list, const std::string& tag,
                                             const RenderParams& p, const std::string& out_path,
                                             const std::vector<media::AudioTrack>& kept_tracks);

// Why a speed factor cannot be used ("" when it can): zero, negative, not finite.
std::string invalid_speed_message(const std::vector<Segment>& timeline, const RenderParams& p);

// How a build ended: built, stopped by the user, or failed, with what went wrong ("No clips
// generated (everything cut?)", the tail of a failing encode's output, ...).
struct BuildResult {
    enum class Ending { Built, Stopped, Failed };
    Ending ending = Ending::Failed;
    std::string why;  // empty unless it failed

    static BuildResult built() { return {Ending::Built, {}}; }
    static BuildResult stopped() { return {Ending::Stopped, {}}; }
    static BuildResult failed(std::string why) { return {Ending::Failed, std::move(why)}; }
    bool ok() const { return ending == Ending::Built; }
    bool was_stopped() const { return ending == Ending::Stopped; }
};

// Renders every segment into a scratch folder "smart_…" (removed on every way out), joins the
// clips into a temporary file beside the output, renames it over the output only when the join
// succeeded, and returns how it ended. On any other ending the output path is untouched and
// the folders the build made for it are removed again. Failures outside that record (no
// scratch folder, a tool that cannot start, an unwritable list) throw std::runtime_error.
BuildResult export_smart(const std::string& input_path, const Timeline& timeline,
                         const std::string& out_path, const RenderParams& params,
                         const JobReporter& reporter);

}  // namespace brelvik::render
