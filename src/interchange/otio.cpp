#include <nlohmann/json.hpp>

#include "edit_plan.h"
#include "formats.h"

namespace brelvik::interchange {
namespace {

using json = nlohmann::ordered_json;

// The value counts frames: at 25 frames a second, two seconds are value 50 with rate 25.
json rational(double value, double rate) {
    return {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", value}};
}

json range(long long start, long long duration, double rate) {
    return {{"OTIO_SCHEMA", "TimeRange.1"},
            {"duration", rational(static_cast<double>(duration), rate)},
            {"start_time", rational(static_cast<double>(start), rate)}};
}

// The media a clip plays: the file, or one of its sound streams (`stream` >= 0), named and
// described so that an editor tells the streams of one file apart.
struct Media {
    const std::string& path;
    long long available = 0;
    int stream = -1;
    int number = 0;  // the sound track's number, from 1, with `stream`
};

json otio_clip(const std::string& name, const Media& media, long long in, long long frames,
               double factor, bool enabled, double rate, json metadata = json::object()) {
    json effects = json::array();
    if (factor != 1.0) {
        effects.push_back({{"OTIO_SCHEMA", "LinearTimeWarp.1"},
                           {"metadata", json::object()},
                           {"name", ""},
                           {"effect_name", "LinearTimeWarp"},
                           {"time_scalar", factor}});
    }
    const bool stream = media.stream >= 0;
    json reference = {
        {"OTIO_SCHEMA", "ExternalReference.1"},
        {"metadata",
         stream ? json{{"brelvik", {{"audio_track", media.number}, {"stream_index", media.stream}}}}
                : json::object()},
        {"name", file_name(media.path) +
                     (stream ? " (audio stream " + std::to_string(media.stream) + ")" : "")},
        {"available_range", range(0, media.available, rate)},
        {"available_image_bounds", nullptr},
        {"target_url", file_url(media.path)}};
    return {{"OTIO_SCHEMA", "Clip.2"},
            {"metadata", std::move(metadata)},
            {"name", name},
            {"source_range", range(in, frames, rate)},
            {"effects", std::move(effects)},
            {"markers", json::array()},
            {"enabled", enabled},
            {"media_references", {{"DEFAULT_MEDIA", std::move(reference)}}},
            {"active_media_reference_key", "DEFAULT_MEDIA"}};
}

json otio_track(const std::string& name, const char* kind, json children) {
    return {
        {"OTIO_SCHEMA", "Track.1"}, {"metadata", json::object()},      {"name", name},
        {"source_range", nullptr},  {"effects", json::array()},        {"markers", json::array()},
        {"enabled", true},          {"children", std::move(children)}, {"kind", kind}};
}

json otio_gap(long long frames, double rate) {
    return {{"OTIO_SCHEMA", "Gap.1"},
            {"metadata", json::object()},
            {"name", ""},
            {"source_range", range(0, frames, rate)},
            {"effects", json::array()},
            {"markers", json::array()},
            {"enabled", true}};
}

json otio_music(const EditPlan& e) {
    json children = json::array();
    long long at = 0;
    for (const MusicClip& m : e.music_clips) {
        if (m.rec_in > at) children.push_back(otio_gap(m.rec_in - at, e.rate()));
        json meta = {{"brelvik",
                      {{"volume", e.volume},
                       {"fade_in", m.fade_in ? e.fade_in : 0.0},
                       {"fade_out", m.fade_out ? e.fade_out : 0.0}}}};
        children.push_back(otio_clip(file_name(e.music), {e.music, e.music_frames}, m.music_in,
                                     m.frames, 1.0, true, e.rate(), std::move(meta)));
        at = m.rec_in + m.frames;
    }
    return otio_track("Music", "Audio", std::move(children));
}

}  // namespace

std::string otio_text(const EditPlan& e) {
    json video = json::array();
    std::vector<json> audio(e.tracks.size(), json::array());
    for (size_t i = 0; i < e.clips.size(); ++i) {
        const EditClip& c = e.clips[i];
        // A clip's range is its length on the track; the time warp says how fast it plays
        // through the source from its start.
        video.push_back(otio_clip(clip_name(e, i), {e.source, e.source_frames}, c.src_in, c.frames,
                                  c.factor, true, e.rate()));
        // A muted part's sound is switched off. Each sound track names the source's track it
        // plays (numbered from 1 in the file's order of sound streams); from the second on, its
        // clips' media is that stream of the file, by its index, so that an editor does not take
        // it for the file's first sound.
        for (size_t t = 0; t < e.tracks.size(); ++t) {
            const media::AudioTrack& track = e.tracks[t];
            const Media stream{e.source, e.source_frames, t > 0 ? track.index : -1, track.number};
            audio[t].push_back(otio_clip(clip_name(e, i), stream, c.src_in, c.frames, c.factor,
                                         !c.muted, e.rate(),
                                         {{"brelvik", {{"audio_track", track.number}}}}));
        }
    }
    json tracks = json::array({otio_track("Video 1", "Video", std::move(video))});
    for (size_t t = 0; t < e.tracks.size(); ++t)
        tracks.push_back(otio_track(track_name(e, t + 1), "Audio", std::move(audio[t])));
    if (!e.music.empty()) tracks.push_back(otio_music(e));
    const json doc = {{"OTIO_SCHEMA", "Timeline.1"},
                      {"metadata", json::object()},
                      {"name", e.name},
                      {"global_start_time", rational(0.0, e.rate())},
                      {"tracks",
                       {{"OTIO_SCHEMA", "Stack.1"},
                        {"metadata", json::object()},
                        {"name", "tracks"},
                        {"source_range", nullptr},
                        {"effects", json::array()},
                        {"markers", json::array()},
                        {"enabled", true},
                        {"children", std::move(tracks)}}}};
    // A path that is not UTF-8 is written with its odd bytes replaced.
    return doc.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace brelvik::interchange
