/*
 * Checks reading, writing and locating the settings file. Loading gives an object even when the
 * file is missing or unreadable, so keys can be assigned straight away; saving returns false on
 * failure. The typed readers turn whatever the object holds into a usable value or a default. The
 * file tests work in a scratch folder, and the last one points APPDATA there so that the user's
 * own settings stay untouched.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "support/scratch.h"

using namespace brelvik::config;
using brelvik::testing::read_file;
using brelvik::testing::ScratchDir;
using brelvik::testing::write_file;

TEST(Settings, unreadable_files_give_empty_settings) {
    ScratchDir dir;
    const auto f = dir.path() / "settings.json";
    // The byte E9 makes otherwise sound JSON invalid UTF-8, and the file with a byte-order mark is
    // refused as a whole, not read past the mark.
    const std::pair<const char*, std::string> cases[] = {
        {"array", "[1, 2]"},
        {"byte-order mark", "\xEF\xBB\xBF{\"lang\": \"de\"}"},
        {"invalid json", "{\"lang\": "},
        {"not utf-8", "{\"lang\": \"d\xE9\"}"},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        write_file(f, content);
        const Settings s = load_settings_from(f);
        EXPECT_TRUE(s.is_object()) << name;
        EXPECT_TRUE(s.empty()) << name;
    }
    EXPECT_TRUE(load_settings_from(dir.path() / "missing.json").empty());
}

TEST(Settings, written_text_keeps_order_and_unknown_keys) {
    ScratchDir dir;
    const auto f = dir.path() / "settings.json";
    write_file(f, "{\"zeta\": {\"a\": [1, 2]}, \"lang\": \"en\"}");
    Settings s = load_settings_from(f);
    // Assigning to a key that exists keeps its place, so lang stays second, and new keys go to the
    // end. The written text is indented by two spaces, keeps non-ASCII characters unescaped and
    // has no final line break.
    s["lang"] = "de";
    s["basic_action_level"] = 4;
    s["basic_mute_ff"] = true;
    s["note"] = "Größe ✅";
    ASSERT_TRUE(save_settings_to(f, s));
    EXPECT_EQ(read_file(f),
              "{\n  \"zeta\": {\n    \"a\": [\n      1,\n      2\n    ]\n  },\n"
              "  \"lang\": \"de\",\n  \"basic_action_level\": 4,\n  \"basic_mute_ff\": true,\n"
              "  \"note\": \"Größe ✅\"\n}");
    EXPECT_EQ(load_settings_from(f), s);
}

TEST(Settings, first_write_after_a_bad_file_replaces_it) {
    ScratchDir dir;
    const auto f = dir.path() / "settings.json";
    write_file(f, "[\"not an object\"]");
    // Loading gives an empty object here, not the array, so the assignments by key work and
    // nothing of the old content is written back.
    Settings s = load_settings_from(f);
    s["lang"] = "de";
    s["basic_action_level"] = 3;
    s["basic_mute_ff"] = false;
    ASSERT_TRUE(save_settings_to(f, s));
    EXPECT_EQ(
        read_file(f),
        "{\n  \"lang\": \"de\",\n  \"basic_action_level\": 3,\n  \"basic_mute_ff\": false\n}");
}

TEST(Settings, failed_write_is_reported_and_changes_nothing) {
    ScratchDir dir;
    Settings s = {{"lang", "de"}};
    // Saving to a given path does not create its folders; for the default location _settings_path
    // does that.
    EXPECT_FALSE(save_settings_to(dir.path() / "no" / "such" / "dir" / "settings.json", s));
    EXPECT_EQ(s["lang"], "de");
}

TEST(Settings, a_full_disk_keeps_the_settings_file_that_stood_there) {
    // A small file system filled up; where the machine does not let the test mount one, it
    // cannot show anything.
    ScratchDir dir;
    const std::filesystem::path full = dir.path() / "full";
    std::filesystem::create_directories(full);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Made only after the mount succeeded, and destroyed before the ScratchDir declared above it,
    // so the file system is detached before the folder is removed. MNT_DETACH lets the unmount go
    // through even while something in it is still in use.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    const std::filesystem::path file = full / "settings.json";
    write_file(file, "{\"lang\": \"de\"}");
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        // Writes until the stream fails, which happens once the disk takes no more; the end of the
        // scope then closes the file before the save.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    // Small enough to sit in the write buffer, so that only the flush meets the full disk.
    const Settings s = {{"lang", "fr"}, {"last_dir", std::string(6000, 'd')}};
    EXPECT_FALSE(save_settings_to(file, s));
    EXPECT_EQ(read_file(file), "{\"lang\": \"de\"}");
}

TEST(Settings, typed_reading_of_the_basic_keys) {
    struct Case {
        const char* json;
        int level;
        bool mute;
    };
    // A number is cut to whole and pulled into 1 to 5 (2.7 gives 2, 9 gives 5), while the text "4"
    // is no number and gives the default 3. Truth follows emptiness, not meaning: "no" is true
    // because it has characters, and [] is false.
    const Case cases[] = {
        {"{}", 3, false},
        {R"({"basic_action_level": 9})", 5, false},
        {R"({"basic_action_level": 0})", 1, false},
        {R"({"basic_action_level": 2.7})", 2, false},
        {R"({"basic_action_level": "4"})", 3, false},
        {R"({"basic_mute_ff": 1})", 3, true},
        {R"({"basic_mute_ff": ""})", 3, false},
        {R"({"basic_mute_ff": "no"})", 3, true},
        {R"({"basic_mute_ff": []})", 3, false},
        {R"({"basic_mute_ff": {"a": 1}})", 3, true},
        {R"({"basic_mute_ff": null})", 3, false},
    };
    for (const auto& c : cases) {
        const Settings s = Settings::parse(c.json);
        EXPECT_EQ(stored_number(s, "basic_action_level", 1, 5, true, 3), c.level) << c.json;
        EXPECT_EQ(stored_truth(s, "basic_mute_ff"), c.mute) << c.json;
    }
    // The default stands in for a missing key, but a stored 0 is false although the default is
    // true.
    EXPECT_TRUE(stored_truth(Settings::parse("{}"), "use_cache", true));
    EXPECT_FALSE(stored_truth(Settings::parse(R"({"use_cache": 0})"), "use_cache", true));
    const std::vector<std::string> detectors = {"voice", "band"};
    EXPECT_EQ(stored_code(Settings::parse(R"({"d": "band"})"), "d", detectors, "voice"), "band");
    // Codes are matched with their letter case, so Band is unknown and the default is used.
    EXPECT_EQ(stored_code(Settings::parse(R"({"d": "Band"})"), "d", detectors, "voice"), "voice");
    EXPECT_EQ(stored_code(Settings::parse(R"({"d": 1})"), "d", detectors, "voice"), "voice");
    EXPECT_EQ(stored_lang(Settings::parse(R"({"lang": ""})")), std::nullopt);
    EXPECT_EQ(stored_lang(Settings::parse(R"({"lang": "pt-BR"})")), "pt-BR");
}

TEST(Settings, location_follows_the_environment_and_creates_folders) {
    ScratchDir dir;
    const char* old = std::getenv("APPDATA");
    // Copied because the pointer from getenv may no longer hold the old text after setenv; further
    // down, old only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    setenv("APPDATA", dir.path().c_str(), 1);
    const auto p = _settings_path();
    EXPECT_EQ(p, dir.path() / "Kalvora" / "Brelvik" / "settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(p.parent_path()));
    Settings s = {{"lang", "fr"}};
    EXPECT_TRUE(save_settings(s));
    EXPECT_EQ(load_settings(), s);
    if (old)
        setenv("APPDATA", saved.c_str(), 1);
    else
        unsetenv("APPDATA");
}
