// A scratch folder per test, kept when the test fails so that its files can be looked at.
#pragma once

#include <filesystem>
#include <string>

namespace brelvik::testing {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// A scratch folder whose "tmp" folder is the temporary folder (TMPDIR) while it lives, so that
// what a build leaves there can be seen.
class ScratchWithTemp {
  public:
    ScratchWithTemp();
    ~ScratchWithTemp();
    ScratchDir dir;
    std::filesystem::path tmp;
};

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace brelvik::testing
