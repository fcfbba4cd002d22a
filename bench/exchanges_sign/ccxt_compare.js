// The ccxt side of the comparison: ccxt's sign() of the same balance request plus Node's JSON.parse
// of the same answer, for Huobi (ccxt "htx") and Binance. Prints one line per case, ns per
// operation (median of 7 runs). Run through compare.sh, which installs ccxt outside the build.
'use strict';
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

const signHuobi = () => htx.sign('account/accounts/{id}/balance', ['private'], 'GET', { id: '100009' });
const signBinance = () => binance.sign('account', ['private'], 'GET', { recvWindow: 5000 });

function measure(fn) {
    const runs = [];
    let sink = 0;
    for (let i = 0; i < 20000; ++i) sink += fn() ? 1 : 0;  // warm-up
    for (let r = 0; r < 7; ++r) {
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
    return runs[3];
}

const cases = [
    ['Huobi sign+parse sample', () => { signHuobi(); return JSON.parse(huobiSample); }],
    ['Huobi sign+parse full_300', (() => { const a = huobiFull(300); return () => { signHuobi(); return JSON.parse(a); }; })()],
    ['Binance sign+parse sample', () => { signBinance(); return JSON.parse(binanceSample); }],
    ['Binance sign+parse full_300', (() => { const a = binanceFull(300); return () => { signBinance(); return JSON.parse(a); }; })()],
    ['Huobi sign only', signHuobi],
    ['Binance sign only', signBinance],
];
console.log('ccxt ' + ccxt.version + ', node ' + process.version);
// One check that ccxt signs what the client signs (same URL shape).
console.log('  htx url: ' + signHuobi().url.replace(/Timestamp=[^&]*/, 'Timestamp=T').replace(/Signature=.*/, 'Signature=S'));
for (const [name, fn] of cases) console.log(name.padEnd(30) + Math.round(measure(fn)).toString().padStart(8) + ' ns');
