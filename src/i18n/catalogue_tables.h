// The catalogue's raw tables: one main table per language and the supplement.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brelvik::i18n::tables {

using Table = std::vector<std::pair<std::string, std::string>>;

const Table& main_en();
const Table& main_de();
const Table& main_es();
const Table& main_fr();
const Table& main_it();
const Table& main_pt();

// Per language code, entries added only where the main table lacks the key.
const std::vector<std::pair<std::string, Table>>& supplement();

}  // namespace brelvik::i18n::tables
