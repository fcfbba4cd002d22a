#include "client/shell/update_launcher.h"

#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace vantorel {

UpdaterLaunch DefaultUpdaterLaunch() {
    return {platform::DataDirectory(), platform::ProgramDirectory(), platform::GetSettings().update_key};
}

bool LaunchUpdater(const UpdaterLaunch& launch) {
    // Failures are not reported, as before: the user sees no updater window and the client runs on.
    platform::WriteIniValue(launch.config_folder + "/" + kUpdaterConfigFile, "SoftName", "Name",
                            kClientProgramName);
    return platform::StartDetached(launch.program_folder + "/" + kUpdaterProgramName, {launch.update_key});
}

bool LaunchUpdater() { return LaunchUpdater(DefaultUpdaterLaunch()); }

}  // namespace vantorel
