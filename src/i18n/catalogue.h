// The message catalogue in six languages, the current language, and filling in named fields.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/failure.h"

namespace brelvik::i18n {

// Language codes in the order of the language selector.
const std::vector<std::string>& LANGS();

// Language code -> key -> text, assembled once from the main tables and the supplement.
using LanguageTexts = std::map<std::string, std::string, std::less<>>;
const std::map<std::string, LanguageTexts, std::less<>>& UI_STRINGS();

// Keys in catalogue order (that of the English table, then the supplement).
const std::vector<std::string>& catalogue_keys();

// The current language code; "en" at program load. Safe to read from any thread.
std::string current_lang();

// Accepts a code or a locale name: whole ("de", "DE"), or by its base before "_" then "-"
// ("pt-BR", "de_AT"). Anything else leaves the current language. Empty counts as "en".
void set_lang(std::string_view code);

// Language of a locale: the part before the first "_" of the process locale name (encoding
// dropped), else of the default locale name; "en" when that is no catalogue language.
std::string detect_lang_from(std::string_view process_locale, std::string_view default_locale);

// detect_lang_from with this process's locale and the user's default locale.
std::string _detect_lang();

// The text of a key in the current language, else in English, else the key itself.
std::string tr(std::string_view key);

// A value for a named field: whole numbers, reals (formatted as the field says) or text.
using FieldValue = std::variant<long long, double, std::string>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// Fills "{name}" and "{name:.Nf}" fields; numbers always use "." as the decimal point.
// Unknown fields are left as they stand.
std::string format_message(std::string_view text, const Fields& fields);

// tr(key) with its fields filled in.
std::string tr(std::string_view key, const Fields& fields);

// A failure's message in the current language.
std::string tr(const Failure& failure);

}  // namespace brelvik::i18n
