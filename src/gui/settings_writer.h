// The window's writes of the settings file: each change the user makes by hand is kept at once,
// the whole file written anew (failures are ignored, as for every convenience).
#pragma once

#include <string>

#include "config/settings.h"

namespace brelvik::gui {

class SettingsWriter {
  public:
    explicit SettingsWriter(config::Settings settings) : m_settings(std::move(settings)) {}

    const config::Settings& settings() const { return m_settings; }

    void keep_language(const std::string& code) { keep("lang", code); }
    void keep_basic(int level, bool mute) {
        m_settings["basic_action_level"] = level;
        m_settings["basic_mute_ff"] = mute;
        config::save_settings(m_settings);
    }
    void keep_fast_mode(bool on) { keep("fast_mode", on); }
    void keep_use_cache(bool on) { keep("use_cache", on); }
    void keep_copy_unchanged(bool on) { keep("copy_unchanged", on); }
    void keep_speech_detector(const std::string& code) { keep("speech_detector", code); }
    void keep_last_dir(const std::string& dir) { keep("last_dir", dir); }
    std::string last_dir() const {
        const auto it = m_settings.find("last_dir");
        return it != m_settings.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

  private:
    template <typename V>
    void keep(const char* key, const V& value) {
        m_settings[key] = value;
        config::save_settings(m_settings);
    }
    config::Settings m_settings;
};

}  // namespace brelvik::gui
