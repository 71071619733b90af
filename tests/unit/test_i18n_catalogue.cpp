/*
 * Checks that the interface texts agree across six languages, and that choosing a language and
 * filling in a text's fields give the expected words. The catalogue tests read the whole table
 * from UI_STRINGS and measure the other languages against English: same keys, same fields in
 * braces, no text left untranslated. The language tests go through set_lang and tr, which share
 * one current language, so those that change it hold a LangGuard to put the earlier one back. A
 * new text with a field also has to be entered in with_fields, or the first test fails.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "i18n/catalogue.h"

using namespace brelvik::i18n;

namespace {

// Collects the placeholders with their braces and number format, so "{minutes:.1f}" and
// "{minutes:.2f}" count as different fields. Being a set, it ignores order and repetition: a
// translation may move a field or use it twice.
std::set<std::string> fields_of(const std::string& text) {
    std::set<std::string> f;
    static const std::regex field(R"(\{[^{}]*\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), field);
         it != std::sregex_iterator(); ++it) {
        f.insert(it->str());
    }
    return f;
}

// Remembers the language at construction and restores it when the scope ends, also when a failed
// ASSERT returns early. It must be declared before the first set_lang, or it would save the
// changed language.
struct LangGuard {
    std::string saved = current_lang();
    ~LangGuard() { set_lang(saved); }
};

}  // namespace

TEST(Catalogue, every_language_holds_the_same_keys_and_fields) {
    const auto& cat = UI_STRINGS();
    // Adding a language means raising this number and extending the lists per language further
    // down.
    ASSERT_EQ(cat.size(), 6u);
    const auto& en = cat.at("en");
    EXPECT_EQ(en.size(), catalogue_keys().size());
    for (const auto& lang : LANGS()) {
        const auto& texts = cat.at(lang);
        // Equal sizes together with every English key being found below prove the key sets equal;
        // the lookup alone would let a surplus key pass.
        ASSERT_EQ(texts.size(), en.size()) << lang;
        for (const auto& [key, text] : en) {
            ASSERT_TRUE(texts.count(key)) << lang << " lacks " << key;
            EXPECT_EQ(fields_of(texts.at(key)), fields_of(text)) << lang << " " << key;
        }
    }
    // The keys whose text must hold at least one field. Without this list, a field lost from all
    // languages at once would go unnoticed, since they would still agree with each other.
    const std::set<std::string> with_fields = {"log_duration",
                                               "log_autofit",
                                               "log_autofit_unreachable",
                                               "err_input_not_found",
                                               "log_timeline",
                                               "log_output",
                                               "log_err_unknown",
                                               "err_output_unwritable",
                                               "bar_left",
                                               "bar_saved",
                                               "bar_failed_analysis",
                                               "strip_score",
                                               "strip_plays_at",
                                               "status_exported",
                                               "err_export",
                                               "err_no_such_track",
                                               "track_channels",
                                               "replace_text",
                                               "bar_open_failed",
                                               "err_scratch_unusable",
                                               "log_voice_missing",
                                               "log_speech_track_heard",
                                               "tracks_note",
                                               "tracks_note_track",
                                               "player_error",
                                               "log_copy_on",
                                               "log_copy_off_codec",
                                               "log_copy_off_container",
                                               "log_copy_off_output",
                                               "log_copy_off_profile",
                                               "log_copy_off_keyframes",
                                               "log_copy_refused",
                                               "err_said",
                                               "err_unwritable",
                                               "err_build_unreadable",
                                               "err_build_short",
                                               "err_build_piece_missing",
                                               "err_build_frames",
                                               "err_build_speed",
                                               "err_export_rate_unknown",
                                               "err_export_format",
                                               "log_encoder_fallback",
                                               "strip_so_far",
                                               "log_export_absolute_only",
                                               "log_chat",
                                               "log_short",
                                               "err_chat_unknown",
                                               "err_chat_item",
                                               "err_chat_unreadable",
                                               "err_chat_time_line",
                                               "err_chat_time_item",
                                               "lbl_shorts_folder",
                                               "status_shorts_done",
                                               "bar_failed_shorts"};
    // Checked both ways: a listed key without a field fails, and so does an unlisted key with one.
    // English is enough here because the loop above compares the others with it.
    for (const auto& [key, text] : en) {
        EXPECT_EQ(!fields_of(text).empty(), with_fields.count(key) == 1) << key;
    }
}

TEST(Catalogue, no_language_leaves_english_where_the_others_translate) {
    // A text equal to the English one, in a language where at least three of the other four
    // translate it, was forgotten; unless the word is the same in that language.
    const std::set<std::pair<std::string, std::string>> same_word = {
        {"msg_err_title", "es"},  {"status_error", "es"},   {"row_actions", "fr"},
        {"strip_score", "fr"},    {"player_pause", "de"},   {"player_pause", "fr"},
        {"filetype_video", "de"}, {"filetype_video", "it"}, {"lbl_preset", "it"},
        {"lbl_enc_preset", "it"}, {"strip_cls_H", "de"},    {"lbl_encoder", "de"},
        {"lbl_encoder", "it"}};
    const auto& cat = UI_STRINGS();
    const std::vector<std::string> others = {"de", "es", "fr", "it", "pt"};
    for (const auto& [key, english] : cat.at("en")) {
        for (const std::string& lang : others) {
            // Pairs that differ from English are translated, and those in same_word are the same
            // word on purpose; neither is looked at further.
            if (cat.at(lang).at(key) != english || same_word.count({key, lang})) continue;
            // Counts the translations among the four remaining languages. A text left in English
            // in both it and pt still has three translations, so both are reported; left in three
            // languages, it has two and passes as a word used unchanged.
            int translated = 0;
            for (const std::string& other : others)
                translated += other != lang && cat.at(other).at(key) != english ? 1 : 0;
            EXPECT_LT(translated, 3) << lang << " leaves " << key << " in English: " << english;
        }
    }
}

TEST(Catalogue, each_language_is_listed_by_its_own_name) {
    std::set<std::string> names;
    for (const std::string& code : LANGS()) {
        const std::string& name = UI_STRINGS().at(code).at("lang_name");
        EXPECT_NE(name, code);
        // The set swallows duplicates, so the size check after the loop fails if two languages
        // carry the same name.
        names.insert(name);
    }
    EXPECT_EQ(names.size(), LANGS().size());
}

TEST(Catalogue, telling_texts) {
    const auto& c = UI_STRINGS();
    // Both lists follow the order of LANGS(): en, de, es, fr, it, pt. Changing that order means
    // reordering them as well.
    const std::vector<std::string> titles = {"Error",  "Fehler", "Error",
                                             "Erreur", "Errore", "Erro"};
    const std::vector<std::string> cut = {"CUT", "SCHNITT", "CORTE", "COUPER", "TAGLIA", "CORTAR"};
    for (size_t i = 0; i < LANGS().size(); ++i) {
        EXPECT_EQ(c.at(LANGS()[i]).at("msg_err_title"), titles[i]);
        EXPECT_EQ(c.at(LANGS()[i]).at("label_cut"), cut[i]);
    }
    EXPECT_EQ(c.at("fr").at("log_duration"), "Durée : {minutes:.1f} min");
    EXPECT_NE(c.at("it").at("log_autofit").find("stima="), std::string::npos);
    EXPECT_NE(c.at("it").at("log_timeline").find("stima="), std::string::npos);
    EXPECT_EQ(c.at("de").at("action_info_title"), "Action‑Level (1–5)");
    for (const auto& lang : LANGS()) {
        const std::string& info = c.at(lang).at("action_info_text");
        // Six breaks are two after the opening sentence and one between each pair of the five
        // levels. A translation that drops or adds a line is caught here.
        EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 6) << lang;
        EXPECT_NE(info.back(), '\n');
    }
    EXPECT_EQ(c.at("en").at("action_info_text"),
              "Speech is always kept at 1.0× and never cut.\n\n"
              "1  (voice‑friendly): non‑speech is ~1.5×\n2  (faster): non‑speech is ~3×\n"
              "3  (very fast): non‑speech is ~6×\n4  (extreme): non‑speech is ~10×\n"
              "5  (cut): remove all non‑speech");
}

TEST(Lang, set_lang_accepts_codes_and_locale_names) {
    LangGuard guard;
    struct Case {
        const char* from;
        const char* code;
        const char* expected;
    };
    const Case cases[] = {{"en", "pt-BR", "pt"},      {"en", "DE", "de"}, {"en", "de_AT", "de"},
                          {"en", "zh", "en"},         {"fr", "zh", "fr"}, {"de", "", "en"},
                          {"en", "es_ES.UTF-8", "es"}};
    for (const auto& c : cases) {
        // The starting language matters for codes that are not known: "zh" leaves en as en and fr
        // as fr. An empty code is different and leads to English, even from de.
        set_lang(c.from);
        set_lang(c.code);
        EXPECT_EQ(current_lang(), c.expected) << c.code;
    }
}

TEST(Lang, detection_from_locale_names) {
    EXPECT_EQ(detect_lang_from("fr_FR.UTF-8", ""), "fr");
    // Unlike set_lang, detection does not take the hyphenated form, and with nothing in the second
    // name it ends at English.
    EXPECT_EQ(detect_lang_from("pt-BR", ""), "en");
    EXPECT_EQ(detect_lang_from("English_United States.1252", ""), "en");
    // "C" names no language, so the second name decides, just as it does after an empty first one.
    EXPECT_EQ(detect_lang_from("C", "it_IT"), "it");
    EXPECT_EQ(detect_lang_from("", "de_DE"), "de");
    EXPECT_EQ(detect_lang_from("", ""), "en");
}

TEST(Lang, tr_falls_back_to_english_then_the_key) {
    LangGuard guard;
    set_lang("de");
    EXPECT_EQ(tr("msg_err_title"), "Fehler");
    EXPECT_EQ(tr("no_such_key"), "no_such_key");
    // A filled-in number keeps its decimal point in every language.
    EXPECT_EQ(tr("log_duration", {{"minutes", 2550.0 / 60.0}}), "Dauer: 42.5 min");
    set_lang("fr");
    // 1.25 is exact in binary, so rounding to one decimal is a true tie and goes to the even
    // digit: 1.2, not 1.3.
    EXPECT_EQ(tr("log_duration", {{"minutes", 1.25}}), "Durée : 1.2 min");
}

TEST(Lang, message_fields) {
    LangGuard guard;
    set_lang("en");
    // Counts go in as long long and minutes as a double, which the text's own format rounds: 712.2
    // / 60 = 11.87.
    EXPECT_EQ(tr("log_autofit", {{"hi_pct", 22LL}, {"mid_pct", 60LL}, {"minutes", 712.2 / 60}}),
              "Auto-fit: HTop%=22, MTop%=60, est=11.87 min");
    EXPECT_EQ(
        tr("log_timeline",
           {{"segs", 57LL}, {"nH", 20LL}, {"nM", 19LL}, {"nL", 18LL}, {"minutes", 712.2 / 60}}),
        "Timeline: 57 segs (H=20, M=19, L=18) • est=11.87 min");
    // Braces inside a filled-in value are not taken for a field, so a path containing {x} comes
    // out unchanged.
    EXPECT_EQ(tr("log_output", {{"path", std::string("C:\\a {x}.mp4")}}), "Output: C:\\a {x}.mp4");
    set_lang("it");
    EXPECT_EQ(tr("log_autofit", {{"hi_pct", 22LL}, {"mid_pct", 60LL}, {"minutes", 11.87}}),
              "Adattamento auto: HTop%=22, MTop%=60, stima=11.87 min");
}
