// Chapters of a highlight: one where each run of kept parts begins (the parts that play at 1x as
// highlights, speech or the user's keep marks), at most one every ten seconds, titled by the
// time in the recording where it starts. Written into the MP4 by ffmpeg's metadata file, and as
// the lines video sites read from a description.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"

namespace brelvik::render {

// What the output holds of a segment: nothing (cut), or `seconds` of it at `factor`.
struct PartLength {
    bool skipped = false;
    double factor = 1.0;
    double seconds = 0.0;
};

struct Chapter {
    double start = 0.0;  // seconds of the output
    double end = 0.0;
    std::string title;  // the recording's time at its start ("1:23:45", "3:07")
};

// The shortest chapter, which video sites also ask of a description's chapters.
inline constexpr double kShortestChapter = 10.0;

// The chapters of a build of `timeline` whose segments come out as `parts` (one for each). The
// first starts at 0; none is shorter than kShortestChapter (a short last one joins the one
// before), so an output under that length has one chapter.
std::vector<Chapter> chapters_of(const Timeline& timeline, const std::vector<PartLength>& parts);

// ffmpeg's metadata file with the chapters in milliseconds (";FFMETADATA1", "[CHAPTER]" blocks).
std::string ffmetadata_text(const std::vector<Chapter>& chapters);

// One "00:00 Title" line per chapter ("1:02:03 Title" from an hour of output on).
std::string chapter_list_text(const std::vector<Chapter>& chapters);

// A recording's time as a chapter's title: "m:ss", "h:mm:ss" from an hour on.
std::string clock_title(double seconds);

// Where the chapters' lines of the output `out` go: beside it, "<name>_chapters.txt".
std::string chapter_list_path(const std::string& out);

// The command that writes the output, with the chapters of the metadata file at `path` added as
// one more input (after the last) and mapped into the output (its last argument).
std::vector<std::string> with_chapters(std::vector<std::string> cmd, const std::string& path);

}  // namespace brelvik::render
