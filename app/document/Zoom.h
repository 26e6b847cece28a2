// Zoom: the magnification of the document area (the text, its gutter, the tree's rows), one
// for every window and remembered across launches as the preference "zoom", a percentage. It
// steps through fixed levels, as browsers and editors do, so that a step in and a step out
// always return to the same size.
//
//   const int percent = Zoom::larger(Zoom::stored());   // Ctrl++
//   Zoom::store(preferenceStore(), percent);
//   view.setZoom(percent);
#pragma once

#include <array>

namespace corvid {

class PreferenceStore;

class Zoom
{
public:
    static constexpr int normal = 100;
    static constexpr std::array<int, 12> levels {
        50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
    static inline const char *const key = "zoom";

    // The stored level; `normal` when nothing, or anything but one of the levels' digits, is
    // stored.
    static int stored();
    static int stored(const PreferenceStore &store);
    static void store(PreferenceStore &store, int percent);

    // The next level up or down from `percent` (which need not be a level); the same at the
    // ends.
    static int larger(int percent);
    static int smaller(int percent);
};

} // namespace corvid
