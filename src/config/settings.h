// The settings file "settings.json": where it lies, reading and writing it whole, and the typed
// reading of the keys the program uses. Unknown keys are kept in order and written back.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// A number limited to from..to, truncated when `whole`; `fallback` when absent or not a number.
double stored_number(const Settings& settings, const char* key, double from, double to, bool whole,
                     double fallback);

// A key by its truth value (false, 0, null, "", [] and {} are false); `fallback` if absent.
bool stored_truth(const Settings& settings, const char* key, bool fallback = false);

// The key's text when it is one of `codes`; otherwise `fallback`.
std::string stored_code(const Settings& settings, const char* key,
                        const std::vector<std::string>& codes, const std::string& fallback);

}  // namespace brelvik::config
