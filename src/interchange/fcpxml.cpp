/*
 * Writes the plan as an FCPXML 1.9 document, streamed from top to bottom into one string. The
 * resources come first and define the ids r1 for the format, r2 for the source and r3 for the
 * music, which the clips further down refer to. Each kept clip then goes into the spine in record
 * order, with its speed map, its mute and the music starting under it nested inside. Times are
 * written as fractions of a second built from the frame rate, so NTSC rates suffer no decimal
 * rounding.
 */
#include <QXmlStreamWriter>
#include <cmath>
#include <numeric>

#include "common/numfmt.h"
#include "edit_plan.h"
#include "formats.h"

namespace brelvik::interchange {
namespace {

// Frames as a rational time in seconds: "1001/30000s" per frame at 29.97.
QString fcp_time(const EditPlan& e, long long frames) {
    // Other counts are left unreduced: 30 frames at 30000/1001 give 30030/30000s.
    if (frames == 0) return "0s";
    return QString::number(frames * e.rate_den) + "/" + QString::number(e.rate_num) + "s";
}

// A time of fractional frames, exact to a thousandth of a frame, as a reduced fraction.
QString fcp_time_exact(const EditPlan& e, double frames) {
    // At 25 fps, 1.5 frames become 1500 thousandths, so 1500/25000 is reduced by 500 to 3/50s.
    const long long thousandths = std::llround(frames * 1000.0);
    if (thousandths == 0) return "0s";
    long long num = thousandths * e.rate_den, den = e.rate_num * 1000;
    const long long g = std::gcd(num, den);
    return QString::number(num / g) + "/" + QString::number(den / g) + "s";
}

// Converts a linear gain to decibels: 0.5 gives -6.02dB. Zero has no finite logarithm, so it takes
// the same floor of -96dB that muted clips use.
QString db(double gain) {
    if (gain <= 0.0) return "-96dB";
    return QString::fromStdString(fmt::fixed(20.0 * std::log10(gain), 2)) + "dB";
}

// Attributes must all be written before the nested media-rep, since the stream writer closes the
// start tag there. The length is in frames of the plan's rate for the music too, because
// music_frames was counted at that rate.
void fcp_asset(QXmlStreamWriter& w, const char* id, const std::string& path, const EditPlan& e,
               long long frames, bool video, bool audio,
               const std::vector<media::AudioTrack>& sources = {}) {
    w.writeStartElement("asset");
    w.writeAttribute("id", id);
    w.writeAttribute("name", QString::fromStdString(file_name(path)));
    w.writeAttribute("start", "0s");
    w.writeAttribute("duration", fcp_time(e, frames));
    w.writeAttribute("hasVideo", video ? "1" : "0");
    if (video) w.writeAttribute("format", "r1");
    w.writeAttribute("hasAudio", audio ? "1" : "0");
    if (audio) {
        // Every sound track the cut carries is a source of the asset, and its clips play them
        // all.
        int channels = 0;
        // A track without a known channel count is taken as stereo, so tracks of 6 and 0 channels
        // add up to 8. The music passes no tracks and is declared as one source of two channels.
        for (const media::AudioTrack& t : sources) channels += t.channels > 0 ? t.channels : 2;
        w.writeAttribute("audioSources", QString::number(std::max<size_t>(1, sources.size())));
        w.writeAttribute("audioChannels", QString::number(channels > 0 ? channels : 2));
        w.writeAttribute("audioRate", "48000");
    }
    w.writeEmptyElement("media-rep");
    w.writeAttribute("kind", "original-media");
    w.writeAttribute("src", QString::fromStdString(file_url(path)));
    w.writeEndElement();
}

// The music stretches that start under a kept clip, connected below it.
void fcp_music(QXmlStreamWriter& w, const EditPlan& e, const EditClip& c) {
    for (const MusicClip& m : e.music_clips) {
        // The range is half open: a stretch starting exactly where this clip ends belongs to the
        // next one, so none is written twice.
        if (m.rec_in < c.rec_in || m.rec_in >= c.rec_in + c.frames) continue;
        w.writeStartElement("asset-clip");
        w.writeAttribute("ref", "r3");
        w.writeAttribute("lane", "-1");
        // In the parent's own time, which starts at its source frame.
        w.writeAttribute("offset", fcp_time(e, c.src_in + m.rec_in - c.rec_in));
        w.writeAttribute("name", QString::fromStdString(file_name(e.music)));
        w.writeAttribute("start", fcp_time(e, m.music_in));
        w.writeAttribute("duration", fcp_time(e, m.frames));
        w.writeStartElement("adjust-volume");
        w.writeAttribute("amount", db(e.volume));
        // The param element is written only if it will hold a fade; pieces in the middle of a
        // looped stretch carry neither flag.
        if ((m.fade_in && e.fade_in > 0) || (m.fade_out && e.fade_out > 0)) {
            w.writeStartElement("param");
            w.writeAttribute("name", "amount");
            const auto fade = [&](const char* tag, double seconds) {
                w.writeEmptyElement(tag);
                w.writeAttribute("type", "linear");
                w.writeAttribute("duration", fcp_time(e, std::llround(seconds * e.rate())));
            };
            if (m.fade_in && e.fade_in > 0) fade("fadeIn", e.fade_in);
            if (m.fade_out && e.fade_out > 0) fade("fadeOut", e.fade_out);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    }
}

// The FCPXML DTD fixes the order of a clip's children: the time map, then the volume, then
// connected clips. Keep the blocks below in that order.
void fcp_clip(QXmlStreamWriter& w, const EditPlan& e, size_t i) {
    const EditClip& c = e.clips[i];
    w.writeStartElement("asset-clip");
    w.writeAttribute("ref", "r2");
    w.writeAttribute("offset", fcp_time(e, c.rec_in));
    w.writeAttribute("name", QString::fromStdString(clip_name(e, i)));
    w.writeAttribute("start", fcp_time(e, c.src_in));
    w.writeAttribute("duration", fcp_time(e, c.frames));
    w.writeAttribute("format", "r1");
    if (c.factor != 1.0) {
        // The clip's own time runs from its source frame; the map stretches it over the source
        // at exactly the part's speed.
        w.writeStartElement("timeMap");
        // With src_in 100, 50 frames and speed 2, the map runs from 100 to 100 and from 150 to
        // 200. The end value can be fractional, such as 49.5 frames for 33 at speed 1.5, hence the
        // exact time form.
        const double from = static_cast<double>(c.src_in);
        for (const auto& [time, value] :
             {std::pair{from, from}, std::pair{from + static_cast<double>(c.frames),
                                               from + static_cast<double>(c.frames) * c.factor}}) {
            w.writeEmptyElement("timept");
            w.writeAttribute("time", fcp_time_exact(e, time));
            w.writeAttribute("value", fcp_time_exact(e, value));
            w.writeAttribute("interp", "linear");
        }
        w.writeEndElement();
    }
    // This silences only the clip's own sound; the music nested in it carries its own volume.
    if (c.muted) {
        w.writeEmptyElement("adjust-volume");
        w.writeAttribute("amount", "-96dB");
    }
    fcp_music(w, e, c);
    w.writeEndElement();
}

}  // namespace

std::string fcpxml_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD("<!DOCTYPE fcpxml>");
    w.writeStartElement("fcpxml");
    w.writeAttribute("version", "1.9");
    w.writeStartElement("resources");
    w.writeEmptyElement("format");
    w.writeAttribute("id", "r1");
    w.writeAttribute("frameDuration", fcp_time(e, 1));
    w.writeAttribute("width", QString::number(e.width));
    w.writeAttribute("height", QString::number(e.height));
    fcp_asset(w, "r2", e.source, e, e.source_frames, true, e.has_audio, e.tracks);
    if (!e.music.empty()) fcp_asset(w, "r3", e.music, e, e.music_frames, false, true);
    w.writeEndElement();
    w.writeStartElement("library");
    w.writeStartElement("event");
    w.writeAttribute("name", "Brelvik");
    w.writeStartElement("project");
    w.writeAttribute("name", QString::fromStdString(e.name));
    w.writeStartElement("sequence");
    w.writeAttribute("format", "r1");
    w.writeAttribute("duration", fcp_time(e, e.total_frames));
    w.writeAttribute("tcStart", "0s");
    // Asking timecode() for its separator keeps the drop-frame rule in one place, so this flag
    // matches the time codes written elsewhere.
    w.writeAttribute("tcFormat", timecode(0, e.rate_num, e.rate_den).find(';') != std::string::npos
                                     ? "DF"
                                     : "NDF");
    w.writeAttribute("audioLayout", "stereo");
    w.writeAttribute("audioRate", "48k");
    w.writeStartElement("spine");
    for (size_t i = 0; i < e.clips.size(); ++i) fcp_clip(w, e, i);
    // Closes every element still open, from the spine out to the root.
    w.writeEndDocument();
    return out.toStdString();
}

}  // namespace brelvik::interchange
