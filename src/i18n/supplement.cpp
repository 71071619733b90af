// The Action-level information box in every language. Hyphens inside these texts are U+2011
// (non-breaking), so that a wrapped line never breaks inside a word.
#include "catalogue_tables.h"

namespace brelvik::i18n::tables {

// Each of the six languages carries the same two keys, so a key added to one belongs in all of
// them; tr() falls back to the English text for a key the current language lacks. The speeds 1.5,
// 3, 6 and 10 must also agree across the texts, with a decimal comma outside English.
const std::vector<std::pair<std::string, Table>>& supplement() {
    // The table is built on the first call and kept until the program ends. Building it inside the
    // function means that code running during static initialisation in another source file still
    // gets a finished table, and the language guarantees that concurrent first calls build it just
    // once. Adjacent literals join into one string, so the line breaks come from the written \n
    // alone.
    static const std::vector<std::pair<std::string, Table>> s = {
        {"en",
         {{"action_info_title", "Action level (1–5)"},
          {"action_info_text",
           "Speech is always kept at 1.0× and never cut.\n"
           "\n"
           "1  (voice‑friendly): non‑speech is ~1.5×\n"
           "2  (faster): non‑speech is ~3×\n"
           "3  (very fast): non‑speech is ~6×\n"
           "4  (extreme): non‑speech is ~10×\n"
           "5  (cut): remove all non‑speech"}}},
        {"de",
         {{"action_info_title", "Action‑Level (1–5)"},
          {"action_info_text",
           "Sprache bleibt immer 1,0× und wird nie geschnitten.\n"
           "\n"
           "1  (stimmenfreundlich): Nicht‑Sprache ~1,5×\n"
           "2  (schneller): Nicht‑Sprache ~3×\n"
           "3  (sehr schnell): Nicht‑Sprache ~6×\n"
           "4  (extrem): Nicht‑Sprache ~10×\n"
           "5  (Cut): Alles Nicht‑Sprachliche wird geschnitten"}}},
        {"es",
         {{"action_info_title", "Nivel de acción (1–5)"},
          {"action_info_text",
           "La voz siempre se mantiene a 1,0× y nunca se corta.\n"
           "\n"
           "1  (amigable con la voz): sin voz ~1,5×\n"
           "2  (más rápido): sin voz ~3×\n"
           "3  (muy rápido): sin voz ~6×\n"
           "4  (extremo): sin voz ~10×\n"
           "5  (corte): se elimina todo lo que no es voz"}}},
        {"fr",
         {{"action_info_title", "Niveau d’action (1–5)"},
          {"action_info_text",
           "La parole reste toujours à 1,0× et n’est jamais coupée.\n"
           "\n"
           "1  (adapté à la voix) : hors‑parole ~1,5×\n"
           "2  (plus rapide) : hors‑parole ~3×\n"
           "3  (très rapide) : hors‑parole ~6×\n"
           "4  (extrême) : hors‑parole ~10×\n"
           "5  (coupe) : tout le hors‑parole est supprimé"}}},
        {"it",
         {{"action_info_title", "Livello azione (1–5)"},
          {"action_info_text",
           "Il parlato resta sempre a 1,0× e non viene mai tagliato.\n"
           "\n"
           "1  (adatto alla voce): non‑parlato ~1,5×\n"
           "2  (più veloce): non‑parlato ~3×\n"
           "3  (molto veloce): non‑parlato ~6×\n"
           "4  (estremo): non‑parlato ~10×\n"
           "5  (taglio): tutto il non‑parlato viene rimosso"}}},
        {"pt",
         {{"action_info_title", "Nível de ação (1–5)"},
          {"action_info_text",
           "A fala fica sempre em 1,0× e nunca é cortada.\n"
           "\n"
           "1  (amigável à voz): não‑fala ~1,5×\n"
           "2  (mais rápido): não‑fala ~3×\n"
           "3  (muito rápido): não‑fala ~6×\n"
           "4  (extremo): não‑fala ~10×\n"
           "5  (corte): remove toda a não‑fala"}}},
    };
    // Callers share this one const table by reference, so the call copies no text and the
    // reference stays valid while the program runs.
    return s;
}

}  // namespace brelvik::i18n::tables
