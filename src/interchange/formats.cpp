/*
 * Ties each editor format to its extension and writer in one table, which the lookups search row
 * by row. An export goes from the path's extension to a format, then, if asked for, through a copy
 * of the plan with relative media names, and last to that format's writer, whose finished text is
 * handed over as a whole. The notes for the log rest on the same extension lookup, so they match
 * the format written.
 */
#include "formats.h"

#include <algorithm>
#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "media/scratch.h"

namespace brelvik::interchange {

namespace fs = std::filesystem;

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
    // The extension keeps its dot, as in the table, and only the last one counts: "cut.v2.EDL"
    // gives ".edl".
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

std::vector<Failure> edit_notes(const EditPlan& plan, const std::string& path, bool relative) {
    std::vector<Failure> notes;
    const std::optional<EditFormat> format = edit_format_for(path);
    // An unknown extension leaves `format` empty, which equals no format, so such a path gets no
    // notes.
    if (format == EditFormat::Mlt &&
        std::any_of(plan.clips.begin(), plan.clips.end(),
                    [](const EditClip& c) { return c.factor != 1.0 && !c.muted; })) {
        notes.push_back(Failure{"log_export_mlt_pitch"});
    }
    if (relative && (format == EditFormat::Fcpxml || format == EditFormat::Xmeml)) {
        for (const EditFormatInfo& f : edit_formats()) {
            if (f.format == *format)
                notes.push_back(Failure{"log_export_absolute_only", {{"format", f.help}}});
        }
    }
    return notes;
}

namespace {

// `file` named from `folder`, with forward slashes; empty when it cannot be (another drive).
std::string relative_name(const std::string& file, const fs::path& folder) {
    if (file.empty()) return {};
    // Works on the path text alone, without following links on disk: /v/a/match.mkv from /v/cuts
    // gives ../a/match.mkv. A file path that is itself relative has no answer against an absolute
    // folder and comes back empty.
    const fs::path rel = paths::fs_path(file).lexically_normal().lexically_relative(folder);
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return {};
    const std::u8string name = rel.generic_u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

EditPlan with_relative_media(EditPlan plan, const std::string& path) {
    const std::optional<EditFormat> format = edit_format_for(path);
    if (format == EditFormat::Fcpxml || format == EditFormat::Xmeml) return plan;
    std::error_code ec;
    // Made absolute first, since a bare "cut.mlt" has no parent folder to measure from.
    const fs::path folder = fs::absolute(paths::fs_path(path), ec).parent_path().lexically_normal();
    if (ec) return plan;
    // Source and music are decided separately, so one may become relative while the other keeps
    // its path.
    for (std::string* media : {&plan.source, &plan.music}) {
        if (const std::string rel = relative_name(*media, folder); !rel.empty()) *media = rel;
    }
    return plan;
}

Failure write_edit_file(const EditPlan& plan, const std::string& path, bool relative) {
    const std::optional<EditFormat> format = edit_format_for(path);
    if (!format) return Failure{"err_export_format", {{"path", path}}};
    return media::write_whole_file(
        path, edit_text(relative ? with_relative_media(plan, path) : plan, *format));
}

}  // namespace brelvik::interchange
