// The update server's two addresses.
//
// Built in only in the stored (enciphered) form that DecodeEndpointAddress reads, decoded just
// before each use. The settings VANTOREL_UPDATE_LIST_URL and VANTOREL_UPDATE_NOTES_URL point the
// updater elsewhere (a local server, tests): a value is either a plain address or a stored form
// (decoded like the built-in one).
#pragma once

#include <string>
#include <string_view>

namespace updater {

// The cipher's choices, shared by the decoder and the tool that makes stored forms.
inline constexpr const char* kEndpointKey = "Vantorel-UpDate-Endpoints";
inline constexpr unsigned kEndpointMask = 0xA7;
// 0-based position of the nine check characters in the key's 32-digit digest.
inline constexpr size_t kEndpointCheckPosition = 11;
inline constexpr size_t kEndpointCheckLength = 9;

// Stored forms of the list address (also the self-update's) and of the release-notes address.
extern const char* const kStoredUpdateListEndpoint;
extern const char* const kStoredReleaseNotesEndpoint;

// A setting value, or the built-in stored form when it is empty, turned into the address; "" when
// a stored form fails its check.
std::string ResolveEndpoint(std::string_view settingValue, std::string_view storedBuiltIn);

// The addresses in force now (the settings are read at each call).
std::string UpdateListEndpointAddress();
std::string ReleaseNotesEndpointAddress();

}  // namespace updater
