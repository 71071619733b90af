#include "formats.h"

#include "common/paths.h"
#include "common/text.h"
#include "media/scratch.h"

namespace brelvik::interchange {

const std::vector<EditFormatInfo>& edit_formats() {
    static const std::vector<EditFormatInfo> formats = {
        {EditFormat::Otio, ".otio", "OpenTimelineIO", "OpenTimelineIO", otio_text},
        {EditFormat::Fcpxml, ".fcpxml", "Final Cut Pro XML 1.9", "Final Cut Pro XML 1.9",
         fcpxml_text},
        {EditFormat::Xmeml, ".xml", "Final Cut Pro 7 / Premiere Pro XML",
         "Final Cut Pro 7 / Premiere XML", xmeml_text},
        {EditFormat::Edl, ".edl", "CMX 3600 EDL", "CMX 3600", edl_text},
        {EditFormat::Mlt, ".mlt", "MLT (Shotcut, Kdenlive)", "Shotcut, Kdenlive, melt", mlt_text},
    };
    return formats;
}

std::optional<EditFormat> edit_format_for(const std::string& path) {
    const std::string ext = text::to_lower(paths::utf8(paths::fs_path(path).extension()));
    for (const EditFormatInfo& f : edit_formats())
        if (ext == f.ext) return f.format;
    return std::nullopt;
}

std::string edit_text(const EditPlan& plan, EditFormat format) {
    for (const EditFormatInfo& f : edit_formats())
        if (f.format == format) return f.text(plan);
    return {};
}

std::optional<std::string> edit_note(const EditPlan& plan, const std::string& path) {
    if (edit_format_for(path) != EditFormat::Mlt) return std::nullopt;
    for (const EditClip& c : plan.clips) {
        if (c.factor != 1.0 && !c.muted) return "log_export_mlt_pitch";
    }
    return std::nullopt;
}

Failure write_edit_file(const EditPlan& plan, const std::string& path) {
    const std::optional<EditFormat> format = edit_format_for(path);
    if (!format) return Failure{"err_export_format", {{"path", path}}};
    return media::write_whole_file(path, edit_text(plan, *format));
}

}  // namespace brelvik::interchange
