#include "measurement_plan.h"

namespace brelvik::core {
namespace {

MeasurementPlan one_decode(const MeasurementFacts& k) {
    MeasurementPlan p;
    if (k.fast && k.cached_loudness && k.cached_motion) {
        // Only the scene scores may be missing (kept by an older version): then the scene pass
        // alone runs.
        p.loudness = p.speech = p.motion = From::Cache;
        p.thumbnails = k.cached_thumbnails ? From::Cache : From::Nothing;
        p.scenes = k.cached_scenes ? From::Cache : From::OwnPass;
        if (k.voice) {
            p.voice = k.heard ? From::Heard : k.cached_voice ? From::Cache : From::OwnPass;
        }
        return p;
    }
    // Both bands come from one track in the one decode; two differently chosen tracks are
    // measured by their own loudness passes, the one decode then reading only the picture.
    const From sound = !k.sound ? From::Nothing : k.same_choice ? From::OneDecode : From::OwnPass;
    p.loudness = p.speech = sound;
    p.motion = p.scenes = p.thumbnails = From::OneDecode;
    if (k.voice) {
        p.voice = k.heard ? From::Heard : k.same_choice ? From::OneDecode : sound;
    }
    return p;
}

MeasurementPlan four_passes(const MeasurementFacts& k) {
    MeasurementPlan p;
    p.loudness = k.cached_loudness ? From::Cache : From::OwnPass;
    p.speech = k.cached_speech ? From::Cache : From::OwnPass;
    p.motion = k.cached_motion ? From::Cache : From::OwnPass;
    p.thumbnails = !k.cached_motion      ? From::OwnPass
                   : k.cached_thumbnails ? From::Cache
                                         : From::Nothing;
    p.scenes = k.cached_scenes ? From::Cache : From::OwnPass;
    if (k.voice) {
        p.voice = k.heard                               ? From::Heard
                  : k.cached_voice                      ? From::Cache
                  : !k.cached_loudness && k.same_stream ? From::LoudnessPass
                                                        : From::OwnPass;
    }
    return p;
}

}  // namespace

MeasurementPlan plan_measurements(const MeasurementFacts& facts) {
    return facts.fast ? one_decode(facts) : four_passes(facts);
}

}  // namespace brelvik::core
