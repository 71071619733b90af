#include "settings.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <cmath>

#include "common/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace brelvik::config {
namespace {

QString qpath(const fs::path& p) {
    return QString::fromStdU16String(p.u16string());
}

}  // namespace

fs::path _settings_path() {
    const auto bases = platform::settings_base_candidates();
    const fs::path base = bases.empty() ? fs::current_path() : bases.front();
    const fs::path dir = base / "Kalvora" / "Brelvik";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir / "settings.json";
}

Settings load_settings_from(const fs::path& file) {
    QFile f(qpath(file));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return Settings::object();
    const QByteArray bytes = f.readAll();
    // A byte-order mark is not JSON; the parser would skip it silently, so refuse it here.
    // Ill-formed UTF-8 is refused by the parser itself.
    if (bytes.startsWith("\xEF\xBB\xBF")) return Settings::object();
    Settings parsed = Settings::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                      /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return Settings::object();
    return parsed;
}

Settings load_settings() {
    return load_settings_from(_settings_path());
}

std::string settings_text(const Settings& settings) {
    std::string text = settings.dump(2, ' ', /*ensure_ascii=*/false,
                                     nlohmann::ordered_json::error_handler_t::replace);
    const std::string eol = platform::text_line_end();
    return eol == "\n" ? text : text::replace_all(text, "\n", eol);
}

bool save_settings_to(const fs::path& file, const Settings& settings) {
    QSaveFile f(qpath(file));
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::string text = settings_text(settings);
    // The write is buffered: a full disk shows only when it is flushed, and commit() would
    // not say so (it renames an empty file into place), so the flush is checked first.
    if (f.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !f.flush()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool save_settings(const Settings& settings) {
    try {
        return save_settings_to(_settings_path(), settings);
    } catch (...) {
        return false;
    }
}

std::optional<std::string> stored_lang(const Settings& settings) {
    auto it = settings.find("lang");
    if (it == settings.end() || it->is_null()) return std::nullopt;
    std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    if (value.empty()) return std::nullopt;
    return value;
}

int stored_action_level(const Settings& settings) {
    auto it = settings.find("basic_action_level");
    if (it == settings.end() || !it->is_number()) return 3;
    const double v = it->get<double>();
    if (std::isnan(v)) return 3;
    return static_cast<int>(std::trunc(std::max(1.0, std::min(5.0, v))));
}

bool stored_mute(const Settings& settings) {
    return stored_truth(settings, "basic_mute_ff");
}

bool stored_use_cache(const Settings& settings) {
    return !settings.contains("use_cache") || stored_truth(settings, "use_cache");
}

bool stored_copy_unchanged(const Settings& settings) {
    return !settings.contains("copy_unchanged") || stored_truth(settings, "copy_unchanged");
}

bool stored_truth(const Settings& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) return false;
    const auto& v = *it;
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();  // arrays and objects
}

std::string stored_speech_detector(const Settings& settings) {
    const auto it = settings.find("speech_detector");
    if (it != settings.end() && it->is_string() && (*it == "voice" || *it == "band"))
        return it->get<std::string>();
    return "voice";
}

}  // namespace brelvik::config
