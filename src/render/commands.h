// The commands and texts a build's joins are made of, and the path it writes.
#pragma once

#include <string>
#include <vector>

#include "build_settings.h"
#include "media/tools.h"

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

}  // namespace brelvik::render
