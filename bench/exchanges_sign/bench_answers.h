// The balance answers both sides of the comparison read: the samples of each exchange's answer,
// and a full account of `count` currencies (what an account listing every asset returns).
#pragma once

#include <string>

namespace bench_answers {

inline const char* const kHuobiSample =
    R"({"status":"ok","data":{"id":100009,"type":"spot","state":"working","list":[)"
    R"({"currency":"usdt","type":"trade","balance":"91.850043797676510303"},)"
    R"({"currency":"usdt","type":"frozen","balance":"5.16"},)"
    R"({"currency":"btc","type":"trade","balance":"0.5"}]}})";

inline const char* const kBinanceSample =
    R"({"makerCommission":10,"takerCommission":10,"buyerCommission":0,"sellerCommission":0,"canTrade":true,)"
    R"("canWithdraw":true,"canDeposit":true,"updateTime":1546300800000,"accountType":"SPOT","balances":[)"
    R"({"asset":"BTC","free":"0.50000000","locked":"0.10000000"},)"
    R"({"asset":"USDT","free":"1234.56789012","locked":"0.00000000"}],"permissions":["SPOT"]})";

inline const char* const kFcoinSample =
    R"({"status":0,"data":[{"currency":"btc","category":"spot","available":"0.12345678",)"
    R"("frozen":"0.000000000000000000","balance":"0.12345678"},{"currency":"usdt","category":"spot",)"
    R"("available":"100.0","frozen":"0.0","balance":"100.0"}]})";

inline const char* const kOkexSample =
    R"({"info":{"funds":{"free":{"btc":"0.5","usdt":"123.4567891"},"freezed":{"btc":"0","usdt":"0"}}},"result":true})";

// Coin names "c0", "c1", ...; the wanted coin ("btc") comes last, so the reader walks the whole list.
inline std::string HuobiFull(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        std::string c = "btc";
        if (i + 1 < count) c.assign("c").append(std::to_string(i));
        if (!list.empty()) list += ',';
        list.append(R"({"currency":")")
            .append(c)
            .append(R"(","type":"trade","balance":"1.000000000000000000"},)");
        list.append(R"({"currency":")")
            .append(c)
            .append(R"(","type":"frozen","balance":"0.000000000000000000"})");
    }
    return R"({"status":"ok","data":{"id":100009,"type":"spot","state":"working","list":[)" + list + "]}}";
}

inline std::string BinanceFull(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        std::string c = "BTC";
        if (i + 1 < count) c.assign("C").append(std::to_string(i));
        if (!list.empty()) list += ',';
        list.append(R"({"asset":")").append(c).append(R"(","free":"1.00000000","locked":"0.00000000"})");
    }
    return R"({"makerCommission":10,"takerCommission":10,"buyerCommission":0,"sellerCommission":0,"canTrade":true,)"
           R"("canWithdraw":true,"canDeposit":true,"updateTime":1546300800000,"accountType":"SPOT","balances":[)" +
           list + R"(],"permissions":["SPOT"]})";
}

}  // namespace bench_answers
