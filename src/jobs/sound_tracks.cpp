/*
 * Works out which audio stream to measure and where its sound starts, then counts voiced values to
 * pick a track. The caller opens the detector first and passes it by reference into each hearing.
 * listen_to_each pairs placement_of with hear for track after track, so every track costs a full
 * pass over the input.
 */
#include "sound_tracks.h"

#include <algorithm>

#include "analysis/filters.h"
#include "i18n/catalogue.h"

namespace brelvik::core {

analysis::AudioPlacement placement_of(const media::StreamTiming& timing, int chosen) {
    // Tracks count from 1, and 0 leaves the choice to ffmpeg: with chosen 0, three streams give
    // track 1, a single stream gives 0.
    const int track = chosen > 0 ? chosen : (timing.audio_streams > 1 ? 1 : 0);
    const size_t index = static_cast<size_t>(std::max(track, 1) - 1);
    // A track without an offset of its own falls back to the general one but keeps its number:
    // track 3 with two offsets listed still returns track 3.
    const double offset = track > 0 && index < timing.audio_offsets.size()
                              ? timing.audio_offsets[index]
                              : timing.audio_offset;
    return analysis::AudioPlacement{offset, track};
}

std::optional<analysis::VoiceDetector> open_voice_model(JobHost& host, const std::string& chosen) {
    if (chosen != "voice") return std::nullopt;
    // The first place whose file is the model; a damaged file in one place does not hide a good
    // one in the next.
    std::string why = "no " + std::string(analysis::VOICE_MODEL_FILE);
    // If the list of paths is empty, the text set above is the reason logged.
    for (const std::string& path : analysis::voice_model_paths()) {
        std::optional<analysis::VoiceDetector> detector = analysis::VoiceDetector::open(path, why);
        if (detector) return detector;
    }
    host.log(i18n::tr("log_voice_missing", {{"why", why}}));
    return std::nullopt;
}

VoiceSeries hear(const std::string& input, analysis::VoiceDetector& detector,
                 const analysis::AudioPlacement& place, double step) {
    analysis::VoiceSeriesMaker maker(detector, place.offset);
    // The maker gathers its series during this pass, so take() has to come after it.
    analysis::analyze_audio_rms(input, step, analysis::SAMPLE_RATE, place, &maker);
    return maker.take();
}

HeardTrack listen_to_each(JobHost& host, const std::string& input,
                          analysis::VoiceDetector& detector, const media::StreamTiming& timing,
                          double step) {
    HeardTrack best;
    size_t most = 0;
    // Stop is looked at only between tracks; a later Stop returns the best of those already heard.
    for (int track = 1; track <= timing.audio_streams && !host.stop_requested(); ++track) {
        VoiceSeries v = hear(input, detector, placement_of(timing, track), step);
        const size_t voiced = static_cast<size_t>(std::count_if(
            v.probability.begin(), v.probability.end(), [](float p) { return p >= 0.5f; }));
        // The first track is taken even with no voice at all, and the strict comparison keeps the
        // earlier of equals: counts 0, 40, 40 give track 2.
        if (!best.series || voiced > most) {
            most = voiced;
            best.series = std::move(v);
            best.track = track;
        }
    }
    if (best.series) {
        host.log(
            i18n::tr("log_speech_track_heard", {{"track", static_cast<long long>(best.track)}}));
    }
    return best;
}

}  // namespace brelvik::core
