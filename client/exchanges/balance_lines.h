// The lines of a balance answer, read where they lie with simdjson's On-Demand reads.
//
// A balance answer lists every currency of the account (hundreds on a busy one) and the client
// wants a few members of one or two of its lines. Building the whole document first cost more than
// everything else of a signed balance request together; this walk reads only the members asked for,
// in one pass over the text, and skips the rest. The text must still be JSON: what is walked is
// checked as it is read, the whole text is indexed (and its UTF-8 repaired as JsonDocument does),
// and nothing may follow the answer's value. Where a name occurs twice in an object, the last one
// counts, as in JsonDocument; but a line is passed over at its first coin name when the reader
// does not want that coin (the other members of another coin's line are never read).
//
// Pure; any thread (each thread has its own parser).
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "client/exchanges/answer_reading.h"
#include "client/store/task_record.h"

namespace exchanges {

// One member of a line as the answer gives it.
struct LineValue {
    enum class Kind { kMissing, kText, kNumber, kOther };  // kOther: null, true, false, object, array
    Kind kind = Kind::kMissing;
    std::string_view text{};  // kText: the string, unescaped
    double number = 0;        // kNumber
};

// What a reader does with the lines.
class BalanceLineReader {
public:
    virtual ~BalanceLineReader() = default;
    // A list was found; a later list of the same name replaces what was read of an earlier one.
    virtual void Begin() = 0;
    // The element's first member names[0] as read: false passes the element over at once (another
    // coin's line), its other members unread and the line not given to Line.
    virtual bool Wanted(const LineValue& first) = 0;
    // One element of the list: values[i] is its member names[i] (every member kMissing when the
    // element is no object). The views are valid for the call. false: no further element is wanted.
    virtual bool Line(std::span<const LineValue> values) = 0;
};

// A reader of one coin's lines: the coin's two amounts, and whether each line of it held numbers.
// The lines of other coins are passed over unread. Each module's Line fills `q` and `readable`.
class CoinBalanceReader : public BalanceLineReader {
public:
    explicit CoinBalanceReader(std::string_view coin) : m_coin(coin) {}
    void Begin() override {
        q = {};
        readable = true;
    }
    bool Wanted(const LineValue& first) override { return IsCoin(first); }
    bool IsCoin(const LineValue& value) const {
        return value.kind == LineValue::Kind::kText && SameCoin(value.text, m_coin);
    }
    // The position read, its total the sum of the two; nullopt when `walked` failed or a line was
    // unreadable.
    std::optional<vantorel::PositionQuantity> Result(bool walked) {
        if (!walked || !readable) return std::nullopt;
        q.total = q.available + q.frozen;
        return q;
    }

    vantorel::PositionQuantity q{};
    bool readable = true;

private:
    std::string_view m_coin;
};

// Walks the array at `path` (member names from the root object) of `answer`, giving each element's
// members `names` (at most 4) to `reader`. false when the answer is not JSON, its root is no object,
// or there is no array at `path`.
bool ReadBalanceLines(std::string_view answer, std::initializer_list<std::string_view> path,
                      std::initializer_list<std::string_view> names, BalanceLineReader& reader);

// A member's value as an amount: a string holding one decimal number (AmountOf) or a JSON number;
// nullopt for anything else, a missing member included.
std::optional<double> AmountOfLine(const LineValue& value);

}  // namespace exchanges
