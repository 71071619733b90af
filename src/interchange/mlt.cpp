#include <QStringList>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "common/numfmt.h"
#include "edit_plan.h"
#include "formats.h"

namespace brelvik::interchange {
namespace {

void mlt_property(QXmlStreamWriter& w, const char* name, const QString& value) {
    w.writeStartElement("property");
    w.writeAttribute("name", name);
    w.writeCharacters(value);
    w.writeEndElement();
}

// The producer of the source at a speed; for the cut's sound track t (from 2) its own, which
// plays that track alone.
QString mlt_speed_id(double factor, size_t track = 1) {
    return "source_x" + QString::fromStdString(fmt::shortest(factor)).replace('.', '_') +
           (track > 1 ? "_a" + QString::number(track) : QString());
}

// One producer per speed (and per further sound track): the source as it is, or through a time
// warp of that speed. The warp plays the sound at the raised pitch of its speed: MLT's pitch
// keeping (RubberBand) starts every part a quarter of a second late, shifts its sound against the
// picture by tens of milliseconds after that and breaks up above about 8x, while the plain warp
// plays every sound with its picture.
void mlt_producers(QXmlStreamWriter& w, const EditPlan& e) {
    std::vector<double> speeds;
    for (const EditClip& c : e.clips) {
        if (std::find(speeds.begin(), speeds.end(), c.factor) == speeds.end())
            speeds.push_back(c.factor);
    }
    for (size_t t = 1; t <= std::max<size_t>(1, e.tracks.size()); ++t) {
        for (double k : speeds) {
            w.writeStartElement("producer");
            w.writeAttribute("id", mlt_speed_id(k, t));
            const QString path = QString::fromStdString(e.source);
            mlt_property(w, "length", QString::number(warped_length(e, k)));
            mlt_property(w, "eof", "pause");
            if (k == 1.0) {
                mlt_property(w, "resource", path);
                mlt_property(w, "mlt_service", "avformat");
            } else {
                mlt_property(w, "resource", QString::fromStdString(fmt::shortest(k)) + ":" + path);
                mlt_property(w, "mlt_service", "timewarp");
                mlt_property(w, "warp_pitch", "0");
            }
            if (t > 1) {
                mlt_property(w, "audio_index", QString::number(e.tracks[t - 1].index));
                mlt_property(w, "video_index", "-1");
            }
            w.writeEndElement();
        }
    }
    if (!e.music.empty()) {
        w.writeStartElement("producer");
        w.writeAttribute("id", "music");
        mlt_property(w, "length", QString::number(e.music_frames));
        mlt_property(w, "eof", "pause");
        mlt_property(w, "resource", QString::fromStdString(e.music));
        mlt_property(w, "mlt_service", "avformat");
        w.writeEndElement();
    }
}

// A volume filter: a gain, or level keyframes (dB) that carry the gain themselves, since MLT's
// volume filter leaves the gain out whenever a level is given.
void mlt_volume(QXmlStreamWriter& w, double gain, const QString& level = {}, long long in = -1,
                long long out = -1) {
    w.writeStartElement("filter");
    if (in >= 0) {
        w.writeAttribute("in", QString::number(in));
        w.writeAttribute("out", QString::number(out));
    }
    mlt_property(w, "mlt_service", "volume");
    if (level.isEmpty())
        mlt_property(w, "gain", QString::fromStdString(fmt::shortest(gain)));
    else
        mlt_property(w, "level", level);
    w.writeEndElement();
}

// The cut's picture with its first sound track ("main"), or its sound track t (from 2) alone.
void mlt_main(QXmlStreamWriter& w, const EditPlan& e, size_t track = 1) {
    w.writeStartElement("playlist");
    w.writeAttribute("id", track > 1 ? "audio_" + QString::number(track) : QString("main"));
    for (const EditClip& c : e.clips) {
        // A warped producer counts frames of the clip as it plays: its first frame is the whole
        // warped frame nearest to the part's first source frame.
        const long long in = warped_in(e, c);
        w.writeStartElement("entry");
        w.writeAttribute("producer", mlt_speed_id(c.factor, track));
        w.writeAttribute("in", QString::number(in));
        w.writeAttribute("out", QString::number(in + c.frames - 1));
        if (c.muted) mlt_volume(w, 0.0);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The level keys of a music stretch's fades (dB, in frames of the stretch; "" where it does not
// fade). The build fades each part's music in from the part's start and out up to its end, in a
// straight line in amplitude, also where the music file ends within the part and a second
// stretch continues it; MLT runs straight lines between keys in dB, so one key per frame of a
// fade follows the build's curve. The music's volume is added to every key.
QString fade_keys(const EditPlan& e, const MusicClip& m) {
    if (e.volume <= 0.0) return {};
    const auto part = std::find_if(e.clips.begin(), e.clips.end(), [&](const EditClip& c) {
        return c.rec_in <= m.rec_in && m.rec_in < c.rec_in + c.frames;
    });
    if (part == e.clips.end()) return {};
    const double rate = e.rate();
    const double fi = std::max(0.0, e.fade_in), fo = std::max(0.0, e.fade_out);
    const double length = static_cast<double>(part->frames) / rate;
    const double out_start = std::max(0.0, length - fo);
    const auto gain = [&](long long f) {
        const double t = static_cast<double>(m.rec_in - part->rec_in + f) / rate;
        const double in = fi > 0.0 ? std::min(1.0, t / fi) : 1.0;
        const double out =
            fo > 0.0 && t > out_start ? std::max(0.0, 1.0 - (t - out_start) / fo) : 1.0;
        return in * out;
    };
    const double volume_db = 20.0 * std::log10(e.volume);
    QStringList keys;
    for (long long f = 0; f < m.frames; ++f) {
        // Every frame in a fade, and the whole-level frames beside one.
        const bool beside = (f > 0 && gain(f - 1) < 1.0) || (f + 1 < m.frames && gain(f + 1) < 1.0);
        if (gain(f) >= 1.0 && !beside) continue;
        const double db = 20.0 * std::log10(std::max(gain(f), 0.001)) + volume_db;
        keys << QString::number(f) + "=" + QString::fromStdString(fmt::fixed(db, 3));
    }
    return keys.join(';');
}

// The music bed: blanks between the stretches, each at the music's volume with its fades as
// level keyframes.
void mlt_music(QXmlStreamWriter& w, const EditPlan& e) {
    w.writeStartElement("playlist");
    w.writeAttribute("id", "music_bed");
    long long at = 0;
    for (const MusicClip& m : e.music_clips) {
        if (m.rec_in > at) {
            w.writeEmptyElement("blank");
            w.writeAttribute("length", QString::number(m.rec_in - at));
        }
        w.writeStartElement("entry");
        w.writeAttribute("producer", "music");
        w.writeAttribute("in", QString::number(m.music_in));
        w.writeAttribute("out", QString::number(m.music_in + m.frames - 1));
        // Keyframes in ascending order, counted from the stretch's start (the filter's range is
        // the entry's, or its keys would be read at the music file's position).
        const QString keys = fade_keys(e, m);
        mlt_volume(w, e.volume, keys, m.music_in, m.music_in + m.frames - 1);
        w.writeEndElement();
        at = m.rec_in + m.frames;
    }
    w.writeEndElement();
}

}  // namespace

std::string mlt_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("mlt");
    w.writeAttribute("LC_NUMERIC", "C");
    w.writeAttribute("title", QString::fromStdString(e.name));
    w.writeEmptyElement("profile");
    w.writeAttribute("description", QString::fromStdString(e.name));
    w.writeAttribute("width", QString::number(e.width));
    w.writeAttribute("height", QString::number(e.height));
    w.writeAttribute("progressive", "1");
    w.writeAttribute("sample_aspect_num", "1");
    w.writeAttribute("sample_aspect_den", "1");
    w.writeAttribute("display_aspect_num", QString::number(e.width));
    w.writeAttribute("display_aspect_den", QString::number(e.height));
    w.writeAttribute("frame_rate_num", QString::number(e.rate_num));
    w.writeAttribute("frame_rate_den", QString::number(e.rate_den));
    // The colour matrix MLT and ffmpeg assume for an untagged source of this height, so that
    // pictures pass through unconverted.
    w.writeAttribute("colorspace", e.height >= 720 ? "709" : "601");
    mlt_producers(w, e);
    mlt_main(w, e);
    for (size_t t = 2; t <= e.tracks.size(); ++t) mlt_main(w, e, t);
    if (!e.music.empty()) mlt_music(w, e);
    w.writeStartElement("tractor");
    w.writeAttribute("id", "timeline");
    w.writeAttribute("in", "0");
    w.writeAttribute("out", QString::number(std::max(0LL, e.total_frames - 1)));
    w.writeStartElement("multitrack");
    w.writeEmptyElement("track");
    w.writeAttribute("producer", "main");
    QStringList sound_only;
    for (size_t t = 2; t <= e.tracks.size(); ++t) sound_only << "audio_" + QString::number(t);
    if (!e.music.empty()) sound_only << "music_bed";
    for (const QString& id : sound_only) {
        w.writeEmptyElement("track");
        w.writeAttribute("producer", id);
        w.writeAttribute("hide", "video");
    }
    w.writeEndElement();
    // The further sound tracks and the music are mixed into the sound of the main track.
    for (int b = 1; b <= sound_only.size(); ++b) {
        w.writeStartElement("transition");
        mlt_property(w, "mlt_service", "mix");
        mlt_property(w, "a_track", "0");
        mlt_property(w, "b_track", QString::number(b));
        mlt_property(w, "always_active", "1");
        mlt_property(w, "sum", "1");
        w.writeEndElement();
    }
    w.writeEndDocument();
    return out.toStdString();
}

}  // namespace brelvik::interchange
