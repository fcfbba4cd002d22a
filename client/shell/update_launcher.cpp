#include "client/shell/update_launcher.h"

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace vantorel {

UpdaterLaunch DefaultUpdaterLaunch() {
    return {platform::DataDirectory(), platform::ProgramDirectory(), platform::GetSettings().update_key};
}

bool LaunchUpdater(const UpdaterLaunch& launch) {
    platform::WriteIniValue(launch.config_folder + "/" + kUpdaterConfigFile, "SoftName", "Name",
                            kClientProgramName);
    return platform::StartDetached(launch.program_folder + "/" + kUpdaterProgramName, {launch.update_key});
}

bool LaunchUpdater() {
    const UpdaterLaunch launch = DefaultUpdaterLaunch();
    if (LaunchUpdater(launch)) return true;
    // Without this the click would do nothing visible: a missing or broken updater is no secret.
    platform::ShowMessageBox(kUpdaterStartFailedMessage + launch.program_folder + "/" + kUpdaterProgramName);
    return false;
}

}  // namespace vantorel
