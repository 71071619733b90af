// Scratch folders (and unfinished files) that jobs own, registered so that a closing window can
// remove them even though the job that made them never gets to its own clean-up.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace brelvik::media {

// Registers the folder for its lifetime.
class ScratchRegistration {
  public:
    explicit ScratchRegistration(std::string dir);
    ~ScratchRegistration();
    ScratchRegistration(const ScratchRegistration&) = delete;
    ScratchRegistration& operator=(const ScratchRegistration&) = delete;

  private:
    std::string m_dir;
};

// A file written under a temporary name in the folder of its final path
// (".{name}.partial-{pid}-XXXXXX{ext}", the final extension kept so that a tool picks the same
// format, the name shortened so that it stays a legal name, the owner's process id recorded) and
// renamed over the final path only by commit(), with the permissions an ordinary new file gets
// (or those of the file it replaces). On every other way out it is removed; it is registered
// like a scratch folder, so an interrupted program removes it too, and one killed outright leaves
// it for remove_orphans to find. Only a regular file is replaced: with a device, a pipe or a
// folder at the final path, nothing is made and error() says why.
class PartialFile {
  public:
    explicit PartialFile(const std::string& final_path);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // The temporary file's path; empty when it could not be created (error() says why).
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    // Moves the finished file into place; false with error() set when that fails.
    bool commit();

  private:
    std::string m_final;
    std::string m_path;
    std::string m_error;
    bool m_committed = false;
};

// Creates a folder with its missing parents and remembers which ones it made; unless keep() is
// called, those (and only those) are removed again when it goes, provided they are empty. They
// are registered too, so that an interrupted program removes them as well.
class CreatedFolders {
  public:
    explicit CreatedFolders(const std::string& folder);
    ~CreatedFolders();
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    void keep();

  private:
    void forget();                    // out of the registry
    std::vector<std::string> m_made;  // outermost first
};

// Removes every registered scratch folder and unfinished file with its contents, then the empty
// folders made for outputs; errors are ignored. For a program that is going away: afterwards no
// unfinished file can be made, and a folder registered later is removed at once.
void remove_registered_scratch_dirs();

// The template of a build's scratch folder in `parent`: "smart_{pid}-XXXXXX".
std::string scratch_template(const std::string& parent);

// Removes what processes of this program left in the folder when they were killed outright:
// scratch folders and unfinished files named as ours whose recorded owner no longer runs.
// Anything else, and anything of a running process, stays. Errors are ignored.
void remove_orphans(const std::string& folder);

// Writes the bytes to the path under a temporary name beside it and renames that into place only
// when every byte has reached the disk; the file that stood there stays otherwise. Nothing on
// success, else why not.
Failure write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace brelvik::media
