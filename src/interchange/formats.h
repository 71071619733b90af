// The editor formats, one writer each over the edit plan: OpenTimelineIO, Final Cut Pro XML 1.9,
// Final Cut Pro 7 XML (xmeml 4), a CMX 3600 EDL and MLT; the format a file name asks for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit_plan.h"

namespace brelvik::interchange {

enum class EditFormat { Otio, Fcpxml, Xmeml, Edl, Mlt };

std::string otio_text(const EditPlan& plan);
std::string fcpxml_text(const EditPlan& plan);
std::string xmeml_text(const EditPlan& plan);
std::string edl_text(const EditPlan& plan);
std::string mlt_text(const EditPlan& plan);

// One editor format: its extension, its file type's name in a save dialog, what the command
// line's help says of it, and its writer.
struct EditFormatInfo {
    EditFormat format;
    const char* ext;
    const char* file_type;
    const char* help;
    std::string (*text)(const EditPlan& plan);
};

// Every format, in the order the save dialog and the help list them.
const std::vector<EditFormatInfo>& edit_formats();

// The format a file name asks for by its extension (any letter case); none for another.
std::optional<EditFormat> edit_format_for(const std::string& path);

std::string edit_text(const EditPlan& plan, EditFormat format);

// What an editor plays differently from the build in the file `path` names, as messages for the
// log in a Failure's form, a key with its fields ("log_export_mlt_pitch": MLT's sped-up sound at
// a raised pitch; with `relative`, "log_export_absolute_only": a format whose media addresses
// are absolute by its rules).
std::vector<Failure> edit_notes(const EditPlan& plan, const std::string& path,
                                bool relative = false);

// The plan with its media named from the folder of the file `path` ("../videos/match.mkv"),
// where the format allows it (MLT, OpenTimelineIO, the EDL's comment lines) and the media lies
// on the same drive; else the plan as it is.
EditPlan with_relative_media(EditPlan plan, const std::string& path);

// Writes the plan in the format its extension asks for (with `relative`, its media named from
// the file's folder where the format allows it), under a temporary name renamed into place when
// complete. Nothing on success, else what went wrong.
Failure write_edit_file(const EditPlan& plan, const std::string& path, bool relative = false);

}  // namespace brelvik::interchange
