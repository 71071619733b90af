// The small pictures the motion's decode keeps on the way: a scratch folder the tool writes them
// into, read back in order when it is done.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "common/types.h"
#include "media/scratch.h"

namespace brelvik::analysis {

class ThumbnailFolder {
  public:
    ThumbnailFolder();
    // The folder's path; empty when it could not be made (the analysis then goes without).
    std::string path() const;
    // The pictures written there, in order, one every `step` seconds.
    Thumbnails take(double step) const;

  private:
    QTemporaryDir m_dir;
    std::unique_ptr<media::ScratchRegistration> m_registration;
};

}  // namespace brelvik::analysis
