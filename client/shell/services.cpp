#include "client/shell/services.h"

namespace vantorel {

ShellServices& Services() {
    static ShellServices services;
    return services;
}

}  // namespace vantorel
