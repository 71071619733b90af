// The window's writes of the settings file: each change the user makes by hand is kept at once,
// the whole file written anew (failures are ignored, as for every convenience). The parameters
// kept are those the parameter table marks as remembered, each under its own name.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>

#include "config/settings.h"
#include "model/parameters.h"

namespace brelvik::gui {

class SettingsWriter {
  public:
    explicit SettingsWriter(config::Settings settings) : m_settings(std::move(settings)) {}

    const config::Settings& settings() const { return m_settings; }

    // Every remembered parameter as the file holds it; a key that is absent or unusable leaves
    // the parameter's default.
    void read_remembered(core::ParameterModel& m) const {
        for (const core::ParamInfo& p : core::parameter_table()) {
            if (!p.remembered) continue;
            const char* key = p.name.c_str();
            if (p.kind == core::ParamKind::Boolean) {
                m.set_bool(key,
                           config::stored_truth(m_settings, key, std::get<bool>(p.default_value)));
            } else if (p.kind == core::ParamKind::Text) {
                m.set_text(key, config::stored_code(m_settings, key, p.codes,
                                                    std::get<std::string>(p.default_value)));
            } else {
                m.set_number(key, config::stored_number(m_settings, key, p.range.from, p.range.to,
                                                        p.kind == core::ParamKind::Integer,
                                                        std::get<double>(p.default_value)));
            }
        }
    }
    // Keeps the named parameters' values as they are now.
    void keep(const core::ParameterModel& m, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const core::ParamInfo* p = core::find_param(name);
            if (!p || !p->remembered) continue;
            if (p->kind == core::ParamKind::Integer)
                m_settings[name] = m.integer(name);
            else
                std::visit([&](const auto& v) { m_settings[name] = v; }, m.value(name));
        }
        config::save_settings(m_settings);
    }

    void keep_language(const std::string& code) { put("lang", code); }
    // A value of the window's own under its key (the shorts' last choice).
    void keep_value(const char* key, const nlohmann::ordered_json& value) { put(key, value); }
    void keep_last_dir(const std::string& dir) { put("last_dir", dir); }
    std::string last_dir() const {
        const auto it = m_settings.find("last_dir");
        return it != m_settings.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

  private:
    template <typename V>
    void put(const char* key, const V& value) {
        m_settings[key] = value;
        config::save_settings(m_settings);
    }
    config::Settings m_settings;
};

}  // namespace brelvik::gui
