// Scratch folders (and unfinished files) that jobs own, registered so that a closing window can
// remove them even though the job that made them never gets to its own clean-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
// (".{name}.partial-XXXXXX{ext}", the final extension kept so that a tool picks the same format)
// and renamed over the final path only by commit(). On every other way out it is removed; it is
// registered like a scratch folder, so an interrupted program removes it too.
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
    std::unique_ptr<ScratchRegistration> m_registration;
};

// Creates a folder with its missing parents and remembers which ones it made; unless keep() is
// called, those (and only those) are removed again when it goes, provided they are empty.
class CreatedFolders {
  public:
    explicit CreatedFolders(const std::string& folder);
    ~CreatedFolders();
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    void keep() { m_made.clear(); }

  private:
    std::vector<std::string> m_made;  // outermost first
};

// Removes every registered folder with its contents; errors are ignored.
void remove_registered_scratch_dirs();

}  // namespace brelvik::media
