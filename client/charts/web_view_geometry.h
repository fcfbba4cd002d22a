// The parts of the web view that are plain geometry and bytes, kept apart from Qt so they can be
// checked on their own: the resize-border hit test, the maximum rectangle and the BMP file of a
// page capture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace charts {

// Hit-test codes (the values a window manager's hit test uses).
enum HitTestCode : int {
    kHitClient = 1,
    kHitLeft = 10,
    kHitRight = 11,
    kHitTop = 12,
    kHitTopLeft = 13,
    kHitTopRight = 14,
    kHitBottom = 15,
    kHitBottomLeft = 16,
    kHitBottomRight = 17,
};

// The resize border of a client area of w x h for the point (x, y) in client coordinates: 5-pixel
// borders and a 10 x 10 bottom-right grip; a maximised window is all client.
int HitTestBorder(int x, int y, int w, int h, bool maximised);

// left, top, right, bottom; empty (no width or no height) means "not set".
struct MaxRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const MaxRect&) const = default;
};
inline MaxRect MakeMaxRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return {x, y, x + width, y + height};
}

// A 32-bit top-down BMP file of w x h pixels (4 * w * h bytes, blue-green-red-alpha each): the
// 14-byte file header, the 40-byte information header (height -h, 3780 pixels per metre), then
// the pixels at offset 54.
std::string BuildBmpFile(int32_t w, int32_t h, std::string_view pixels);

}  // namespace charts
