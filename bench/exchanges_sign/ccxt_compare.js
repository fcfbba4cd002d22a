// The ccxt side of the comparison: ccxt's sign() of the same balance request plus Node's JSON.parse
// of the same answer and a plain loop finding the coin in it (the floor the client is held to),
// for Huobi (ccxt "htx") and Binance. Run through compare.sh, which installs ccxt outside the build.
//
//   node ccxt_compare.js                  one line per case, ns per operation (the median of
//                                         CCXT_RUNS runs of 0.3 s, 7 unless given); with CCXT_OUT,
//                                         the figures also go to that file as JSON
//   node ccxt_compare.js summary DIR N    the rounds client_<i>.json (the client benchmark's JSON
//                                         output) and ccxt_<i>.json of DIR, i = 1..N, run in turns:
//                                         per client row its median, ccxt's, and the median and the
//                                         range of the rounds' ratios
//   node ccxt_compare.js count ROW N      the case held against ROW, warmed CCXT_WARM times (5,000
//                                         unless given), then N more times (for instruction counts
//                                         under callgrind)
'use strict';
const fs = require('fs');
const mode = process.argv[2] || 'measure';
if (mode === 'summary') {
    summarize(process.argv[3], Number(process.argv[4]));
    process.exit(0);
}
const ccxt = require(require.resolve('ccxt', { paths: [process.env.CCXT_DIR || __dirname] }));

const key = 'e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx';
const secret = 'b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx';

const huobiSample =
    '{"status":"ok","data":{"id":100009,"type":"spot","state":"working","list":[' +
    '{"currency":"usdt","type":"trade","balance":"91.850043797676510303"},' +
    '{"currency":"usdt","type":"frozen","balance":"5.16"},' +
    '{"currency":"btc","type":"trade","balance":"0.5"}]}}';
const binanceSample =
    '{"makerCommission":10,"takerCommission":10,"buyerCommission":0,"sellerCommission":0,"canTrade":true,' +
    '"canWithdraw":true,"canDeposit":true,"updateTime":1546300800000,"accountType":"SPOT","balances":[' +
    '{"asset":"BTC","free":"0.50000000","locked":"0.10000000"},' +
    '{"asset":"USDT","free":"1234.56789012","locked":"0.00000000"}],"permissions":["SPOT"]}';

function huobiFull(count) {
    const list = [];
    for (let i = 0; i < count; ++i) {
        const c = i + 1 === count ? 'btc' : 'c' + i;
        list.push('{"currency":"' + c + '","type":"trade","balance":"1.000000000000000000"},' +
                  '{"currency":"' + c + '","type":"frozen","balance":"0.000000000000000000"}');
    }
    return '{"status":"ok","data":{"id":100009,"type":"spot","state":"working","list":[' + list.join(',') + ']}}';
}
function binanceFull(count) {
    const list = [];
    for (let i = 0; i < count; ++i) {
        const c = i + 1 === count ? 'BTC' : 'C' + i;
        list.push('{"asset":"' + c + '","free":"1.00000000","locked":"0.00000000"}');
    }
    return '{"makerCommission":10,"takerCommission":10,"buyerCommission":0,"sellerCommission":0,"canTrade":true,' +
        '"canWithdraw":true,"canDeposit":true,"updateTime":1546300800000,"accountType":"SPOT","balances":[' +
        list.join(',') + '],"permissions":["SPOT"]}';
}

const htx = new ccxt.htx({ apiKey: key, secret: secret });
const binance = new ccxt.binance({ apiKey: key, secret: secret });

// What the client's readers do with the parsed answer: every element is looked at, the coin's
// amounts read as numbers (Huobi lists "trade" and "frozen" lines; Binance one line per asset).
function findHuobi(doc, coin) {
    let available = 0;
    let frozen = 0;
    for (const line of doc.data.list) {
        if (String(line.currency).toLowerCase() !== coin) continue;
        if (line.type === 'trade') available = parseFloat(line.balance);
        else if (line.type === 'frozen') frozen = parseFloat(line.balance);
    }
    return available + frozen;
}
function findBinance(doc, coin) {
    for (const line of doc.balances) {
        if (String(line.asset).toLowerCase() !== coin) continue;
        return parseFloat(line.free) + parseFloat(line.locked);
    }
    return 0;
}

const signHuobi = () => htx.sign('account/accounts/{id}/balance', ['private'], 'GET', { id: '100009' });
const signBinance = () => binance.sign('account', ['private'], 'GET', { recvWindow: 5000 });

function measure(fn) {
    const runs = [];
    let sink = 0;
    for (let i = 0; i < 20000; ++i) sink += fn() ? 1 : 0;  // warm-up
    const count = Number(process.env.CCXT_RUNS || 7);
    for (let r = 0; r < count; ++r) {
        let n = 0;
        const start = process.hrtime.bigint();
        let now = start;
        while (now - start < 300000000n) {
            for (let i = 0; i < 1000; ++i) sink += fn() ? 1 : 0;
            n += 1000;
            now = process.hrtime.bigint();
        }
        runs.push(Number(now - start) / n);
    }
    runs.sort((a, b) => a - b);
    if (sink < 0) console.log(sink);
    return runs[Math.floor(runs.length / 2)];
}

const huobi300 = huobiFull(300);
const binance300 = binanceFull(300);
// name, ccxt side, the client row it is held against (Google Benchmark name).
const cases = [
    ['Huobi sign+parse+find sample', () => { signHuobi(); return findHuobi(JSON.parse(huobiSample), 'btc') + 1; }, 'BM_Huobi_SignAndRead/sample'],
    ['Huobi sign+parse+find full_300', () => { signHuobi(); return findHuobi(JSON.parse(huobi300), 'btc') + 1; }, 'BM_Huobi_SignAndRead/full_300'],
    ['Binance sign+parse+find sample', () => { signBinance(); return findBinance(JSON.parse(binanceSample), 'btc') + 1; }, 'BM_Binance_SignAndRead/sample'],
    ['Binance sign+parse+find full_300', () => { signBinance(); return findBinance(JSON.parse(binance300), 'btc') + 1; }, 'BM_Binance_SignAndRead/full_300'],
    ['Huobi sign+parse sample', () => { signHuobi(); return JSON.parse(huobiSample); }],
    ['Huobi sign+parse full_300', () => { signHuobi(); return JSON.parse(huobi300); }],
    ['Binance sign+parse sample', () => { signBinance(); return JSON.parse(binanceSample); }],
    ['Binance sign+parse full_300', () => { signBinance(); return JSON.parse(binance300); }],
    ['Huobi sign only', signHuobi, 'BM_Huobi_SignOnly'],
    ['Binance sign only', signBinance, 'BM_Binance_SignOnly'],
];
if (mode === 'count') {
    const found = cases.find((c) => c[2] === process.argv[3]);
    if (!found) throw new Error('no case held against ' + process.argv[3]);
    const n = Number(process.argv[4]);
    let sink = 0;
    const warm = Number(process.env.CCXT_WARM || 5000);
    for (let i = 0; i < warm; ++i) sink += found[1]() ? 1 : 0;
    for (let i = 0; i < n; ++i) sink += found[1]() ? 1 : 0;
    if (sink < 0) console.log(sink);
    process.exit(0);
}

console.log('ccxt ' + ccxt.version + ', node ' + process.version);
// One check that ccxt signs what the client signs (same URL shape).
console.log('  htx url: ' + signHuobi().url.replace(/Timestamp=[^&]*/, 'Timestamp=T').replace(/Signature=.*/, 'Signature=S'));
const ccxtNs = {};
for (const [name, fn, clientRow] of cases) {
    const ns = measure(fn);
    ccxtNs[clientRow || name] = ns;
    console.log(name.padEnd(34) + Math.round(ns).toString().padStart(8) + ' ns');
}
if (process.env.CCXT_OUT) fs.writeFileSync(process.env.CCXT_OUT, JSON.stringify(ccxtNs));

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// The client's ns per row of one Google Benchmark JSON output (a single run or the repetitions' median).
function clientFigures(file) {
    const report = JSON.parse(fs.readFileSync(file, 'utf8'));
    const ns = {};
    for (const b of report.benchmarks) {
        if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
        const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
        ns[b.run_name] = b.real_time * scale;
    }
    return ns;
}

function summarize(dir, rounds) {
    const client = [];
    const theirs = [];
    for (let i = 1; i <= rounds; ++i) {
        client.push(clientFigures(dir + '/client_' + i + '.json'));
        theirs.push(JSON.parse(fs.readFileSync(dir + '/ccxt_' + i + '.json', 'utf8')));
    }
    console.log('client row'.padEnd(32) + 'client ns'.padStart(10) + 'ccxt ns'.padStart(10) +
                '  ccxt / client: median (range) of ' + rounds + ' rounds');
    for (const row of Object.keys(theirs[0])) {
        if (!(row in client[0])) continue;
        const ratios = client.map((c, i) => theirs[i][row] / c[row]);
        console.log(row.padEnd(32) + Math.round(median(client.map((c) => c[row]))).toString().padStart(10) +
                    Math.round(median(theirs.map((t) => t[row]))).toString().padStart(10) +
                    (median(ratios).toFixed(2) + 'x').padStart(9) + ' (' + Math.min(...ratios).toFixed(2) + '-' +
                    Math.max(...ratios).toFixed(2) + ')');
    }
}
