/*
 * Keeps measurements on disk, one file per key, so that a recording need not be measured again.
 * measurement_key describes the file and the settings as text, and entry_path hashes that text
 * into a file name. store writes a header with the full key, followed by the data; find reads the
 * same fields in the same order and treats any mismatch as a miss. A hit renews the entry's file
 * time, and prune, run after each successful store, deletes the entries whose time is oldest.
 */
#include "analysis_cache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <system_error>
#include <vector>

#include "analysis/filters.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace brelvik::core {
namespace {

namespace fs = std::filesystem;

constexpr quint32 kMagic = 0x42525653;  // "BRVS"
// Raise this whenever the order or type of the fields written by store changes; find then rejects
// older entries instead of misreading them.
constexpr quint32 kFormat = 1;
// prune looks at files with this extension alone, so anything else in the folder is left in place.
constexpr const char* kSuffix = ".series";

// The count goes first, as 64 bits, because read_series needs it to size the vector and to check
// it against the bytes left.
void write_series(QDataStream& out, const std::vector<double>& v) {
    out << static_cast<quint64>(v.size());
    for (double x : v) out << x;
}

bool read_series(QDataStream& in, std::vector<double>& v) {
    quint64 n = 0;
    in >> n;
    // Eight bytes per value must still be there; guards against a length read from garbage.
    if (in.status() != QDataStream::Ok ||
        n > static_cast<quint64>(in.device()->bytesAvailable()) / 8)
        return false;
    // By now the count is known to fit: with 800 bytes left, anything above 100 has been refused.
    // Dividing the bytes, rather than multiplying n by 8, avoids overflow for a huge n.
    v.resize(static_cast<size_t>(n));
    for (double& x : v) in >> x;
    return in.status() == QDataStream::Ok;
}

void write_loudness(QDataStream& out, const LoudnessSeries& s) {
    write_series(out, s.times);
    write_series(out, s.rms);
    write_series(out, s.peak);
}

bool read_loudness(QDataStream& in, LoudnessSeries& s) {
    // The three series are read in the order write_loudness wrote them. They must be equally long,
    // since one index addresses the same block in all of them.
    return read_series(in, s.times) && read_series(in, s.rms) && read_series(in, s.peak) &&
           s.rms.size() == s.times.size() && s.peak.size() == s.times.size();
}

}  // namespace

std::string measurement_key(const std::string& input, double audio_step, long long motion_fps,
                            double scene_thresh) {
    std::error_code ec;
    // Resolving links and relative parts lets different spellings of a path share one entry. The
    // file must exist; otherwise the key is empty, which find and store both refuse.
    const fs::path canonical = fs::canonical(paths::fs_path(input), ec);
    if (ec) return {};
    const auto size = fs::file_size(canonical, ec);
    if (ec) return {};
    const auto modified = fs::last_write_time(canonical, ec);
    if (ec) return {};
    // A change in any of these values gives another key, so an outdated entry is no longer found
    // and stays until prune removes it. fmt::shortest gives different doubles different texts, so
    // two close steps cannot share a key.
    return "path=" + paths::utf8(canonical) + "\nsize=" + std::to_string(size) +
           "\nmodified=" + std::to_string(modified.time_since_epoch().count()) +
           "\naudio_step=" + fmt::shortest(audio_step) +
           "\nmotion_fps=" + std::to_string(motion_fps) +
           "\nscene_thresh=" + fmt::shortest(scene_thresh) +
           "\nsample_rate=" + std::to_string(analysis::SAMPLE_RATE) +
           "\nspeech_band=" + std::to_string(analysis::SPEECH_LOW_HZ) + "-" +
           std::to_string(analysis::SPEECH_HIGH_HZ) + "\n";
}

AnalysisCache AnalysisCache::user() {
    return AnalysisCache(platform::cache_folder());
}

fs::path AnalysisCache::entry_path(const std::string& key) const {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
    // The first 32 hex digits are 128 bits of the hash: a name of fixed length, whatever
    // characters the path holds. find compares the stored key in full, so even a collision would
    // not return another recording's data.
    return m_folder / (hash.toHex().left(32).toStdString() + kSuffix);
}

std::optional<Measurements> AnalysisCache::find(const std::string& key) const {
    if (m_folder.empty() || key.empty()) return std::nullopt;
    const fs::path path = entry_path(key);
    QFile file(QString::fromStdString(paths::utf8(path)));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QDataStream in(&file);
    // Must equal the version set in store, as it governs how Qt encodes the values.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, format = 0;
    QByteArray stored_key;
    in >> magic >> format >> stored_key;
    // A failed read leaves the stream's status set, so one check after several reads covers them
    // all.
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat ||
        stored_key.toStdString() != key) {
        return std::nullopt;
    }
    Measurements m;
    qint64 fps = 0;
    in >> m.duration >> m.audio_step >> fps >> m.scene_thresh;
    m.motion_fps = fps;
    std::vector<double> motion_times, motion_values;
    // The order of this chain is the order of the file. The atEnd test also refuses an entry with
    // bytes left over.
    if (in.status() != QDataStream::Ok || !read_loudness(in, m.audio) ||
        !read_loudness(in, m.speech) || !read_series(in, motion_times) ||
        !read_series(in, motion_values) || motion_values.size() != motion_times.size() ||
        !read_series(in, m.cuts) || !in.atEnd()) {
        return std::nullopt;
    }
    m.motion.reserve(motion_times.size());
    for (size_t i = 0; i < motion_times.size(); ++i)
        m.motion.push_back({motion_times[i], motion_values[i]});
    file.close();
    std::error_code ec;
    // Marks the entry as recently used for prune. A failure is ignored, because the data has been
    // read and the entry merely keeps its older time.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return m;
}

bool AnalysisCache::store(const std::string& key, const Measurements& m) const {
    if (m_folder.empty() || key.empty()) return false;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    // The data goes to a temporary file until commit, so returning early leaves an existing entry
    // untouched and no half-written one under its name.
    QSaveFile file(QString::fromStdString(paths::utf8(entry_path(key))));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kFormat << QByteArray::fromStdString(key);
    out << m.duration << m.audio_step << static_cast<qint64>(m.motion_fps) << m.scene_thresh;
    write_loudness(out, m.audio);
    write_loudness(out, m.speech);
    // Times and values are split into two plain series so that write_series can store them; find
    // pairs them again by index.
    std::vector<double> motion_times, motion_values;
    for (const MotionSample& s : m.motion) {
        motion_times.push_back(s.time);
        motion_values.push_back(s.value);
    }
    write_series(out, motion_times);
    write_series(out, motion_values);
    write_series(out, m.cuts);
    if (out.status() != QDataStream::Ok || !file.commit()) return false;
    prune();
    return true;
}

void AnalysisCache::prune() const {
    std::error_code ec;
    // The entries are gathered before any is removed, since deleting files during the iteration
    // could affect what it visits.
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(m_folder, ec)) {
        if (e.path().extension() != kSuffix) continue;
        std::error_code ec2;
        const auto t = e.last_write_time(ec2);
        // An entry whose time cannot be read, perhaps because it has just been deleted, is left
        // out and neither counted nor removed.
        if (!ec2) entries.emplace_back(t, e.path());
    }
    if (entries.size() <= m_keep) return;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Sorted newest first, the entries from index m_keep on are the oldest: with m_keep at 3 and
    // five entries, those at 3 and 4 go. One that cannot be removed is considered again after the
    // next store.
    for (size_t i = m_keep; i < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

}  // namespace brelvik::core
