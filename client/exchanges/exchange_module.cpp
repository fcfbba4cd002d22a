// The choice of a module by its name: the one place that compares exchange names.
#include "client/exchanges/exchange_module.h"

namespace exchanges {

const ExchangeModule* FindExchange(std::string_view name) {
    for (const ExchangeModule* module : {&HuobiModule(), &BinanceModule(), &FcoinModule(), &OkexModule()})
        if (name == module->name) return module;
    return nullptr;
}

}  // namespace exchanges
