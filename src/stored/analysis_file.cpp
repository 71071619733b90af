/*
 * Turns an analysis into a JSON document and reads such a document back with checks. Reading goes
 * from the top-level fields to the windows, the timeline and the marks; each checker returns a
 * text naming the first problem, and an empty text means all is well. The parameters are only
 * carried along as JSON, and apply_parameters_json puts them into a model in a separate step. Two
 * more checks need facts from outside the document: analysis_mismatch looks at the recording
 * itself, and timeline_problem needs the shortest segment allowed. Some written fields, such as
 * the audio tracks and the chat, are not read back.
 */
#include "analysis_file.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/paths.h"
#include "media/tools.h"

namespace brelvik::core {

using json = nlohmann::ordered_json;

namespace {

// The name must be a known parameter, since the looked-up info is used without a test;
// parameters_json takes its names from settable_parameters.
json value_json(const ParameterModel& m, const std::string& name) {
    const ParamInfo* info = find_param(name);
    switch (info->kind) {
        case ParamKind::Integer: {
            const double v = m.real(name);
            // A whole value is written without a fraction, 3 and not 3.0, while 2.5 stays as it
            // is. The bound lies just under 2^53 (about 9.007e15), up to which a double holds each
            // whole number exactly, and well inside the range of long long.
            if (std::trunc(v) == v && std::fabs(v) < 9e15) return json(static_cast<long long>(v));
            return json(v);
        }
        case ParamKind::Real:
            return json(m.real(name));
        case ParamKind::Boolean:
            return json(m.boolean(name));
        case ParamKind::Text:
            return json(m.text(name));
    }
    return json();
}

bool is_number(const json& v) {
    return v.is_number() && !v.is_boolean();
}

}  // namespace

json parameters_json(const ParameterModel& m) {
    json p = json::object();
    for (const auto& name : settable_parameters()) p[name] = value_json(m, name);
    // The model keeps this one under a name with a leading underscore; the document leaves that
    // out, and apply_parameters_json maps it back.
    p["speech_sens"] = m.real("_speech_sens");
    return p;
}

void drop_chat_parameters(nlohmann::ordered_json& params) {
    // Erasing a key that is not there does nothing, so the parameters need not hold all three.
    for (const char* name : {"w_chat", "chat_delay", "chat_words"}) params.erase(name);
}

// Fills in as much as can be found out: no size and no time when the path is not a file, a size
// without a time when only the time cannot be read.
InputIdentity input_identity(const std::string& path) {
    // By the path's own bytes, which need not be UTF-8.
    namespace fs = std::filesystem;
    InputIdentity id;
    if (!paths::is_file(path)) return id;
    std::error_code ec;
    const fs::path file = paths::fs_path(path);
    const auto size = fs::file_size(file, ec);
    if (ec) return id;
    id.size = static_cast<long long>(size);
    const auto written = fs::last_write_time(file, ec);
    if (ec) return id;
    // The file clock may count from another epoch than the system clock, hence the conversion
    // before the cut to milliseconds. 1500 ms after the epoch is written as
    // 1970-01-01T00:00:01.500Z.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    id.modified = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC)
                      .toString(Qt::ISODateWithMs)
                      .toStdString();
    return id;
}

// Returns an empty text when the analysis fits the recording, else the reason as the rest of a
// sentence. The length is compared before the size, so it is named first when both differ.
std::string analysis_mismatch(const SavedAnalysis& saved, const std::string& input) {
    const std::optional<double> duration =
        media::timeline_length(input, media::probe_stream_timing(input));
    // A recording of unknown length is refused as well. For a saved length of 60 s, 60.04 s passes
    // and 60.06 s does not.
    if (!duration || std::fabs(*duration - saved.result.duration) > 0.05) {
        return "it was made for a recording of " + fmt::fixed(saved.result.duration, 2) +
               " s, and " + input + " lasts " +
               (duration ? fmt::fixed(*duration, 2) + " s" : "an unknown time");
    }
    // The size is compared only if the document held one. The modification time is not compared,
    // so a copy of the recording with a new time still fits.
    if (saved.identity.size) {
        const InputIdentity now = input_identity(input);
        if (now.size != saved.identity.size) {
            return "it was made for a recording of " + std::to_string(*saved.identity.size) +
                   " bytes, and " + input + " has " +
                   (now.size ? std::to_string(*now.size) : std::string("an unknown number of")) +
                   " bytes";
        }
    }
    return {};
}

// The parameters are passed in as ready JSON and stored unchanged. Size and time are read from the
// input now, at the time of writing, and left out when they cannot be had.
json analysis_json(const std::string& input, const json& params, const AnalysisResult& r) {
    json doc = json::object();
    doc["version"] = 1;
    doc["input"] = input;
    const InputIdentity id = input_identity(input);
    if (id.size) doc["input_size"] = *id.size;
    if (!id.modified.empty()) doc["input_modified"] = id.modified;
    doc["duration"] = r.duration;
    // A recording of several audio tracks lists them, numbered as the track choices count them.
    if (r.tracks.size() > 1) {
        json tracks = json::array();
        for (const media::AudioTrack& t : r.tracks) {
            tracks.push_back({{"number", t.number},
                              {"channels", t.channels},
                              {"title", t.title},
                              {"language", t.language}});
        }
        doc["audio_tracks"] = std::move(tracks);
    }
    // The track "auto" chose for speech, by the most voice heard.
    if (r.measured.voice_track > 0) doc["speech_track_heard"] = r.measured.voice_track;
    doc["parameters"] = params;
    // Speech was found by the band test although the voice model was chosen (it could not be
    // used): the file says so beside the choice.
    if (r.measured.voice_unavailable) doc["speech_detector_used"] = "band";
    // The chat, where there was a log: its file, its messages and their weighted count per step.
    if (const ChatSeries& c = r.measured.chat; !c.empty()) {
        doc["chat"] = {
            {"file", c.file}, {"messages", c.messages}, {"step", c.step}, {"per_step", c.rate}};
    }
    doc["hi_top_pct"] = r.hi_top_pct;
    doc["mid_top_pct"] = r.mid_top_pct;
    doc["estimate_sec"] = r.estimate_sec;
    json windows = json::array();
    for (const auto& w : r.windows) {
        json entry = {{"start", w.start}, {"end", w.end}, {"score", w.score}, {"speech", w.speech}};
        // Only the voice model trims speech to a part of a window; a whole window needs no part.
        if (w.speech_to > w.speech_from &&
            !(w.speech && w.speech_from == w.start && w.speech_to == w.end)) {
            // For a window from 10 to 12, speech from 10.5 to 11.2 is written; speech over all of
            // 10 to 12 is not, and neither is an empty part, where both ends are equal.
            entry["speech_from"] = w.speech_from;
            entry["speech_to"] = w.speech_to;
        }
        windows.push_back(std::move(entry));
    }
    doc["windows"] = std::move(windows);
    json timeline = json::array();
    for (const auto& s : r.timeline) {
        json entry = {{"start", s.start},
                      {"end", s.end},
                      {"cls", std::string(1, class_letter(s.cls))},
                      {"speech", s.speech}};
        // The field is left out for an automatic segment, and read_segment accordingly refuses
        // "auto" here.
        if (s.mark != MarkKind::Automatic) entry["mark"] = mark_name(s.mark);
        timeline.push_back(std::move(entry));
    }
    doc["timeline"] = std::move(timeline);
    // The user's marks, only when there are some.
    if (!r.marks.empty()) {
        json marks = json::array();
        for (const Mark& m : r.marks)
            marks.push_back({{"start", m.start}, {"end", m.end}, {"kind", mark_name(m.kind)}});
        doc["marks"] = std::move(marks);
    }
    return doc;
}

namespace {

// Checks the top-level fields; "" when they are all there with the right kinds.
std::string header_problem(const json& doc) {
    // Each row holds a key, its test and the wording for the message. The version comes first, so
    // a document of another version is reported as such before its other fields are judged.
    const std::tuple<const char*, bool (*)(const json&), const char*> fields[] = {
        {"version", [](const json& v) { return is_number(v); }, "a number"},
        {"input", [](const json& v) { return v.is_string(); }, "text"},
        {"duration", [](const json& v) { return is_number(v); }, "a number"},
        {"parameters", [](const json& v) { return v.is_object(); }, "an object"},
        {"hi_top_pct", [](const json& v) { return v.is_number_integer(); }, "a whole number"},
        {"mid_top_pct", [](const json& v) { return v.is_number_integer(); }, "a whole number"},
        {"estimate_sec", [](const json& v) { return is_number(v); }, "a number"},
        {"windows", [](const json& v) { return v.is_array(); }, "a list"},
        {"timeline", [](const json& v) { return v.is_array(); }, "a list"},
    };
    for (const auto& [key, ok, what] : fields) {
        if (!doc.contains(key)) return std::string("\"") + key + "\" is missing";
        if (!ok(doc[key])) return std::string("\"") + key + "\" must be " + what;
        // The comparison is by value, so 1.0 passes too.
        if (std::string_view(key) == "version" && doc["version"] != 1) {
            return "unsupported version " + doc["version"].dump() + " (expected 1)";
        }
    }
    // The size may be absent, but if present it must be whole, because read_analysis_json converts
    // it without a further test.
    if (doc.contains("input_size") && !doc["input_size"].is_number_integer()) {
        return "\"input_size\" must be a whole number";
    }
    return {};
}

// Windows are appended as they pass, so after a problem the list holds those before it;
// read_analysis_json then discards the whole result.
std::string read_windows(const json& list, std::vector<ScoreWindow>& windows) {
    size_t i = 0;
    for (const auto& w : list) {
        // A missing key yields null, which fails the same test as a value of the wrong kind. The
        // object test must come first, as value() throws on anything else.
        if (!w.is_object() || !is_number(w.value("start", json())) ||
            !is_number(w.value("end", json())) || !is_number(w.value("score", json())) ||
            !w.value("speech", json()).is_boolean()) {
            return "window " + std::to_string(i) +
                   " needs \"start\", \"end\", \"score\" and \"speech\"";
        }
        ScoreWindow read{w["start"].get<double>(), w["end"].get<double>(), w["score"].get<double>(),
                         w["speech"].get<bool>()};
        if (w.contains("speech_from") || w.contains("speech_to")) {
            const json from = w.value("speech_from", json()), to = w.value("speech_to", json());
            // If only one of the two keys is there, the other reads as null and is refused. In a
            // window from 10 to 12 a part from 11 to 12 passes, one from 9.5 to 11 does not.
            if (!is_number(from) || !is_number(to) || !(to.get<double>() > from.get<double>()) ||
                from.get<double>() < read.start || to.get<double>() > read.end) {
                return "window " + std::to_string(i) +
                       ": \"speech_from\" and \"speech_to\" must be a part of the window";
            }
            read.speech_from = from.get<double>();
            read.speech_to = to.get<double>();
        }
        windows.push_back(read);
        ++i;
    }
    return {};
}

// A value that is not text, such as the null of a missing key, equals none of the words and gives
// no kind.
std::optional<MarkKind> mark_kind(const json& name) {
    if (name == "keep") return MarkKind::Keep;
    if (name == "cut") return MarkKind::Cut;
    if (name == "auto") return MarkKind::Automatic;
    return std::nullopt;
}

// A document without "marks" simply has none, which is how analysis_json writes an empty list.
std::string read_marks(const json& doc, double duration, Marks& marks) {
    if (!doc.contains("marks")) return {};
    if (!doc["marks"].is_array()) return "\"marks\" must be a list";
    size_t i = 0;
    for (const auto& m : doc["marks"]) {
        const auto kind = m.is_object() ? mark_kind(m.value("kind", json())) : std::nullopt;
        if (!kind || !is_number(m.value("start", json())) || !is_number(m.value("end", json()))) {
            return "mark " + std::to_string(i) +
                   " needs \"start\", \"end\" and \"kind\" (keep, cut or auto)";
        }
        const Mark read{m["start"].get<double>(), m["end"].get<double>(), *kind};
        // A mark may end exactly at the duration, but a mark of zero length is refused.
        if (!(read.end > read.start) || read.start < 0 || read.end > duration)
            return "mark " + std::to_string(i) + " must have a positive length within the duration";
        marks.push_back(read);
        ++i;
    }
    return {};
}

// One segment, checked on its own and against the one before it.
std::string read_segment(const json& s, const std::string& where, double duration,
                         const Segment* before, Segment& seg) {
    // These kinds are settled first so that the conversions below cannot throw.
    if (!s.is_object() || !is_number(s.value("start", json())) ||
        !is_number(s.value("end", json())) || !s.value("cls", json()).is_string() ||
        !s.value("speech", json()).is_boolean()) {
        return where + " needs \"start\", \"end\", \"cls\" and \"speech\"";
    }
    seg.start = s["start"].get<double>();
    seg.end = s["end"].get<double>();
    seg.speech = s["speech"].get<bool>();
    const std::string cls = s["cls"].get<std::string>();
    if (cls == "H")
        seg.cls = SegmentClass::H;
    else if (cls == "M")
        seg.cls = SegmentClass::M;
    else if (cls == "L")
        seg.cls = SegmentClass::L;
    else
        return where + ": \"cls\" must be H, M or L";
    // Speech implies class H, but not the other way round: an H segment may be without speech.
    if (seg.speech && seg.cls != SegmentClass::H)
        return where + ": a speech segment must have class H";
    if (s.contains("mark")) {
        const auto kind = mark_kind(s["mark"]);
        if (!kind || *kind == MarkKind::Automatic) return where + ": \"mark\" must be keep or cut";
        seg.mark = *kind;
    }
    if (!(seg.end > seg.start) || seg.start < 0 || seg.end > duration) {
        return where + " must have a positive length within the duration";
    }
    // The exact comparison is meant: the JSON library writes a double so that it reads back as the
    // same value, so two equal bounds stay equal. A bound edited by hand on one side only is
    // refused.
    if (before && seg.start != before->end) {
        return where +
               " does not start where the one before it ends (the timeline must be contiguous)";
    }
    return {};
}

// Each segment is checked against the last one accepted. The pointer to it is used only during
// that call, before push_back may move the elements.
std::string read_timeline(const json& list, double duration, Timeline& timeline) {
    size_t i = 0;
    for (const auto& s : list) {
        Segment seg;
        const std::string why = read_segment(s, "timeline segment " + std::to_string(i), duration,
                                             timeline.empty() ? nullptr : &timeline.back(), seg);
        if (!why.empty()) return why;
        timeline.push_back(seg);
        ++i;
    }
    return timeline.empty() ? "the timeline holds no segment" : "";
}

}  // namespace

std::string timeline_problem(const Timeline& timeline, double duration, double shortest) {
    // A plan of ours never cuts finer than this; a file that does is not one we can build.
    const double floor = std::max(shortest, 0.001);
    // With a duration of 10 s and a shortest segment of 0.5 s this allows 20 + 1 = 21 segments.
    // The count is tested first, so an overlong list is refused without walking it. The floor of
    // 0.001 also keeps a shortest length of 0 from dividing by zero.
    const double most = std::floor(duration / floor) + 1.0;
    if (static_cast<double>(timeline.size()) > most) {
        return "the timeline holds " + std::to_string(timeline.size()) +
               " segments, more than a recording of " + fmt::fixed(duration, 3) + " s can have";
    }
    for (size_t i = 0; i < timeline.size(); ++i) {
        const Segment& s = timeline[i];
        // The small tolerance absorbs rounding in the subtraction: 0.3 - 0.2 comes out slightly
        // below 0.1 in doubles and must still pass for a floor of 0.1.
        if (s.end - s.start < floor - 1e-9) {
            return "timeline segment " + std::to_string(i) + " (" + fmt::fixed(s.start, 3) + "-" +
                   fmt::fixed(s.end, 3) + " s) is shorter than one frame of the recording";
        }
    }
    return {};
}

std::optional<SavedAnalysis> read_analysis_json(const std::string& text, std::string& error) {
    // With false as the last argument the parser throws nothing and returns a discarded value for
    // broken text.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        error = "not valid JSON";
    else if (!doc.is_object())
        error = "not a JSON object";
    else
        error = header_problem(doc);
    // Each branch above sets the error, so a text left in it by the caller does not matter. Past
    // this point the required fields have the right kinds, on which the conversions below rely.
    if (!error.empty()) return std::nullopt;
    SavedAnalysis out;
    out.input = doc["input"].get<std::string>();
    if (doc.contains("input_size")) out.identity.size = doc["input_size"].get<long long>();
    // A time that is not text is ignored, not refused.
    if (doc.contains("input_modified") && doc["input_modified"].is_string()) {
        out.identity.modified = doc["input_modified"].get<std::string>();
    }
    out.parameters = doc["parameters"];
    AnalysisResult& r = out.result;
    r.duration = doc["duration"].get<double>();
    r.hi_top_pct = doc["hi_top_pct"].get<int>();
    r.mid_top_pct = doc["mid_top_pct"].get<int>();
    r.estimate_sec = doc["estimate_sec"].get<double>();
    // The duration is judged first because the timeline and the marks are checked against it. Each
    // later step runs only while the error is empty, so the first problem is the one reported.
    if (!(r.duration > 0)) error = "\"duration\" must be positive";
    if (error.empty()) error = read_windows(doc["windows"], r.windows);
    if (error.empty()) error = read_timeline(doc["timeline"], r.duration, r.timeline);
    if (error.empty()) error = read_marks(doc, r.duration, r.marks);
    if (!error.empty()) return std::nullopt;
    return out;
}

// Stops at the first parameter that fails; those handled before it stay set in the model.
bool apply_parameters_json(ParameterModel& m, const json& params, std::string& error) {
    for (const auto& [name, value] : params.items()) {
        // Handled ahead of the lookup in the settable names, since the model knows it under
        // another name and its range is checked right here.
        if (name == "speech_sens") {
            if (!is_number(value) || value.get<double>() < 0.0 || value.get<double>() > 1.0) {
                error = "parameter speech_sens must be a number from 0 to 1";
                return false;
            }
            m.set_number("_speech_sens", value.get<double>());
            continue;
        }
        const auto& names = settable_parameters();
        // Names that cannot be set are passed over without an error, so a document with extra
        // entries still loads.
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        // A hand-edited file is held to the ranges that --set keeps.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        // Values go in as text: a string without its quotes, anything else as JSON prints it, so
        // 0.5 becomes "0.5" and true becomes "true".
        if (!set_parameter_from_text(m, name, text, error)) return false;
        if (std::string bad = settable_range_problem(name, text); !bad.empty()) {
            error = std::move(bad);
            return false;
        }
    }
    return true;
}

}  // namespace brelvik::core
