// Symbol data below the modules: the decimals a step text gives, the OKEX symbol table built into
// the program and its loading, and the lookup of a pair in the published symbol list.
//
// Decimals come from a step text as the count of its decimals without trailing zeros
// ("0.01000000" 2, "0.05" 2, "1.00000000" 0, "25" 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_state.h"

namespace data {
class JsonDocument;
}

namespace exchanges {

// The decimals of an order's amount and price on OKEX when the pair is not in the table, and in
// place of a count of 0 or less.
inline constexpr int32_t kOkexDefaultDecimals = 3;

// The symbol table built into the program: "|" id "|" symbol "|" minimum size "|" price step "|"
// CR LF per row.
extern const std::string_view kOkexSymbolTable;

inline constexpr const char* kOkexTableRegexFailedText = "正则创建失败，请检查正则表达式语句是否有误！";
inline constexpr const char* kOkexTableNoMatchText = "匹配失败，请检检查正则语句是否有误，数量：0";

// The decimals a step text gives (see above); 0 for a text that is not a number.
int32_t DecimalsOfStep(std::string_view step);

// A count of decimals as an answer gives it at `path`; a negative one counts as none.
int32_t DecimalsAt(const data::JsonDocument& doc, std::string_view path);

// Fills OkexPrecisions from `table` (rows as kOkexSymbolTable). Returns the rows loaded; when the
// expression cannot run or nothing matches, shows the message box, returns 0 and leaves
// OkexPrecisions as it was.
int32_t LoadOkexSymbolTable(std::string_view table);

// The decimals of `key` in SymbolInfoCache when it holds the list of `exchange`; nullopt otherwise.
std::optional<PairPrecision> CachedPairPrecision(std::string_view exchange, const std::string& key);

}  // namespace exchanges
