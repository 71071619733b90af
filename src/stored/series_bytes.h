// How the cache writes a series: lists of numbers in a QDataStream, each series in bytes of its
// own that must read back whole.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <optional>
#include <vector>

#include "common/types.h"

namespace brelvik::core {

// A list of numbers: its length, then the numbers. Reading refuses a length the stream cannot
// hold.
void write_values(QDataStream& out, const std::vector<double>& v);
bool read_values(QDataStream& in, std::vector<double>& v);

// The loudness series: its times, RMS and peak values.
void write_loudness(QDataStream& out, const LoudnessSeries& s);
bool read_loudness(QDataStream& in, LoudnessSeries& s);

// The voice series (its start and step, then the probabilities) and the small pictures.
bool read_voice(QDataStream& in, VoiceSeries& voice);
bool read_thumbnails(QDataStream& in, Thumbnails& t);

// A series of timed samples as two lists, the times and the values.
template <class Sample>
void write_timed(QDataStream& out, const std::vector<Sample>& series, double Sample::*value) {
    std::vector<double> times, values;
    for (const Sample& s : series) {
        times.push_back(s.time);
        values.push_back(s.*value);
    }
    write_values(out, times);
    write_values(out, values);
}

template <class Sample>
bool read_timed(QDataStream& in, std::vector<Sample>& series, double Sample::*value) {
    std::vector<double> times, values;
    if (!read_values(in, times) || !read_values(in, values) || times.size() != values.size())
        return false;
    series.resize(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        series[i].time = times[i];
        series[i].*value = values[i];
    }
    return true;
}

// A series' bytes, written by `write` into a stream of their own.
template <typename Write>
QByteArray blob(Write&& write) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(QDataStream::Qt_6_0);
    write(out);
    return bytes;
}

// Reads a series' bytes whole with `read`; false for anything short, long or malformed.
template <typename Read>
bool unblob(const QByteArray& bytes, Read&& read) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_6_0);
    return read(in) && in.status() == QDataStream::Ok && in.atEnd();
}

// The series a variant's bytes hold, when there are such bytes and they read whole.
template <typename T, typename Read>
std::optional<T> decoded(const QByteArray* bytes, Read&& read) {
    if (!bytes) return std::nullopt;
    T value;
    if (!unblob(*bytes, [&](QDataStream& in) { return read(in, value); })) return std::nullopt;
    return value;
}

}  // namespace brelvik::core
