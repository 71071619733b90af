/*
 * Keeps what was measured on a recording (series, small pictures) and the user's marks in one file
 * per recording, as a list of named byte blocks. The identity text from recording_identity is
 * hashed into the file name and also stored inside, so a read accepts only the file of that very
 * recording. Both finders load the whole list through read_entry and decode blocks by name. Both
 * writers load the old list first, replace their own blocks, write everything back and then prune.
 * An empty folder or identity turns each of these operations into a no-op.
 */
#include "analysis_cache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/filters.h"
#include "analysis/voice.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "media/scratch.h"
#include "platform/platform.h"
#include "series_bytes.h"

namespace brelvik::core {
namespace {

namespace fs = std::filesystem;

constexpr quint32 kMagic = 0x42525653;  // "BRVS"
// A file with another number reads as absent and the next store starts it afresh, so raise this
// whenever the byte layout of an entry changes.
constexpr quint32 kFormat = 3;
// Besides naming the files, this is the filter prune goes by: files with another extension in the
// folder are not touched.
constexpr const char* kSuffix = ".series";
// Series kept per recording, newest first (several thresholds or steps tried on one file).
constexpr size_t kVariants = 24;

// The name of a series under its settings (with the fixed settings of its analysis).
// The default track is the first one, so naming track 1 measures the same series.
std::string loudness_variant(double step, int loudness_track, int speech_track) {
    // Track 0 means the default and becomes 1, so 0 and 1 share a name. Tracks 0 and 1 add nothing
    // to it, while 0 and 2 add " tracks=1,2".
    const int loudness = std::max(1, loudness_track);
    const int speech = std::max(1, speech_track);
    return "loudness step=" + fmt::shortest(step) +
           " rate=" + std::to_string(analysis::SAMPLE_RATE) +
           " band=" + std::to_string(analysis::SPEECH_LOW_HZ) + "-" +
           std::to_string(analysis::SPEECH_HIGH_HZ) +
           (loudness == 1 && speech == 1
                ? std::string()
                : " tracks=" + std::to_string(loudness) + "," + std::to_string(speech));
}
// The model's hash and each processing setting are part of the name, so after a change of any of
// them the old series is no longer found and the voice is measured again.
std::string voice_variant(int speech_track) {
    return "voice model=" + std::string(analysis::VOICE_MODEL_SHA256) +
           " rate=" + std::to_string(analysis::VOICE_RATE) +
           " chunk=" + std::to_string(analysis::VOICE_CHUNK) +
           " cut=" + analysis::LowCut::variant() +
           " level=" + analysis::LevelNormaliser::variant() +
           " track=" + std::to_string(std::max(1, speech_track));
}
std::string motion_variant(long long fps) {
    return "motion fps=" + std::to_string(fps);
}
// The floor is in the name because scores below it are not in the series; another floor needs a
// new measurement.
std::string scenes_variant() {
    return "scene scores floor=" + fmt::shortest(SCENE_FLOOR);
}

using Variants = std::vector<std::pair<QByteArray, QByteArray>>;  // (name, bytes), newest first

// The user's marks on the recording, and its small pictures.
const std::string kMarksVariant = "marks";
const std::string kThumbnailsVariant = "thumbnails";

// A digest of the variants, stored after them: a file damaged inside a series is not taken.
QByteArray digest(const Variants& variants) {
    // Names and blocks are hashed in list order, so the check in read_entry holds only if the list
    // is read back in the order it was written.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const auto& [name, bytes] : variants) {
        hash.addData(name);
        hash.addData(bytes);
    }
    return hash.result();
}

// The variants of a recording's file; nothing for a missing, unreadable or foreign file.
std::optional<Variants> read_entry(const fs::path& path, const std::string& identity) {
    QFile file(QString::fromStdString(paths::utf8(path)));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QDataStream in(&file);
    // The version fixes how the stream codes its values and must stay the same as in write_entry,
    // whichever Qt the program runs with.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, format = 0, count = 0;
    QByteArray stored;
    in >> magic >> format >> stored >> count;
    // The count is tested before the list is sized from it, so a damaged header cannot ask for a
    // huge allocation.
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat ||
        stored.toStdString() != identity || count > kVariants) {
        return std::nullopt;
    }
    Variants variants(count);
    // A failed read leaves the stream's error status set, so the single test after the digest
    // covers all these reads.
    for (auto& [name, bytes] : variants) in >> name >> bytes;
    QByteArray check;
    in >> check;
    // Bytes left over after the digest also make the file unreadable, not just missing ones.
    if (in.status() != QDataStream::Ok || !in.atEnd() || check != digest(variants))
        return std::nullopt;
    return variants;
}

// The result points into the given list and is valid only while that list lives unchanged; nullptr
// when the name is not there.
const QByteArray* variant(const Variants& variants, const std::string& name) {
    for (const auto& [n, bytes] : variants) {
        if (n.toStdString() == name) return &bytes;
    }
    return nullptr;
}

// Removing the name first keeps it unique, and inserting at the front keeps the list newest first,
// so the cut at the end drops the blocks written longest ago.
void put(Variants& variants, const std::string& name, QByteArray bytes) {
    const QByteArray key = QByteArray::fromStdString(name);
    std::erase_if(variants, [&](const auto& v) { return v.first == key; });
    variants.insert(variants.begin(), {key, std::move(bytes)});
    if (variants.size() > kVariants) variants.resize(kVariants);
}

}  // namespace

namespace {

// A hash of the first and the last megabyte: content rewritten in place under the same size and
// times (or a copy moved over the file) reads differently here.
std::string content_sample(const fs::path& file, std::uintmax_t size) {
    // 1 << 20 is 1048576 bytes. A file up to that size is hashed whole by the first read; one of
    // 1.5 times that size is read from 0 and again from its middle third on, the two parts
    // overlapping.
    constexpr qint64 kPart = 1 << 20;
    QFile f(QString::fromStdString(paths::utf8(file)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(f.read(kPart));
    if (size > static_cast<std::uintmax_t>(kPart) && f.seek(static_cast<qint64>(size) - kPart))
        hash.addData(f.read(kPart));
    // 32 hex digits are the first 16 bytes of the digest.
    return hash.result().toHex().left(32).toStdString();
}

// Writes the whole file: the identity, the variants and their digest, replacing it atomically.
bool write_entry(const fs::path& path, const std::string& identity, const Variants& variants) {
    // The entry is built in memory first, so a failure while coding it leaves the old file as it
    // was. The order of fields must match read_entry.
    QByteArray entry;
    QDataStream out(&entry, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kFormat << QByteArray::fromStdString(identity)
        << static_cast<quint32>(variants.size());
    for (const auto& [name, bytes] : variants) out << name << bytes;
    out << digest(variants);
    if (out.status() != QDataStream::Ok) return false;
    // A result that tests as false counts as success here.
    return !media::write_whole_file(paths::utf8(path),
                                    std::string_view(entry.constData(), entry.size()));
}

}  // namespace

// The canonical path makes a link and its target share one entry. Any failure gives an empty
// identity, which the cache methods take as nothing to look up or keep.
std::string recording_identity(const std::string& input) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(paths::fs_path(input), ec);
    if (ec) return {};
    const auto size = fs::file_size(canonical, ec);
    if (ec) return {};
    const auto modified = fs::last_write_time(canonical, ec);
    if (ec) return {};
    const std::string sample = content_sample(canonical, size);
    if (sample.empty()) return {};
    // A change in any of these parts gives another text and so another file name; the entry under
    // the old name stays until prune drops it.
    return "path=" + paths::utf8(canonical) + "\nsize=" + std::to_string(size) +
           "\nmodified=" + std::to_string(modified.time_since_epoch().count()) +
           platform::file_change_stamp(canonical) + "\nsample=" + sample + "\n";
}

AnalysisCache AnalysisCache::user() {
    return AnalysisCache(platform::cache_folder());
}

// The name holds only half of the hash, which is one reason why read_entry still compares the full
// identity.
fs::path AnalysisCache::entry_path(const std::string& identity) const {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256);
    return m_folder / (hash.toHex().left(32).toStdString() + kSuffix);
}

// Reads the file once and looks up each series by the name its settings give. A series that is not
// there leaves its own field empty and does not affect the others.
CachedSeries AnalysisCache::find(const std::string& identity, double audio_step,
                                 long long motion_fps, int loudness_track, int speech_track) const {
    CachedSeries found;
    if (m_folder.empty() || identity.empty()) return found;
    const fs::path path = entry_path(identity);
    const std::optional<Variants> variants = read_entry(path, identity);
    if (!variants) return found;
    using Pair = std::pair<LoudnessSeries, LoudnessSeries>;
    // Both loudness series lie in one block, so they are found together or not at all.
    if (std::optional<Pair> pair = decoded<Pair>(
            variant(*variants, loudness_variant(audio_step, loudness_track, speech_track)),
            [](QDataStream& in, Pair& p) {
                return read_loudness(in, p.first) && read_loudness(in, p.second);
            })) {
        found.audio = std::move(pair->first);
        found.speech = std::move(pair->second);
    }
    found.voice = decoded<VoiceSeries>(variant(*variants, voice_variant(speech_track)), read_voice);
    found.motion = decoded<MotionSeries>(
        variant(*variants, motion_variant(motion_fps)),
        [](QDataStream& in, MotionSeries& m) { return read_timed(in, m, &MotionSample::value); });
    found.scenes = decoded<SceneScores>(
        variant(*variants, scenes_variant()),
        [](QDataStream& in, SceneScores& s) { return read_timed(in, s, &SceneScore::score); });
    found.thumbnails = decoded<Thumbnails>(variant(*variants, kThumbnailsVariant), read_thumbnails);
    // The write time is what prune sorts by, so touching the file marks the recording as used.
    // Thumbnails alone do not count, and a failed touch is ignored.
    if (found.audio || found.motion || found.scenes || found.voice) {
        std::error_code ec;
        fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    }
    return found;
}

bool AnalysisCache::store(const std::string& identity, const Measurements& m) const {
    if (m_folder.empty() || identity.empty()) return false;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const fs::path path = entry_path(identity);
    // Starting from the old list keeps the blocks of other settings and the marks; without it each
    // store would wipe them.
    Variants variants = read_entry(path, identity).value_or(Variants{});
    if (m.audio_step > 0.0) {
        put(variants, loudness_variant(m.audio_step, m.loudness_track, m.speech_track),
            blob([&](QDataStream& out) {
                write_loudness(out, m.audio);
                write_loudness(out, m.speech);
            }));
    }
    // An empty voice series is not written, so one stored earlier under the same name stays.
    if (!m.voice.empty()) {
        // The track the voice was really measured on wins: with voice_track 2 and speech_track 0
        // the name says track=2, with both 0 it says track=1.
        put(variants, voice_variant(m.voice_track > 0 ? m.voice_track : m.speech_track),
            blob([&](QDataStream& out) {
                write_values(out, {m.voice.start, m.voice.step});
                write_values(out, {m.voice.probability.begin(), m.voice.probability.end()});
            }));
    }
    // Motion and scenes are put without a test for empty, so an empty result replaces an older one
    // of the same name.
    put(variants, motion_variant(m.motion_fps),
        blob([&](QDataStream& out) { write_timed(out, m.motion, &MotionSample::value); }));
    put(variants, scenes_variant(),
        blob([&](QDataStream& out) { write_timed(out, m.scenes, &SceneScore::score); }));
    if (!m.thumbnails.empty()) {
        put(variants, kThumbnailsVariant, blob([&](QDataStream& out) {
                write_values(out, {m.thumbnails.step});
                QList<QByteArray> pictures;
                for (const std::string& p : m.thumbnails.jpeg)
                    pictures.push_back(QByteArray::fromStdString(p));
                out << pictures;
            }));
    }
    // Pruning comes after the write, so the new file is counted against the limit and, as the
    // latest written, sorts first.
    if (!write_entry(path, identity, variants)) return false;
    prune();
    return true;
}

bool AnalysisCache::store_marks(const std::string& identity, const Marks& marks) const {
    if (m_folder.empty() || identity.empty()) return false;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const fs::path path = entry_path(identity);
    Variants variants = read_entry(path, identity).value_or(Variants{});
    const QByteArray key = QByteArray::fromStdString(kMarksVariant);
    // The old marks go in any case; with an empty list nothing is put in their place, and the file
    // is still rewritten so that the removal lasts.
    std::erase_if(variants, [&](const auto& v) { return v.first == key; });
    if (!marks.empty()) {
        put(variants, kMarksVariant, blob([&](QDataStream& out) {
                // The marks are stored as three parallel lists, the kind as a number. find_marks
                // reads them in this same order.
                std::vector<double> starts, ends, kinds;
                for (const Mark& m : marks) {
                    starts.push_back(m.start);
                    ends.push_back(m.end);
                    kinds.push_back(static_cast<double>(m.kind));
                }
                write_values(out, starts);
                write_values(out, ends);
                write_values(out, kinds);
            }));
    }
    if (!write_entry(path, identity, variants)) return false;
    prune();
    return true;
}

Marks AnalysisCache::find_marks(const std::string& identity) const {
    Marks marks;
    if (m_folder.empty() || identity.empty()) return marks;
    const std::optional<Variants> variants = read_entry(entry_path(identity), identity);
    const QByteArray* b = variants ? variant(*variants, kMarksVariant) : nullptr;
    std::vector<double> starts, ends, kinds;
    // Lists of unequal length cannot be paired up, so the marks are then dropped as a whole.
    if (!b || !unblob(*b, [&](QDataStream& in) {
            return read_values(in, starts) && read_values(in, ends) && read_values(in, kinds) &&
                   starts.size() == ends.size() && starts.size() == kinds.size();
        }))
        return marks;
    for (size_t i = 0; i < starts.size(); ++i) {
        const auto kind = static_cast<MarkKind>(static_cast<char>(kinds[i]));
        // A number that is none of the three kinds drops only that mark.
        if (kind == MarkKind::Keep || kind == MarkKind::Cut || kind == MarkKind::Automatic)
            marks.push_back({starts[i], ends[i], kind});
    }
    return marks;
}

void AnalysisCache::prune() const {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(m_folder, ec)) {
        if (e.path().extension() != kSuffix) continue;
        // Its own error code lets a file that vanished meanwhile be skipped without disturbing the
        // walk.
        std::error_code ec2;
        const auto t = e.last_write_time(ec2);
        if (!ec2) entries.emplace_back(t, e.path());
    }
    if (entries.size() <= m_keep) return;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Sorted newest first, the files from index m_keep on are the surplus: with a limit of 20 and
    // 23 files, indexes 20 to 22 go. A file that cannot be removed stays for a later prune.
    for (size_t i = m_keep; i < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

}  // namespace brelvik::core
