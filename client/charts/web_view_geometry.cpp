#include "client/charts/web_view_geometry.h"

namespace charts {
namespace {

struct Rect {
    int left, top, right, bottom;
    // Right and bottom edges lie outside.
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

int HitTestBorder(int x, int y, int w, int h, bool maximised) {
    if (maximised) return kHitClient;
    const struct {
        Rect rect;
        int code;
    } kZones[] = {
        {{5, 0, w - 5, 5}, kHitTop},        {{0, 5, 5, h - 5}, kHitLeft},
        {{w - 5, 5, w, h - 10}, kHitRight}, {{5, h - 5, w - 10, h}, kHitBottom},
        {{0, 0, 5, 5}, kHitTopLeft},        {{0, h - 5, 5, h}, kHitBottomLeft},
        {{w - 5, 0, w, 5}, kHitTopRight},   {{w - 10, h - 10, w, h}, kHitBottomRight},
    };
    for (const auto& zone : kZones)
        if (zone.rect.Contains(x, y)) return zone.code;
    return kHitClient;
}

std::string BuildBmpFile(int32_t w, int32_t h, std::string_view pixels) {
    const uint32_t image_size = 4u * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    std::string file;
    file.reserve(54 + image_size);
    file += "BM";
    PutLe(file, 54 + image_size, 4);
    PutLe(file, 0, 4);  // two reserved 16-bit zeros
    PutLe(file, 54, 4);
    PutLe(file, 40, 4);
    PutLe(file, static_cast<uint32_t>(w), 4);
    PutLe(file, static_cast<uint32_t>(-h), 4);  // negative: rows run top to bottom
    PutLe(file, 1, 2);
    PutLe(file, 32, 2);
    PutLe(file, 0, 4);  // no compression
    PutLe(file, image_size, 4);
    PutLe(file, 3780, 4);
    PutLe(file, 3780, 4);
    PutLe(file, 0, 4);
    PutLe(file, 0, 4);
    file.append(pixels.substr(0, image_size));
    file.resize(54 + image_size, '\0');
    return file;
}

}  // namespace charts
