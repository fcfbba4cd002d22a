#include "updater/updater_tuning.h"

namespace updater {

Tuning& MutableTuning() {
    static Tuning tuning;
    return tuning;
}

}  // namespace updater
