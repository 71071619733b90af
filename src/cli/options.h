// The command line of brelvik-cli, read into plain options.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"

namespace brelvik::cli {

struct CliOptions {
    std::string input;                // the first INPUT
    std::vector<std::string> inputs;  // every INPUT as given (files or folders)
    bool recursive = false;           // folders: also their subfolders
    std::string progress_label;       // put before the progress figures ("file 2/7  ")
    std::string output;               // empty: the input without its extension + "_smart.mp4"
    bool analyze_only = false;
    std::string analysis_json;
    std::string from_analysis;
    std::optional<std::string> preset;
    std::optional<int> level;
    bool mute = false;
    std::optional<std::string> music;
    std::optional<std::string> chat;  // the chat log
    // Vertical clips of the best moments: how many, their size, lengths and layout.
    int shorts = 0;
    int shorts_width = 1080, shorts_height = 1920;
    double shorts_shortest = 15.0, shorts_longest = 60.0;
    std::string shorts_layout = "crop";
    std::optional<std::string> shorts_region;               // "x,y,w,h" as fractions of the picture
    std::vector<std::pair<std::string, std::string>> sets;  // in the order given
    std::optional<std::string> lang;
    bool quiet = false;
    bool fast = false;         // --fast: the default engine, said explicitly
    bool no_copy = false;      // --no-copy: fast mode encodes every part
    bool standard = false;     // --standard: the window's default engine, a pass per measurement
    bool no_cache = false;     // measure again even when the cache holds the series
    bool list_tracks = false;  // only list the input's audio tracks
    // The audio tracks to measure ("auto" or a number from 1) and whether to keep them all; unset
    // options leave the parameters as they are.
    std::optional<std::string> loudness_track;
    std::optional<std::string> speech_track;
    bool keep_tracks = false;
    bool export_relative = false;  // the exports name their media from their own folder
    bool chapters = false;         // the output carries chapters
    bool chapters_txt = false;     // and their lines for a description lie beside it
    std::optional<std::string> speech_detector;  // "voice" or "band"; unset keeps the parameter
    std::optional<std::string> encoder;          // ffmpeg's name; unset keeps the parameter
    std::string timeline_png;                    // where to write the timeline picture; empty: none
    std::vector<std::string> exports;  // editor timelines to write, each in its extension's format
    Marks marks;                       // --keep and --cut, in the order given
    int timeline_width = 1600;
    int timeline_height = 220;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    CliOptions options;
    std::string error;  // one line saying what is wrong; empty when the command line is usable
    bool hint = true;   // whether "Try --help" follows the error
};

// Reads the arguments (without the program name). Names, values, levels, presets and
// parameter values are checked here, so that a run never starts with a bad option.
ParseResult parse_cli(const std::vector<std::string>& args);

// Why the options cannot serve several inputs ("" when they can): a saved analysis, the timeline
// picture and the editor exports belong to one recording.
std::string single_input_options(const CliOptions& o);

// The text of --help.
std::string usage_text();

}  // namespace brelvik::cli
