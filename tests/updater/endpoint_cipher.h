// Makes the stored form of an endpoint address, the inverse of DecodeEndpointAddress (tests).
#pragma once

#include <string>
#include <string_view>

#include "updater/endpoints.h"
#include "updater/file_md5.h"

namespace updater::testing {

inline std::string EncipherEndpointAddress(std::string_view address, std::string_view key = kEndpointKey) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : address) {
        const unsigned masked = (c ^ kEndpointMask) & 0xFF;
        out += kHex[masked >> 4];
        out += kHex[masked & 15];
    }
    return out + Md5Hex(key, true).substr(kEndpointCheckPosition, kEndpointCheckLength);
}

}  // namespace updater::testing
