#include "client/engine/trade_journal.h"

namespace engine {

bool RecordOrder(OrderRecords& records, const std::string& market, const std::string& pair,
                 const std::string& object, const std::string& attribute, const std::string& content,
                 const std::string& status) {
    return records.Insert({.market = market,
                           .currency = pair,
                           .object = object,
                           .attribute = attribute,
                           .content = content,
                           .status = status});
}

}  // namespace engine
