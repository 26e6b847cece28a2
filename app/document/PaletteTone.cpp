#include "PaletteTone.h"

namespace corvid {

bool isDark(const QPalette &palette, QPalette::ColorRole background)
{
    const QPalette::ColorRole foreground = background == QPalette::Window ? QPalette::WindowText
        : background == QPalette::Button                                  ? QPalette::ButtonText
                                                                          : QPalette::Text;
    const int back = palette.color(background).lightness();
    const int text = palette.color(foreground).lightness();
    // Text as light as its background tells nothing; then the background's own lightness does.
    return text == back ? back < 128 : text > back;
}

} // namespace corvid
