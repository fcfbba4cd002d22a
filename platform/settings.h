// Values the deployment chooses: exchange hosts, the Binance proxy, the SMS gateway, the update
// key, the extra CA file and request time-outs.
//
// Each has the real default and can be overridden by a VANTOREL_* environment variable, read once
// at start. Tests point the programs at their local fakes by changing the values in place
// (MutableSettings) before the code under test runs.
#pragma once

#include <string>

namespace platform {

struct Settings {
    std::string huobi_host;        // VANTOREL_HUOBI_HOST
    std::string binance_host;      // VANTOREL_BINANCE_HOST
    std::string binance_web_host;  // VANTOREL_BINANCE_WEB_HOST
    std::string binance_proxy;     // VANTOREL_BINANCE_PROXY; empty: direct
    std::string fcoin_host;        // VANTOREL_FCOIN_HOST
    std::string okex_host;         // VANTOREL_OKEX_HOST
    std::string sms_host;          // VANTOREL_SMS_HOST
    std::string sms_apikey;        // VANTOREL_SMS_APIKEY
    std::string update_key;        // VANTOREL_UPDATE_KEY
    std::string update_list_url;   // VANTOREL_UPDATE_LIST_URL; empty: the updater's built-in one
    std::string update_notes_url;  // VANTOREL_UPDATE_NOTES_URL; empty: the updater's built-in one
    std::string ca_file;           // VANTOREL_CA_FILE; extra CA trusted besides the system's
    std::string data_dir;          // VANTOREL_DATA_DIR; empty: the program's folder
    int read_retry_pause_ms = 1000;  // VANTOREL_RETRY_PAUSE_MS: pause between tries of an empty read
    // VANTOREL_REQUEST_TIMEOUT_MS: the time-out of a request that names none of its own (connect,
    // and no byte received for that long); also how long a window waits for a read it started.
    int request_timeout_ms = 30000;
};

// The settings in force; the first call reads the environment.
const Settings& GetSettings();
// For tests and the start-up code: the same object, writable. Not for use while threads read it.
Settings& MutableSettings();
// The defaults, overridden by the environment (what GetSettings starts from).
Settings LoadSettingsFromEnvironment();

}  // namespace platform
