// JsonDocument parsing and reading against simdjson's own DOM (the floor: the parser underneath,
// used directly) and Node's JSON.parse on the same texts, and digests.
//
// Two answers are made here: a 10 MB symbol list shaped like Binance's exchangeInfo (3,000
// symbols with their filters) and a 200-byte Huobi ticker. One iteration parses the answer and
// reads what an exchange client reads of it: for the symbol list each symbol's name and each of
// its filters' type, price step and amount step (as the Binance precision reader does); for the
// ticker its status and close price. Node does the same work with
// JSON.parse and member reads in a child process started once; its figures are reported as the
// iteration time of the Node rows (manual time), so both sides appear in one table.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/data/hash_calculator.h"
#include "client/data/json_document.h"

namespace {

constexpr int kSymbols = 3000;

std::string SymbolList() {
    static const char* const kQuotes[] = {"USDT", "BTC", "ETH", "BNB", "BUSD"};
    std::string text =
        R"({"timezone":"UTC","serverTime":1528337700000,"rateLimits":[)"
        R"({"rateLimitType":"REQUEST_WEIGHT","interval":"MINUTE","intervalNum":1,"limit":1200},)"
        R"({"rateLimitType":"ORDERS","interval":"SECOND","intervalNum":10,"limit":50}],)"
        R"("exchangeFilters":[],"symbols":[)";
    std::string permissions;
    for (int g = 1; g <= 125; ++g) {
        char group[32];
        std::snprintf(group, sizeof group, R"(,"TRD_GRP_%03d")", g);
        permissions += group;
    }
    for (int i = 0; i < kSymbols; ++i) {
        const std::string base = "C" + std::to_string(100000 + i);
        const std::string quote = kQuotes[i % 5];
        char tick[32];
        char step[32];
        std::snprintf(tick, sizeof tick, "0.%08d", 1 + i % 97);
        std::snprintf(step, sizeof step, "%d.%08d", i % 3, 10 * (1 + i % 7));
        if (i > 0) text += ',';
        text +=
            R"({"symbol":")" + base + quote + R"(","status":"TRADING","baseAsset":")" + base +
            R"(","baseAssetPrecision":8,"quoteAsset":")" + quote +
            R"(","quotePrecision":8,"quoteAssetPrecision":8,"baseCommissionPrecision":8,"quoteCommissionPrecision":8,)"
            R"("orderTypes":["LIMIT","LIMIT_MAKER","MARKET","STOP_LOSS_LIMIT","TAKE_PROFIT_LIMIT"],)"
            R"("icebergAllowed":true,"ocoAllowed":true,"quoteOrderQtyMarketAllowed":true,"allowTrailingStop":true,)"
            R"("cancelReplaceAllowed":true,"isSpotTradingAllowed":true,"isMarginTradingAllowed":false,"filters":[)"
            R"({"filterType":"PRICE_FILTER","minPrice":")" +
            std::string(tick) + R"(","maxPrice":"1000000.00000000","tickSize":")" + std::string(tick) +
            R"("},)"
            R"({"filterType":"LOT_SIZE","minQty":")" +
            std::string(step) + R"(","maxQty":"9000000.00000000","stepSize":")" + std::string(step) +
            R"("},)"
            R"({"filterType":"ICEBERG_PARTS","limit":10},)"
            R"({"filterType":"MARKET_LOT_SIZE","minQty":"0.00000000","maxQty":"120.53483125","stepSize":"0.00000000"},)"
            R"({"filterType":"TRAILING_DELTA","minTrailingAboveDelta":10,"maxTrailingAboveDelta":2000,"minTrailingBelowDelta":10,"maxTrailingBelowDelta":2000},)"
            R"({"filterType":"PERCENT_PRICE_BY_SIDE","bidMultiplierUp":"5","bidMultiplierDown":"0.2","askMultiplierUp":"5","askMultiplierDown":"0.2","avgPriceMins":5},)"
            R"({"filterType":"NOTIONAL","minNotional":"5.00000000","applyMinToMarket":true,"maxNotional":"9000000.00000000","applyMaxToMarket":false,"avgPriceMins":5},)"
            R"({"filterType":"MAX_NUM_ORDERS","maxNumOrders":200},)"
            R"({"filterType":"MAX_NUM_ALGO_ORDERS","maxNumAlgoOrders":5}],)"
            R"("permissions":["SPOT","MARGIN")" +
            permissions +
            R"(],"defaultSelfTradePreventionMode":"EXPIRE_MAKER","allowedSelfTradePreventionModes":["NONE","EXPIRE_TAKER","EXPIRE_MAKER","EXPIRE_BOTH"]})";
    }
    text += "]}";
    return text;
}

const std::string& LargeText() {
    static const std::string text = SymbolList();
    return text;
}

const std::string& SmallText() {
    static const std::string text =
        R"({"status":"ok","ch":"market.btcusdt.detail","ts":1528337700123,"tick":{"id":1528337700,)"
        R"("close":6543.21,"open":6400.5,"high":6600.0,"low":6300.12,"amount":1200.5,"vol":7800000.25,"count":51234}})";
    return text;
}

// What the Binance precision reader reads of the list (ReadSymbolsBinance): walking the list once,
// each symbol's name, then each of its filters' type, and the price step of its PRICE_FILTER and
// the amount step of its LOT_SIZE: 12 reads per symbol (36,000 in all), the same as the floor's.
size_t ReadSymbolList(const data::JsonDocument& doc) {
    size_t read = 0;
    std::string symbol_scratch, type_scratch, step_scratch;
    doc.ForEachElement("symbols", [&](const data::JsonDocument& symbol) {
        read += symbol.GetTextView("symbol", symbol_scratch).size();
        symbol.ForEachElement("filters", [&](const data::JsonDocument& filter) {
            const std::string_view type = filter.GetTextView("filterType", type_scratch);
            if (type == "PRICE_FILTER") read += filter.GetTextView("tickSize", step_scratch).size();
            if (type == "LOT_SIZE") read += filter.GetTextView("stepSize", step_scratch).size();
            return true;
        });
        return true;
    });
    return read;
}

// --- The floor: simdjson's own DOM ---------------------------------------------------------------

// The same work straight on simdjson (the parser JsonDocument uses): one parser kept between
// runs, then the same 36,000 reads, walking the symbols array and each symbol's filters in order and
// reading members by name, with no copies of the read texts. Two ways in: the answer's bytes as a
// client holds them (simdjson's parse(buf, len) copies them into its padded buffer first, as
// JsonDocument must), and a text already padded for simdjson (no copy; what a program owning the
// network buffer could do).
size_t ReadSymbolListSimdjson(simdjson::dom::element root) {
    size_t read = 0;
    simdjson::dom::array symbols;
    if (root["symbols"].get(symbols)) return 0;
    for (simdjson::dom::element symbol : symbols) {
        std::string_view text;
        if (!symbol["symbol"].get(text)) read += text.size();
        simdjson::dom::array filters;
        if (symbol["filters"].get(filters)) continue;
        for (simdjson::dom::element filter : filters) {
            std::string_view type;
            if (filter["filterType"].get(type)) continue;
            if (type == "PRICE_FILTER" && !filter["tickSize"].get(text)) read += text.size();
            if (type == "LOT_SIZE" && !filter["stepSize"].get(text)) read += text.size();
        }
    }
    return read;
}

// Best time per iteration of each floor, for the ratios of the JsonDocument rows that follow.
struct Floor {
    double parseAndReadNs = 0;
    double parseOnlyNs = 0;
};
Floor g_floor;        // from the bytes
Floor g_floorPadded;  // from a padded text

// Runs `work` the benchmark's iterations and keeps the best of repeated batches of it (timed here,
// so the floor and the row measured against it are read the same way).
template <typename Work>
double BestBatchNs(benchmark::State& state, Work work) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    int64_t inBatch = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        work();
        if (++inBatch == 5) {
            const double ns =
                std::chrono::duration<double, std::nano>(Clock::now() - start).count() / inBatch;
            best = best == 0 ? ns : std::min(best, ns);
            inBatch = 0;
            start = Clock::now();
        }
    }
    return best;
}

// Argument 0: from the bytes; 1: from a padded text. With `read`, the 36,000 reads follow the parse.
void SimdjsonFloor(benchmark::State& state, bool read) {
    const std::string& text = LargeText();
    const simdjson::padded_string padded(text);
    const bool fromPadded = state.range(0) == 1;
    simdjson::dom::parser parser;
    const double best = BestBatchNs(state, [&] {
        simdjson::dom::element root;
        const auto error =
            fromPadded ? parser.parse(padded).get(root) : parser.parse(text.data(), text.size()).get(root);
        if (error) state.SkipWithError("simdjson refused the text");
        if (!read) return;
        const size_t count = ReadSymbolListSimdjson(root);
        if (count == 0) state.SkipWithError("nothing read");
        benchmark::DoNotOptimize(count);
    });
    Floor& floor = fromPadded ? g_floorPadded : g_floor;
    (read ? floor.parseAndReadNs : floor.parseOnlyNs) = best;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["best_ms"] = best / 1e6;
}

void BM_SimdjsonFloorSymbolList(benchmark::State& state) { SimdjsonFloor(state, true); }
BENCHMARK(BM_SimdjsonFloorSymbolList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SimdjsonFloorSymbolListParseOnly(benchmark::State& state) { SimdjsonFloor(state, false); }
BENCHMARK(BM_SimdjsonFloorSymbolListParseOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Best against best: ratio_to_floor against simdjson from the bytes, ratio_to_padded against
// simdjson from a padded text.
void ReportRatios(benchmark::State& state, double best, double Floor::*figure) {
    state.counters["best_ms"] = best / 1e6;
    if (g_floor.*figure > 0) state.counters["ratio_to_floor"] = best / (g_floor.*figure);
    if (g_floorPadded.*figure > 0) state.counters["ratio_to_padded"] = best / (g_floorPadded.*figure);
}

// --- JsonDocument ------------------------------------------------------------------------------------

void BM_JsonDocumentSymbolList(benchmark::State& state) {
    const std::string& text = LargeText();
    const double best = BestBatchNs(state, [&] {
        data::JsonDocument doc;
        doc.Parse(text);
        const size_t read = ReadSymbolList(doc);
        if (read == 0) state.SkipWithError("nothing read");
        benchmark::DoNotOptimize(read);
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    ReportRatios(state, best, &Floor::parseAndReadNs);
}
BENCHMARK(BM_JsonDocumentSymbolList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The strict parse alone, without reading.
void BM_JsonDocumentSymbolListParseOnly(benchmark::State& state) {
    const std::string& text = LargeText();
    const double best = BestBatchNs(state, [&] {
        data::JsonDocument doc;
        benchmark::DoNotOptimize(doc.Parse(text));
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    ReportRatios(state, best, &Floor::parseOnlyNs);
}
BENCHMARK(BM_JsonDocumentSymbolListParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same two pieces of work measured in pairs, the floor (simdjson from the bytes) and then
// JsonDocument, one right after the other, so a busy machine slows both alike: the row's time is
// JsonDocument's median; ratio_median is the median of the pairs' ratios, ratio_best the best
// JsonDocument run against the best floor run. Argument 0: parse and the 36,000 reads; 1: parse.
void BM_JsonDocumentPairedWithFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& text = LargeText();
    const bool read = state.range(0) == 0;
    simdjson::dom::parser parser;
    std::vector<double> floorNs, oursNs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root))
            state.SkipWithError("simdjson refused the text");
        if (read) benchmark::DoNotOptimize(ReadSymbolListSimdjson(root));
        const auto middle = Clock::now();
        {
            data::JsonDocument doc;
            doc.Parse(text);
            if (read) benchmark::DoNotOptimize(ReadSymbolList(doc));
        }
        const auto end = Clock::now();
        floorNs.push_back(std::chrono::duration<double, std::nano>(middle - start).count());
        oursNs.push_back(std::chrono::duration<double, std::nano>(end - middle).count());
        ratios.push_back(oursNs.back() / floorNs.back());
        state.SetIterationTime(oursNs.back() / 1e9);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["floor_ms"] = median(floorNs) / 1e6;
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_best"] =
        *std::min_element(oursNs.begin(), oursNs.end()) / *std::min_element(floorNs.begin(), floorNs.end());
}
BENCHMARK(BM_JsonDocumentPairedWithFloor)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_JsonDocumentTicker(benchmark::State& state) {
    const std::string& text = SmallText();
    for (auto _ : state) {
        data::JsonDocument doc;
        doc.Parse(text);
        std::string status = doc.GetText("status");
        std::string close = doc.GetObject("tick.close").ToText();
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(close);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JsonDocumentTicker)->Unit(benchmark::kMicrosecond)->Iterations(10000)->Repetitions(5);

// --- Node, started once, timing the same work itself -------------------------------------------

constexpr const char* kNodeScript = R"js(
const fs = require('fs');
const large = fs.readFileSync(process.argv[2], 'utf8');
const small = fs.readFileSync(process.argv[3], 'utf8');
function readList(doc) {
  let read = 0;
  const symbols = doc.symbols;
  for (let i = 0; i < symbols.length; ++i) {
    read += String(symbols[i].symbol).length;
    const filters = symbols[i].filters;
    for (let j = 0; j < filters.length; ++j) {
      const type = String(filters[j].filterType);
      if (type === 'PRICE_FILTER') read += String(filters[j].tickSize).length;
      if (type === 'LOT_SIZE') read += String(filters[j].stepSize).length;
    }
  }
  return read;
}
// Wall time per run, and the process's processor time per run (all of Node's threads).
function time(runs, work) {
  for (let i = 0; i < Math.min(runs, 20); ++i) work();  // warm-up
  const start = process.hrtime.bigint();
  const cpu = process.cpuUsage();
  let sink = 0;
  for (let i = 0; i < runs; ++i) sink += work();
  const used = process.cpuUsage(cpu);
  const ns = Number(process.hrtime.bigint() - start) / runs;
  if (sink === 0) throw new Error('nothing read');
  return [ns, (used.user + used.system) * 1000 / runs];
}
const [largeNs, largeCpuNs] = time(20, () => readList(JSON.parse(large)));
const [largeParseNs, largeParseCpuNs] = time(20, () => (JSON.parse(large) ? 1 : 0));
const [smallNs, smallCpuNs] = time(10000, () => {
  const doc = JSON.parse(small);
  return String(doc.status).length + String(doc.tick.close).length;
});
console.log(JSON.stringify({largeNs, largeCpuNs, largeParseNs, largeParseCpuNs, smallNs, smallCpuNs}));
)js";

std::map<std::string, double> NodeFigures() {
    static std::map<std::string, double> figures = [] {
        std::map<std::string, double> out;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vantorel_data_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "large.json", std::ios::binary) << LargeText();
        std::ofstream(dir / "small.json", std::ios::binary) << SmallText();
        std::ofstream(dir / "bench.js") << kNodeScript;
        const std::string command = "node " + (dir / "bench.js").string() + " " +
                                    (dir / "large.json").string() + " " + (dir / "small.json").string();
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
            ::pclose(pipe);
        }
        std::filesystem::remove_all(dir);
        data::JsonDocument doc;
        if (doc.Parse(output)) {
            for (const char* name :
                 {"largeNs", "largeCpuNs", "largeParseNs", "largeParseCpuNs", "smallNs", "smallCpuNs"}) {
                out[name] = doc.GetPropertyNumber(name);
            }
        }
        return out;
    }();
    return figures;
}

// The row's time is Node's wall time per run; cpu_ms / cpu_us its processor time per run over
// all of its threads (the garbage collector's helpers included).
void ReportNode(benchmark::State& state, const std::string& figure, double cpuScale) {
    const auto figures = NodeFigures();
    const auto wall = figures.find(figure + "Ns");
    const auto cpu = figures.find(figure + "CpuNs");
    if (wall == figures.end() || wall->second <= 0 || cpu == figures.end()) {
        state.SkipWithError("node did not run");
        return;
    }
    for (auto _ : state) state.SetIterationTime(wall->second / 1e9);
    state.counters[cpuScale == 1e6 ? "cpu_ms" : "cpu_us"] = cpu->second / cpuScale;
}

void BM_NodeSymbolList(benchmark::State& state) { ReportNode(state, "large", 1e6); }
BENCHMARK(BM_NodeSymbolList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NodeSymbolListParseOnly(benchmark::State& state) { ReportNode(state, "largeParse", 1e6); }
BENCHMARK(BM_NodeSymbolListParseOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NodeTicker(benchmark::State& state) { ReportNode(state, "small", 1e3); }
BENCHMARK(BM_NodeTicker)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// --- Digests of request signing --------------------------------------------------------------------

void BM_HmacSha256Base64HuobiRequest(benchmark::State& state) {
    const data::HashCalculator hash;
    const std::string secret = "b0f1e2d3-c4b5a697-88796a5b-4c3d2e1f";
    const std::string request =
        "POST\napi.huobi.pro\n/v1/order/orders/place\nAccessKeyId=e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx&"
        "SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2018-06-07T10%3A15%3A00";
    for (auto _ : state) benchmark::DoNotOptimize(hash.HmacSha256Base64(secret, request));
}
BENCHMARK(BM_HmacSha256Base64HuobiRequest)->Unit(benchmark::kMicrosecond);

void BM_Md5HexOkexRequest(benchmark::State& state) {
    const data::HashCalculator hash;
    const std::string parameters =
        "amount=0.1&api_key=c821db84-6fbd-11e4-a9e3-c86000d26d7c&price=6543.21&symbol=btc_usdt&type=buy&"
        "secret_key=b0f1e2d3c4b5a69788796a5b4c3d2e1f";
    for (auto _ : state) benchmark::DoNotOptimize(hash.Md5Hex(parameters));
}
BENCHMARK(BM_Md5HexOkexRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
