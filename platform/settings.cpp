#include "platform/settings.h"

#include <cstdlib>

#include "platform/number_text.h"

namespace platform {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

}  // namespace

Settings LoadSettingsFromEnvironment() {
    Settings s;
    s.huobi_host = FromEnv("VANTOREL_HUOBI_HOST", "api.huobi.pro");
    s.binance_host = FromEnv("VANTOREL_BINANCE_HOST", "api.binance.com");
    s.binance_web_host = FromEnv("VANTOREL_BINANCE_WEB_HOST", "www.binance.com");
    s.binance_proxy = FromEnv("VANTOREL_BINANCE_PROXY", "127.0.0.1:1080");
    s.fcoin_host = FromEnv("VANTOREL_FCOIN_HOST", "api.fcoin.com");
    s.okex_host = FromEnv("VANTOREL_OKEX_HOST", "www.okex.com");
    s.sms_host = FromEnv("VANTOREL_SMS_HOST", "sms.vantorel.com");
    s.sms_apikey = FromEnv("VANTOREL_SMS_APIKEY", "5e8d1b07c4fa26e9b3d0a71f6c25e84b");
    s.update_key = FromEnv("VANTOREL_UPDATE_KEY", "3f6a2c91d04b7e58a1c9e27f5b30d864");
    s.update_list_url = FromEnv("VANTOREL_UPDATE_LIST_URL", "");
    s.update_notes_url = FromEnv("VANTOREL_UPDATE_NOTES_URL", "");
    s.ca_file = FromEnv("VANTOREL_CA_FILE", "");
    s.data_dir = FromEnv("VANTOREL_DATA_DIR", "");
    if (const char* pause = std::getenv("VANTOREL_RETRY_PAUSE_MS"))
        s.read_retry_pause_ms = ParseLeadingInt32(pause);
    if (const char* timeout = std::getenv("VANTOREL_REQUEST_TIMEOUT_MS");
        timeout && ParseLeadingInt32(timeout) > 0)
        s.request_timeout_ms = ParseLeadingInt32(timeout);
    return s;
}

Settings& MutableSettings() {
    static Settings settings = LoadSettingsFromEnvironment();
    return settings;
}

const Settings& GetSettings() { return MutableSettings(); }

}  // namespace platform
