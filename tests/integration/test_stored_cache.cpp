// The remembered analyses: exact round trip, keys that follow the file and the measurement
// settings, damaged entries, and the limit on entries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "stored/analysis_cache.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::ScratchDir;
using brelvik::testing::write_file;
namespace fs = std::filesystem;

namespace {

Measurements sample(double scale) {
    Measurements m;
    m.duration = 12.345678901234567;
    m.audio_step = 0.25;
    m.motion_fps = 2;
    for (int i = 0; i < 50; ++i) {
        const double t = i * 0.25;
        m.audio.times.push_back(t);
        m.audio.rms.push_back(scale * 0.1 / (i + 3));
        m.audio.peak.push_back(scale * 0.3 / (i + 7));
        m.speech.times.push_back(t);
        m.speech.rms.push_back(scale * 0.05 / (i + 1));
        m.speech.peak.push_back(0.0);
        m.motion.push_back({i * 0.5, scale * i / 7.0});
    }
    m.scenes = {{1.0 / 3.0, 0.123456}, {7.25, scale * 0.3}};
    return m;
}

// The settings of sample().
core::CachedSeries find(const core::AnalysisCache& cache, const std::string& identity,
                        double step = 0.25, long long fps = 2) {
    return cache.find(identity, step, fps);
}

void expect_same(const core::CachedSeries& found, const Measurements& m) {
    ASSERT_TRUE(found.complete());
    EXPECT_EQ(found.audio->times, m.audio.times);
    EXPECT_EQ(found.audio->rms, m.audio.rms);
    EXPECT_EQ(found.audio->peak, m.audio.peak);
    EXPECT_EQ(found.speech->rms, m.speech.rms);
    EXPECT_EQ(found.speech->peak, m.speech.peak);
    EXPECT_EQ(*found.motion, m.motion);
    EXPECT_EQ(*found.scenes, m.scenes);
}

size_t entries_in(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".series";
    return n;
}

}  // namespace

TEST(AnalysisCache, gives_back_exactly_what_it_kept_for_the_same_file_and_settings) {
    ScratchDir dir;
    write_file(dir.path() / "rec.mp4", "not really a video");
    const std::string input = dir.file("rec.mp4");
    const core::AnalysisCache cache(dir.path() / "cache");
    const std::string id = core::recording_identity(input);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(find(cache, id).audio || find(cache, id).motion || find(cache, id).scenes);
    ASSERT_TRUE(cache.store(id, sample(1.0)));
    expect_same(find(cache, id), sample(1.0));

    // Each series answers only to its own setting: another step and frame rate leave the scene
    // scores usable (they serve every threshold).
    const core::CachedSeries other_step = find(cache, id, 0.5, 3);
    EXPECT_FALSE(other_step.audio || other_step.speech || other_step.motion);
    EXPECT_TRUE(other_step.scenes);

    // Another motion frame rate is kept beside the first.
    Measurements second = sample(2.0);
    second.motion_fps = 3;
    ASSERT_TRUE(cache.store(id, second));
    EXPECT_EQ(*find(cache, id, 0.25, 3).motion, second.motion);
    EXPECT_EQ(*find(cache, id, 0.25, 2).motion, sample(1.0).motion);
    EXPECT_EQ(entries_in(dir.path() / "cache"), 1u);

    // Two loudness series made with different steps are not kept.
    Measurements mixed = sample(3.0);
    mixed.audio_step = 0.0;
    mixed.motion_fps = 5;
    ASSERT_TRUE(cache.store(id, mixed));
    EXPECT_FALSE(find(cache, id, 0.0, 5).audio);
    EXPECT_TRUE(find(cache, id, 0.0, 5).motion);

    // The same file named through a link or a detour is the same recording.
    fs::create_symlink(input, dir.path() / "link.mp4");
    EXPECT_EQ(core::recording_identity(dir.file("link.mp4")), id);
    EXPECT_EQ(core::recording_identity(dir.file("cache") + "/../rec.mp4"), id);
    EXPECT_EQ(core::recording_identity(dir.file("missing.mp4")), "");
}

TEST(AnalysisCache, loudness_measured_from_other_audio_tracks_is_kept_apart) {
    ScratchDir dir;
    write_file(dir.path() / "rec.mp4", "not really a video");
    const core::AnalysisCache cache(dir.path() / "cache");
    const std::string id = core::recording_identity(dir.file("rec.mp4"));
    ASSERT_TRUE(cache.store(id, sample(1.0)));
    Measurements mic = sample(2.0);
    mic.speech_track = 2;
    ASSERT_TRUE(cache.store(id, mic));
    // The default track is track 1: both name the first series; the speech of track 2 is the
    // other one, and a pair never measured is not there.
    EXPECT_EQ(cache.find(id, 0.25, 2, 0, 0).speech->rms, sample(1.0).speech.rms);
    EXPECT_EQ(cache.find(id, 0.25, 2, 1, 1).speech->rms, sample(1.0).speech.rms);
    EXPECT_EQ(cache.find(id, 0.25, 2, 0, 2).speech->rms, mic.speech.rms);
    EXPECT_EQ(cache.find(id, 0.25, 2, 1, 2).audio->rms, mic.audio.rms);
    EXPECT_FALSE(cache.find(id, 0.25, 2, 2, 2).audio);
    EXPECT_TRUE(cache.find(id, 0.25, 2, 2, 2).motion);
}

TEST(AnalysisCache, a_touched_or_rewritten_recording_is_another_recording) {
    ScratchDir dir;
    const fs::path file = dir.path() / "rec.mp4";
    write_file(file, "first content");
    const std::string id = core::recording_identity(file.string());

    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    const std::string touched = core::recording_identity(file.string());
    EXPECT_NE(touched, id);

    const auto when = fs::last_write_time(file);
    write_file(file, "other content, longer");
    fs::last_write_time(file, when);  // same time, other size
    EXPECT_NE(core::recording_identity(file.string()), touched);
}

TEST(AnalysisCache, new_content_under_the_same_name_size_and_time_is_another_recording) {
    // What a user's tools do: rewrite a file in place, or move a new one over it, and set its
    // time back ("touch -r"). Size, path and modification time all stay.
    ScratchDir dir;
    const fs::path file = dir.path() / "rec.mp4";
    std::string bytes(3 << 20, 'a');
    write_file(file, bytes);
    const auto when = fs::last_write_time(file);
    const std::string id = core::recording_identity(file.string());
    ASSERT_NE(id, "");
    struct Case {
        const char* what;
        size_t at;  // the byte that changes
        bool moved_over;
    };
    for (const Case c : {Case{"rewritten at its start", 10, false},
                         Case{"rewritten near its end", bytes.size() - 10, false},
                         Case{"another file moved over it", bytes.size() / 2, true}}) {
        std::string changed = bytes;
        changed[c.at] = 'b';
        if (c.moved_over) {
            write_file(dir.path() / "new.mp4", changed);
            fs::rename(dir.path() / "new.mp4", file);
        } else {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(c.at));
            f.put('b');
        }
        fs::last_write_time(file, when);
        EXPECT_EQ(fs::file_size(file), bytes.size());
        EXPECT_NE(core::recording_identity(file.string()), id) << c.what;
        write_file(file, bytes);
    }
}

TEST(AnalysisCache, a_damaged_entry_is_ignored_and_replaced) {
    ScratchDir dir;
    write_file(dir.path() / "rec.mp4", "x");
    const core::AnalysisCache cache(dir.path() / "cache");
    const std::string id = core::recording_identity(dir.file("rec.mp4"));
    ASSERT_TRUE(cache.store(id, sample(1.0)));
    const fs::path entry = fs::directory_iterator(dir.path() / "cache")->path();
    const std::string whole = brelvik::testing::read_file(entry);
    for (const std::string& damaged :
         {std::string(), whole.substr(0, whole.size() / 2), whole + "tail",
          std::string(whole.size(), '\xff'),
          whole.substr(0, whole.size() - 8) + "\xff\xff\xff\xff\xff\xff\xff\xff"}) {
        write_file(entry, damaged);
        const core::CachedSeries found = find(cache, id);
        EXPECT_FALSE(found.audio || found.motion || found.scenes) << damaged.size();
    }
    ASSERT_TRUE(cache.store(id, sample(2.0)));
    expect_same(find(cache, id), sample(2.0));
    EXPECT_EQ(entries_in(dir.path() / "cache"), 1u);
}

TEST(AnalysisCache, keeps_the_most_recently_used_recordings) {
    ScratchDir dir;
    const core::AnalysisCache cache(dir.path() / "cache", 3);
    std::vector<std::string> ids;
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 4; ++i) {
        write_file(dir.path() / ("rec" + std::to_string(i)), "x");
        ids.push_back(core::recording_identity(dir.file("rec" + std::to_string(i))));
        ASSERT_TRUE(cache.store(ids.back(), sample(i + 1.0)));
        // What was written just now gets an age of its own without waiting (the first entry is
        // the oldest); an entry used again keeps the time of that use until the next store.
        for (const auto& e : fs::directory_iterator(dir.path() / "cache")) {
            if (fs::last_write_time(e) > start + std::chrono::minutes(10 * i))
                fs::last_write_time(e, start + std::chrono::minutes(10 * i));
        }
        if (i == 2) {
            ASSERT_TRUE(find(cache, ids[0]).complete());  // used again: the newest
        }
    }
    EXPECT_EQ(entries_in(dir.path() / "cache"), 3u);
    EXPECT_TRUE(find(cache, ids[0]).complete());
    EXPECT_FALSE(find(cache, ids[1]).complete());
    EXPECT_TRUE(find(cache, ids[2]).complete());
    EXPECT_TRUE(find(cache, ids[3]).complete());
}
