/*
 * Loads the settings as one JSON object, reads single keys with tolerance for wrong types, and
 * writes the object back whole. Loading turns a missing or malformed file into an empty object, so
 * the stored_ functions then yield their fallbacks or nothing. Saving goes through settings_text
 * and a QSaveFile, which replaces the old file only on commit. The variants without a file
 * argument use _settings_path, which also tries to create the folder.
 */
#include "settings.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace brelvik::config {
namespace {

QString qpath(const fs::path& p) {
    // UTF-16 is what QString holds, so the name does not pass through a narrow encoding that might
    // lose characters.
    return QString::fromStdU16String(p.u16string());
}

}  // namespace

fs::path _settings_path() {
    const auto bases = platform::settings_base_candidates();
    // With no candidate, the current folder serves as the base; current_path can throw, which
    // save_settings catches but load_settings does not.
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
    // With exceptions off, a syntax error or an empty file comes back as a discarded value. Valid
    // JSON of another kind, such as an array, is refused as well.
    if (parsed.is_discarded() || !parsed.is_object()) return Settings::object();
    return parsed;
}

Settings load_settings() {
    return load_settings_from(_settings_path());
}

std::string settings_text(const Settings& settings) {
    // The replace handler puts U+FFFD in place of ill-formed UTF-8 inside strings; the default
    // handler would throw and the save would be lost.
    std::string text = settings.dump(2, ' ', /*ensure_ascii=*/false,
                                     nlohmann::ordered_json::error_handler_t::replace);
    const std::string eol = platform::text_line_end();
    // JSON escapes line feeds inside strings, so the raw ones replaced here are those of the
    // layout and no stored value changes.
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
    // A value that is not a string is given as its JSON text, so the number 5 becomes "5". Whether
    // the language exists is not checked here.
    std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    if (value.empty()) return std::nullopt;
    return value;
}

double stored_number(const Settings& settings, const char* key, double from, double to, bool whole,
                     double fallback) {
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    // A NaN must be caught before limiting: std::min(to, v) returns `to` when the comparison is
    // false, so it would pass as the upper limit.
    if (std::isnan(v)) return fallback;
    const double limited = std::max(from, std::min(to, v));
    // Truncation comes after limiting and goes towards zero: in 1 to 10, 12.7 gives 10 and 3.9
    // gives 3.
    return whole ? std::trunc(limited) : limited;
}

bool stored_truth(const Settings& settings, const char* key, bool fallback) {
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    const auto& v = *it;
    // A key present with null counts as false; `fallback` is for an absent key alone.
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // Any text that is not empty is true, including "0" and "false".
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();  // arrays and objects
}

std::string stored_code(const Settings& settings, const char* key,
                        const std::vector<std::string>& codes, const std::string& fallback) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return fallback;
    const std::string value = it->get<std::string>();
    // The match is exact and case-sensitive. `fallback` is returned as given, without being looked
    // up in `codes`.
    return std::find(codes.begin(), codes.end(), value) != codes.end() ? value : fallback;
}

}  // namespace brelvik::config
