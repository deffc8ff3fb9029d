#pragma once

#include <QColor>
#include <QPalette>

// Which of the two looks a window is drawn in.
enum class Appearance { Dark, Light };

// The colours that the windows draw with: one brand colour and four that follow the appearance.
namespace Palette {

QColor purple();
QColor recorderBackground(Appearance appearance);  // windows
QColor panel(Appearance appearance);               // secondary buttons, cards, the badge
QColor recorderBorder(Appearance appearance);      // outlines of secondary buttons and cards
QColor deviceInk(Appearance appearance);           // emphasised values
QColor label(Appearance appearance);               // the primary text colour
QColor secondaryLabel(Appearance appearance);      // notes and status lines

// The appearance that a palette was made for, asked at every draw so that a theme switch shows
// at once: dark when its window colour is dark, light in every other case.
Appearance appearanceOf(const QPalette& palette);

// The palette of a whole window in one appearance: its background, text, buttons and
// selections, so that Qt's own controls and dialogs match the windows' colours.
QPalette windowPalette(Appearance appearance);

}  // namespace Palette
