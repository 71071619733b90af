/*
 * Writes the edit plan as an xmeml sequence in one forward pass over an XML stream, the picture
 * track first, then the sound tracks, then the music. Since nothing can be changed once written, a
 * flag passed by reference remembers whether a file's full description is already out. The clip
 * item ids come from one numbering that the links between picture and sound rely on and that the
 * music continues. Each start of an element needs its matching end, and some helpers leave
 * elements open for their caller.
 */
#include <QXmlStreamWriter>
#include <cmath>

#include "common/numfmt.h"
#include "edit_plan.h"
#include "formats.h"

namespace brelvik::interchange {

namespace {

void xml_rate(QXmlStreamWriter& w, const EditPlan& e) {
    w.writeStartElement("rate");
    // The timebase is the nominal whole rate and the flag tells the true one: 30000/1001 rounds to
    // 30 with TRUE, 25/1 gives 25 with FALSE.
    w.writeTextElement("timebase", QString::number(std::llround(e.rate())));
    w.writeTextElement("ntsc", e.rate_den == 1001 ? "TRUE" : "FALSE");
    w.writeEndElement();
}

// The file's time code: it starts at 00:00:00:00.
void xml_timecode(QXmlStreamWriter& w, const EditPlan& e) {
    const std::string zero = timecode(0, e.rate_num, e.rate_den);
    w.writeStartElement("timecode");
    xml_rate(w, e);
    w.writeTextElement("string", QString::fromStdString(zero));
    w.writeTextElement("frame", "0");
    // The kind of time code is read off the text for frame 0: a semicolon in it means drop frame.
    w.writeTextElement("displayformat", zero.find(';') != std::string::npos ? "DF" : "NDF");
    w.writeEndElement();
}

// A file is described in full where it first appears and named by its id after that.
void xml_file(QXmlStreamWriter& w, const EditPlan& e, const QString& id, const std::string& path,
              long long frames, bool video, const std::vector<int>& channels, bool& written) {
    w.writeStartElement("file");
    w.writeAttribute("id", id);
    // The flag belongs to one file id, so "file-1" and "file-2" each need their own. Once it is
    // set, the element holds its id and nothing else.
    if (!written) {
        written = true;
        w.writeTextElement("name", QString::fromStdString(file_name(path)));
        w.writeTextElement("pathurl", QString::fromStdString(file_url(path)));
        xml_rate(w, e);
        w.writeTextElement("duration", QString::number(frames));
        if (video) xml_timecode(w, e);
        w.writeStartElement("media");
        if (video) w.writeEmptyElement("video");
        for (const int n : channels) {
            w.writeStartElement("audio");
            // A channel count of zero or less is written as 2.
            w.writeTextElement("channelcount", QString::number(n > 0 ? n : 2));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

void xml_parameter(QXmlStreamWriter& w, const char* id, const QString& value) {
    w.writeStartElement("parameter");
    w.writeTextElement("parameterid", id);
    w.writeTextElement("name", id);
    w.writeTextElement("value", value);
    w.writeEndElement();
}

// Leaves both the filter and the effect open so that the caller can add parameters. The caller
// must then end two elements, the effect and the filter.
void xml_effect(QXmlStreamWriter& w, const char* name, const char* id, const char* category,
                const char* media) {
    w.writeStartElement("filter");
    w.writeStartElement("effect");
    w.writeTextElement("name", name);
    w.writeTextElement("effectid", id);
    w.writeTextElement("effectcategory", category);
    w.writeTextElement("effecttype", category);
    w.writeTextElement("mediatype", media);
}

// Clip item ids: the picture's items first, then each sound track's, then the music's.
QString xml_item_id(const EditPlan& e, size_t clip, size_t track) {
    // Both arguments count from 0, and track 0 is the picture. With 3 clips, clip 1 on track 2
    // gets 2 * 3 + 1 + 1 = 8. The ids can be worked out before their items are written, which lets
    // a link point forward.
    return "clipitem-" + QString::number(track * e.clips.size() + clip + 1);
}

// A kept part as a clip item on the picture track (`track` 0) or sound track `track`: start/end
// on the record side; in/out count frames of the clip as it plays (the source's frames divided by
// the speed), as with Time Remap. Each item links to the part's items on the other tracks.
void xml_clipitem(QXmlStreamWriter& w, const EditPlan& e, size_t i, size_t track,
                  bool& file_written) {
    const EditClip& c = e.clips[i];
    const bool video = track == 0;
    w.writeStartElement("clipitem");
    w.writeAttribute("id", xml_item_id(e, i, track));
    w.writeTextElement("name", QString::fromStdString(clip_name(e, i)));
    w.writeTextElement("enabled", "TRUE");
    w.writeTextElement("duration", QString::number(warped_length(e, c.factor)));
    xml_rate(w, e);
    const long long in = warped_in(e, c);
    w.writeTextElement("start", QString::number(c.rec_in));
    // The ends are exclusive: a part of 25 frames at 100 ends at 125. Both ranges add the same
    // frame count, so in/out is as long as start/end at any speed.
    w.writeTextElement("end", QString::number(c.rec_in + c.frames));
    w.writeTextElement("in", QString::number(in));
    w.writeTextElement("out", QString::number(in + c.frames));
    std::vector<int> channels;
    for (const media::AudioTrack& t : e.tracks) channels.push_back(t.channels);
    // The file is described with its picture and all its sound tracks whichever item comes first,
    // so sound items pass true for the picture too.
    xml_file(w, e, "file-1", e.source, e.source_frames, true, channels, file_written);
    if (c.factor != 1.0) {
        xml_effect(w, "Time Remap", "timeremap", "motion", video ? "video" : "audio");
        xml_parameter(w, "variablespeed", "0");
        // The speed is a percentage: a factor of 1.5 is written as 150.
        xml_parameter(w, "speed", QString::fromStdString(fmt::shortest(c.factor * 100.0)));
        xml_parameter(w, "reverse", "FALSE");
        xml_parameter(w, "frameblending", "FALSE");
        w.writeEndElement();
        w.writeEndElement();
    }
    // A muted part keeps its sound items at level 0, so the links and clip indexes below still
    // hold.
    if (!video && c.muted) {
        xml_effect(w, "Audio Levels", "audiolevels", "audiolevels", "audio");
        xml_parameter(w, "level", "0");
        w.writeEndElement();
        w.writeEndElement();
    }
    if (!video) {
        w.writeStartElement("sourcetrack");
        w.writeTextElement("mediatype", "audio");
        w.writeTextElement("trackindex", QString::number(track));
        w.writeEndElement();
    }
    // The list includes the item itself. The track index counts within its medium, so the
    // picture's is 1 and sound track t's is t. One clip index serves all the links because every
    // one of these tracks holds the same parts in the same order.
    for (size_t t = 0; t <= e.tracks.size(); ++t) {
        w.writeStartElement("link");
        w.writeTextElement("linkclipref", xml_item_id(e, i, t));
        w.writeTextElement("mediatype", t == 0 ? "video" : "audio");
        w.writeTextElement("trackindex", QString::number(t == 0 ? 1 : t));
        w.writeTextElement("clipindex", QString::number(i + 1));
        if (t > 0) w.writeTextElement("groupindex", "1");
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The music's level: its volume, with the stretch's fades as keyframes (frames of the stretch).
void xml_music_level(QXmlStreamWriter& w, const EditPlan& e, const MusicClip& m) {
    // The plan's fades are in seconds and are rounded to frames: 0.5 s at 25 frames a second is
    // 12.5, which becomes 13.
    const long long fi = m.fade_in ? std::llround(e.fade_in * e.rate()) : 0;
    const long long fo = m.fade_out ? std::llround(e.fade_out * e.rate()) : 0;
    const long long last = m.frames;
    // A fade-in longer than the stretch is cut to the stretch's length.
    const long long in_end = std::min(fi, last);
    std::vector<std::pair<long long, double>> points;
    if (fi > 0) points.insert(points.end(), {{0, 0.0}, {in_end, e.volume}});
    // The fade-out does not start before the fade-in has ended. In 100 frames with fades of 13 and
    // 25, the points are 0, 13, 75 and 100; in 20 frames the third would fall at -5 and is moved
    // to 13.
    if (fo > 0) points.insert(points.end(), {{std::max(in_end, last - fo), e.volume}, {last, 0.0}});
    const QString volume = QString::fromStdString(fmt::shortest(e.volume));
    xml_effect(w, "Audio Levels", "audiolevels", "audiolevels", "audio");
    w.writeStartElement("parameter");
    w.writeTextElement("parameterid", "level");
    w.writeTextElement("name", "Level");
    w.writeTextElement("valuemin", "0");
    w.writeTextElement("valuemax", "3.98109");
    w.writeTextElement("value", volume);
    long long before = -1;
    for (const auto& [frame, level] : points) {
        // Keeps the keyframes strictly ascending: of points on the same frame the first one stays,
        // such as the doubled 13 in a short stretch.
        if (frame <= before) continue;
        before = frame;
        w.writeStartElement("keyframe");
        // Keyframe times count from the start of the music file, as in/out do: frame 13 of a
        // stretch that begins at music frame 500 is written as 513.
        w.writeTextElement("when", QString::number(m.music_in + frame));
        w.writeTextElement("value", QString::fromStdString(fmt::shortest(level)));
        w.writeEndElement();
    }
    // Ends the parameter, then the effect and the filter that xml_effect left open.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

void xml_music(QXmlStreamWriter& w, const EditPlan& e) {
    bool written = false;
    w.writeStartElement("track");
    // Continues after the last id that xml_item_id can give: 2 sound tracks and 3 clips use 1 to
    // 9, so the first music item is 10.
    size_t n = (e.tracks.size() + 1) * e.clips.size();
    for (const MusicClip& m : e.music_clips) {
        w.writeStartElement("clipitem");
        w.writeAttribute("id", "clipitem-" + QString::number(++n));
        w.writeTextElement("name", QString::fromStdString(file_name(e.music)));
        w.writeTextElement("duration", QString::number(e.music_frames));
        xml_rate(w, e);
        w.writeTextElement("start", QString::number(m.rec_in));
        w.writeTextElement("end", QString::number(m.rec_in + m.frames));
        w.writeTextElement("in", QString::number(m.music_in));
        w.writeTextElement("out", QString::number(m.music_in + m.frames));
        xml_file(w, e, "file-2", e.music, e.music_frames, false, {2}, written);
        xml_music_level(w, e, m);
        w.writeEndElement();
    }
    w.writeEndElement();
}

}  // namespace

std::string xmeml_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD("<!DOCTYPE xmeml>");
    w.writeStartElement("xmeml");
    w.writeAttribute("version", "4");
    w.writeStartElement("sequence");
    w.writeAttribute("id", "sequence-1");
    w.writeTextElement("name", QString::fromStdString(e.name));
    w.writeTextElement("duration", QString::number(e.total_frames));
    xml_rate(w, e);
    w.writeStartElement("media");
    w.writeStartElement("video");
    w.writeStartElement("format");
    w.writeStartElement("samplecharacteristics");
    xml_rate(w, e);
    w.writeTextElement("width", QString::number(e.width));
    w.writeTextElement("height", QString::number(e.height));
    w.writeEndElement();
    w.writeEndElement();
    // Shared by the picture and sound loops below, so the source is described in the first picture
    // item and later items refer to it by id.
    bool file_written = false;
    w.writeStartElement("track");
    for (size_t i = 0; i < e.clips.size(); ++i) xml_clipitem(w, e, i, 0, file_written);
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement("audio");
    for (size_t t = 1; t <= e.tracks.size(); ++t) {
        w.writeStartElement("track");
        for (size_t i = 0; i < e.clips.size(); ++i) xml_clipitem(w, e, i, t, file_written);
        w.writeEndElement();
    }
    if (!e.music.empty()) xml_music(w, e);
    // Also ends the elements still open here: the audio, the media, the sequence and the root.
    w.writeEndDocument();
    return out.toStdString();
}

}  // namespace brelvik::interchange
