// What the build's engines share: a step that runs a tool the user can stop, the encoder's
// reported position, the scratch folder's files, and the check of the finished file.
#pragma once

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_result.h"
#include "chapters.h"
#include "commands.h"
#include "media/process.h"
#include "media/scratch.h"

namespace brelvik::render {

// Reads an encoder's "-progress" lines as they come and hands on its position in seconds.
class ProgressLines {
  public:
    explicit ProgressLines(std::function<void(double)> at) : m_at(std::move(at)) {}
    void operator()(std::string_view chunk);

  private:
    std::function<void(double)> m_at;
    std::string m_pending;
};

// Runs one tool of a build; a stop ends it at once. Its standard output goes to `output` as it
// comes, its errors are kept: stopped, failed with the tail of what it said, or built.
BuildResult run_step(const std::vector<std::string>& args, const JobReporter& reporter,
                     const media::ChunkSink& output = {});

// The build's scratch folder "smart_…", removed with everything in it when the build ends.
struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<media::ScratchRegistration> registration;
    Scratch();
    std::string path() const { return dir.path().toStdString(); }
};

// Writes a text file into the scratch folder; throws std::runtime_error when it cannot.
void write_scratch_text(const std::string& path, const std::string& text);

// Writes a list of files in the scratch folder for the concat demuxer (see concat_list_text),
// naming them relative to the list, so that any temporary folder's path (a line break in it,
// say) reaches the tool unharmed.
void write_file_list(const std::string& path, const std::vector<std::string>& files,
                     const std::vector<double>& lengths = {});

// Whether the finished file is whole: a tool can report success after a full disk cut its last
// pass short, leaving a file no player reads. None when it reads back as long as planned.
Failure finished_problem(const std::string& path, double planned);

// Where the parameters ask for chapters: their metadata file written into the build's scratch
// folder, and its path; else empty.
std::string write_chapter_metadata(const RenderParams& p, const BuildFacts& f,
                                   const std::vector<Chapter>& chapters);

// The chapters' lines for a video site beside the output `out`, where the parameters ask for
// them: built, or the failure to write them.
BuildResult write_chapter_list(const RenderParams& p, const std::string& out,
                               const std::vector<Chapter>& chapters);

// The output cannot be written at `path` (its partial file or its renaming failed).
BuildResult unwritable(const std::string& path, const std::string& reason);

}  // namespace brelvik::render
