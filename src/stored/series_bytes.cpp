/*
 * Writes and reads the lists of numbers that make up a cached series. Each reader takes the lists
 * in the order they were written and returns false when one is cut short or their lengths
 * disagree; its target may then be partly filled.
 */
#include "series_bytes.h"

#include <QList>

namespace brelvik::core {

void write_values(QDataStream& out, const std::vector<double>& v) {
    out << static_cast<quint64>(v.size());
    for (double x : v) out << x;
}

// The length is tested before the resize, so a garbage count cannot ask for a huge allocation:
// with 80 bytes left, 10 passes and 11 fails.
bool read_values(QDataStream& in, std::vector<double>& v) {
    quint64 n = 0;
    in >> n;
    // Eight bytes per value must still be there; guards against a length read from garbage.
    if (in.status() != QDataStream::Ok ||
        n > static_cast<quint64>(in.device()->bytesAvailable()) / 8) {
        return false;
    }
    v.resize(static_cast<size_t>(n));
    for (double& x : v) in >> x;
    return in.status() == QDataStream::Ok;
}

void write_loudness(QDataStream& out, const LoudnessSeries& s) {
    write_values(out, s.times);
    write_values(out, s.rms);
    write_values(out, s.peak);
}

bool read_loudness(QDataStream& in, LoudnessSeries& s) {
    return read_values(in, s.times) && read_values(in, s.rms) && read_values(in, s.peak) &&
           s.rms.size() == s.times.size() && s.peak.size() == s.times.size();
}

// The first list must hold exactly the start and the step; the voice is touched only after both
// lists are read.
bool read_voice(QDataStream& in, VoiceSeries& voice) {
    std::vector<double> head, values;
    if (!read_values(in, head) || !read_values(in, values) || head.size() != 2) return false;
    voice.start = head[0];
    voice.step = head[1];
    voice.probability.assign(values.begin(), values.end());
    return true;
}

// Pictures are appended, so the target should start empty.
bool read_thumbnails(QDataStream& in, Thumbnails& t) {
    std::vector<double> head;
    QList<QByteArray> pictures;
    if (!read_values(in, head) || head.size() != 1) return false;
    in >> pictures;
    if (in.status() != QDataStream::Ok) return false;
    t.step = head[0];
    for (const QByteArray& p : pictures) t.jpeg.push_back(p.toStdString());
    return true;
}

}  // namespace brelvik::core
