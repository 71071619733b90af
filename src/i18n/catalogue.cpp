/*
 * Finds texts by key in the current language, then in English, and otherwise gives back the key
 * itself; named fields in braces are filled in afterwards. The merged catalogue and the key lists
 * are built on first use and only read from then on. What changes later is the current language,
 * an atomic index that set_lang stores and each lookup reads.
 */
#include "catalogue.h"

#include <QLocale>
#include <atomic>
#include <clocale>

#include "catalogue_tables.h"
#include "common/numfmt.h"
#include "common/text.h"

namespace brelvik::i18n {
namespace {

std::atomic<int> g_current{0};  // index into LANGS()

// Gives -1 for an unknown code. The comparison is exact, so callers lower the case first.
int lang_index(std::string_view code) {
    const auto& langs = LANGS();
    for (size_t i = 0; i < langs.size(); ++i) {
        if (langs[i] == code) return static_cast<int>(i);
    }
    return -1;
}

// The whole string when the separator does not occur.
std::string before_first(std::string_view s, char sep) {
    const size_t p = s.find(sep);
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

}  // namespace

namespace {

// The languages and their tables, in the order of the language selector.
const std::vector<std::pair<std::string, const tables::Table*>>& languages() {
    // The order matters beyond the selector: g_current is a position in this list, and its
    // starting value 0 means the first entry.
    static const std::vector<std::pair<std::string, const tables::Table*>> all = {
        {"en", &tables::main_en()}, {"de", &tables::main_de()}, {"es", &tables::main_es()},
        {"fr", &tables::main_fr()}, {"it", &tables::main_it()}, {"pt", &tables::main_pt()}};
    return all;
}

}  // namespace

const std::vector<std::string>& LANGS() {
    static const std::vector<std::string> langs = [] {
        std::vector<std::string> codes;
        for (const auto& [code, table] : languages()) codes.push_back(code);
        return codes;
    }();
    return langs;
}

const std::map<std::string, LanguageTexts, std::less<>>& UI_STRINGS() {
    static const auto catalogue = [] {
        std::map<std::string, LanguageTexts, std::less<>> c;
        for (const auto& [lang, table] : languages()) {
            for (const auto& [k, v] : *table) c[lang].emplace(k, v);
        }
        // The supplement never overrides what the main table holds.
        for (const auto& [lang, table] : tables::supplement()) {
            for (const auto& [k, v] : table) c[lang].emplace(k, v);
        }
        return c;
    }();
    return catalogue;
}

const std::vector<std::string>& catalogue_keys() {
    static const auto keys = [] {
        std::vector<std::string> k;
        // English sets the list of keys; a key found only in another language is not part of it.
        for (const auto& [key, _] : tables::main_en()) k.push_back(key);
        for (const auto& [lang, table] : tables::supplement()) {
            if (lang != "en") continue;
            for (const auto& [key, _] : table) k.push_back(key);
        }
        return k;
    }();
    return keys;
}

std::string current_lang() {
    // The index is in range because it starts at 0 and set_lang stores only positions it has
    // found.
    return LANGS()[static_cast<size_t>(g_current.load())];
}

// Tries the full code, then its part before "_" or "-": "de_AT" becomes "de_at", is not found, and
// "de" is. An empty code means English, and an unknown one leaves the language as it was.
void set_lang(std::string_view code) {
    std::string c = text::to_lower(code);
    if (c.empty()) c = "en";
    int idx = lang_index(c);
    if (idx < 0) idx = lang_index(before_first(before_first(c, '_'), '-'));
    if (idx >= 0) g_current.store(idx);
}

std::string detect_lang_from(std::string_view process_locale, std::string_view default_locale) {
    std::string name = before_first(before_first(process_locale, '.'), '@');
    // These names say nothing about a language, so the default locale is asked instead.
    if (name.empty() || name == "C" || name == "POSIX") {
        name = before_first(before_first(default_locale, '.'), '@');
    }
    if (name.empty()) return "en";
    // "pt_BR.UTF-8" has lost its encoding by now and gives "pt"; a language without a table gives
    // "en".
    const std::string base = text::to_lower(before_first(name, '_'));
    return lang_index(base) >= 0 ? base : "en";
}

std::string _detect_lang() {
    // With a null locale setlocale only reports the present one and changes nothing.
    const char* proc = std::setlocale(LC_CTYPE, nullptr);
    return detect_lang_from(proc ? proc : "", QLocale::system().name().toStdString());
}

std::string tr(std::string_view key) {
    const auto& cat = UI_STRINGS();
    const std::string lang = current_lang();
    for (const std::string& l : {lang, std::string("en")}) {
        auto lit = cat.find(l);
        if (lit == cat.end()) continue;
        auto kit = lit->second.find(key);
        if (kit != lit->second.end()) return kit->second;
    }
    return std::string(key);
}

// Copies the text and replaces each {name} or {name:format}: "{n} of {x:.1f}" with n = 3 and x =
// 2.5 gives "3 of 2.5". A brace that is never closed stays in the text, along with all that
// follows it.
std::string format_message(std::string_view text, const Fields& fields) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        const size_t colon = inner.find(':');
        const std::string_view name = inner.substr(0, colon);
        const std::string_view format =
            colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
        const FieldValue* value = nullptr;
        for (const auto& [n, v] : fields) {
            // No break, so the last field of a given name wins.
            if (n == name) value = &v;
        }
        if (!value) {
            // An unknown field stays visible with its braces.
            out.append(text.substr(open, close - open + 1));
        } else if (const auto* d = std::get_if<double>(value)) {
            int decimals = 6;  // a bare real field prints like "%f"
            // Only the form ".2f" sets the decimals: the part between the dot and the f is read as
            // a number, here 2, and 6 is used when that fails. Whole numbers and strings ignore
            // the format.
            if (format.size() >= 3 && format.front() == '.' && format.back() == 'f') {
                decimals = static_cast<int>(
                    text::parse_int(format.substr(1, format.size() - 2)).value_or(6));
            }
            out += fmt::fixed(*d, decimals);
        } else if (const auto* n = std::get_if<long long>(value)) {
            out += std::to_string(*n);
        } else {
            out += std::get<std::string>(*value);
        }
        // Goes on behind the field, so braces inside an inserted value are not read as fields.
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

std::string tr(std::string_view key, const Fields& fields) {
    return format_message(tr(key), fields);
}

std::string tr(const Failure& failure) {
    Fields fields;
    for (const auto& [name, value] : failure.fields) fields.emplace_back(name, value);
    // These values are catalogue keys themselves and are translated first. Coming last, they win
    // over a plain field of the same name.
    for (const auto& [name, key] : failure.worded_fields) fields.emplace_back(name, tr(key));
    return tr(failure.key, fields);
}

}  // namespace brelvik::i18n
