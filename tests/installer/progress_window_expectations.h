// What the progress window must look like, worked out from its rules rather than stored: where
// it sits on a screen, and the colour of each of its pixels for a progress value.
#pragma once

#include "platform.h"
#include "window_test_support.h"

#include <vector>

namespace test {

// The square's top-left corner: x = (width - 40) / 2, y = height * 5 / 12 - 20.
struct SquarePlace {
    int screenWidth;
    int screenHeight;
    LONG left;
    LONG top;
};
inline constexpr SquarePlace kSquarePlaces[] = {
    {1024, 768, 492, 300},
    {800, 600, 380, 230},
    {1280, 1024, 620, 406},
    {640, 480, 300, 180},
};
inline const SquarePlace* PlaceOnScreen(int width, int height) {
    for (const SquarePlace& place : kSquarePlaces) {
        if (place.screenWidth == width && place.screenHeight == height)
            return &place;
    }
    return nullptr;
}

// The 40 x 40 pixels, row by row, black or white:
//   - the one-pixel frame is black at every value (the pen outlines the square);
//   - below 50, the black triangle (0, 0), (L, 0), (0, L) with L = P * 40 / 50: its inside and
//     its long side, drawn by the pen, are the pixels with x + y <= L; the rest is white;
//   - from 50 on the square is black but for the white triangle (39, 39), (39, F), (F, 39) with
//     F = (P - 50) * 40 / 50 - 1: its long side x + y = 39 + F is drawn black by the pen, its
//     other sides lie on the frame, and inside them (x + y > 39 + F, x < 39, y < 39) it is
//     white. At 50, F = -1: the side's ends lie outside the square, and the white half stops one
//     pixel short of the other diagonal.
inline std::vector<COLORREF> ExpectedSquare(LONG progress) {
    std::vector<COLORREF> pixels(40 * 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            bool isBlack;
            if (x == 0 || y == 0 || x == 39 || y == 39)
                isBlack = true;
            else if (progress < 50)
                isBlack = x + y <= progress * 40 / 50;
            else
                isBlack = x + y <= 39 + (progress - 50) * 40 / 50 - 1;
            pixels[static_cast<std::size_t>(y) * 40 + x] = isBlack ? kBlack : kWhite;
        }
    }
    return pixels;
}

} // namespace test
