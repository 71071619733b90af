// Scratch folders that jobs own, registered so that a closing window can remove them even
// though the job that made them never gets to its own clean-up.
#pragma once

#include <string>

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

// Removes every registered folder with its contents; errors are ignored.
void remove_registered_scratch_dirs();

}  // namespace brelvik::media
