// The settings file "settings.json": where it lies, reading and writing it whole, and the typed
// reading of the keys the program uses. Unknown keys are kept in order and written back.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brelvik::config {

using Settings = nlohmann::ordered_json;

// <base>/Kalvora/Brelvik/settings.json, the folders created (errors ignored). The base is the
// first of APPDATA, LOCALAPPDATA, the XDG config home (not on Windows), the home directory.
std::filesystem::path _settings_path();

// The settings object, or an empty object on any failure (no file, unreadable, not UTF-8,
// a byte-order mark, invalid JSON, not an object).
Settings load_settings();
Settings load_settings_from(const std::filesystem::path& file);

// Writes the whole object (two-blank indentation, ": ", non-ASCII unescaped, no final line
// end) in place of the old file, atomically. Returns false on failure; callers ignore it.
bool save_settings(const Settings& settings);
bool save_settings_to(const std::filesystem::path& file, const Settings& settings);

// The text the file holds for these settings.
std::string settings_text(const Settings& settings);

// "lang" as text when present and not empty.
std::optional<std::string> stored_lang(const Settings& settings);

// "basic_action_level" limited to 1..5 and truncated; 3 when absent or not a number.
int stored_action_level(const Settings& settings);

// A key by its truth value (false, 0, null, "", [] and {} are false); false if absent.
bool stored_truth(const Settings& settings, const char* key);

// "use_cache" by its truth value; true when absent (remembering analyses is the default).
bool stored_use_cache(const Settings& settings);

// "copy_unchanged" by its truth value; true when absent (fast mode copies unchanged parts).
bool stored_copy_unchanged(const Settings& settings);

// "speech_detector" when it names one ("voice" or "band"); otherwise "voice".
std::string stored_speech_detector(const Settings& settings);

// "basic_mute_ff" by its truth value.
bool stored_mute(const Settings& settings);

}  // namespace brelvik::config
