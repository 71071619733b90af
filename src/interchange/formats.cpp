#include "formats.h"

#include "common/paths.h"
#include "common/text.h"
#include "media/scratch.h"

namespace brelvik::interchange {

std::optional<EditFormat> edit_format_for(const std::string& path) {
    const std::string ext = text::to_lower(paths::utf8(paths::fs_path(path).extension()));
    if (ext == ".otio") return EditFormat::Otio;
    if (ext == ".fcpxml") return EditFormat::Fcpxml;
    if (ext == ".xml") return EditFormat::Xmeml;
    if (ext == ".edl") return EditFormat::Edl;
    if (ext == ".mlt") return EditFormat::Mlt;
    return std::nullopt;
}

std::string edit_text(const EditPlan& plan, EditFormat format) {
    switch (format) {
        case EditFormat::Otio:
            return otio_text(plan);
        case EditFormat::Fcpxml:
            return fcpxml_text(plan);
        case EditFormat::Xmeml:
            return xmeml_text(plan);
        case EditFormat::Edl:
            return edl_text(plan);
        case EditFormat::Mlt:
            break;
    }
    return mlt_text(plan);
}

std::string write_edit_file(const EditPlan& plan, const std::string& path) {
    const std::optional<EditFormat> format = edit_format_for(path);
    if (!format) return "unknown export format: " + path;
    const std::string text = edit_text(plan, *format);
    if (const std::string why = media::write_whole_file(path, text); !why.empty())
        return "cannot write " + path + ": " + why;
    return {};
}

}  // namespace brelvik::interchange
