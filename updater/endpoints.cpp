/*
 * Turns the update server's addresses into usable strings each time they are asked for.
 * ResolveEndpoint takes a setting value if there is one: it is decoded when it has the stored form
 * and returned as it is otherwise. An empty setting falls back to decoding the built-in stored
 * form. The two address functions read the settings on every call, so a changed setting takes
 * effect at the next use.
 */
#include "updater/endpoints.h"

#include "platform/settings.h"
#include "updater/updater_text.h"

namespace updater {

// https://update.vantorel.com/api/v1/update/list and .../notes
const char* const kStoredUpdateListEndpoint =
    "CFD3D3D7D49D8888D2D7C3C6D3C289D1C6C9D3C8D5C2CB89C4C8CA88C6D7CE88D19688D2D7C3C6D3C288CBCED4D3"
    "0276BE7F0";
const char* const kStoredReleaseNotesEndpoint =
    "CFD3D3D7D49D8888D2D7C3C6D3C289D1C6C9D3C8D5C2CB89C4C8CA88C6D7CE88D19688D2D7C3C6D3C288C9C8D3C2D4"
    "0276BE7F0";

namespace {

// A stored form is longer than the check length and uses only 0–9 and A–F; a ten-digit string such
// as "0123456789" passes, while lower case or any ":" fails.
bool LooksStored(std::string_view value) {
    if (value.size() <= kEndpointCheckLength) return false;
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

std::string ResolveEndpoint(std::string_view settingValue, std::string_view storedBuiltIn) {
    // An empty setting means no override.
    if (settingValue.empty()) return DecodeEndpointAddress(storedBuiltIn, kEndpointKey);
    // An address always holds characters that are no upper-case hex digits (":", "/", "."...).
    if (LooksStored(settingValue)) return DecodeEndpointAddress(settingValue, kEndpointKey);
    return std::string(settingValue);
}

std::string UpdateListEndpointAddress() {
    return ResolveEndpoint(platform::GetSettings().update_list_url, kStoredUpdateListEndpoint);
}

std::string ReleaseNotesEndpointAddress() {
    return ResolveEndpoint(platform::GetSettings().update_notes_url, kStoredReleaseNotesEndpoint);
}

}  // namespace updater
