/*
 * Turns an appearance into concrete colours, from single named shades up to a complete window
 * palette. Drawing code can go the other way too: appearanceOf reads the window colour that
 * windowPalette stored and recovers the appearance from it. Both background shades must therefore
 * stay on their own side of its threshold.
 */
#include "app/Palette.h"

namespace {

// Splits a 0xRRGGBB number into opaque colour channels: 0x171820 gives 23, 24 and 32, each divided
// by 255. Bits above the lowest 24 are masked away, so an alpha byte would be ignored.
QColor rgb(quint32 value) {
    return QColor::fromRgbF(float((value >> 16) & 255) / 255.0f, float((value >> 8) & 255) / 255.0f,
                            float(value & 255) / 255.0f, 1.0f);
}

// The first value for the dark appearance, the second for every other case.
QColor adaptive(quint32 dark, quint32 light, Appearance appearance) {
    return rgb(appearance == Appearance::Dark ? dark : light);
}

}  // namespace

namespace Palette {

QColor purple() {
    static const QColor colour = QColor::fromRgbF(0.44f, 0.32f, 0.92f, 1.0f);
    return colour;
}

QColor recorderBackground(Appearance appearance) {
    return adaptive(0x171820, 0xF7F7FC, appearance);
}

QColor panel(Appearance appearance) {
    return adaptive(0x242532, 0xFFFFFF, appearance);
}

QColor recorderBorder(Appearance appearance) {
    return adaptive(0x474858, 0xCECFDD, appearance);
}

QColor deviceInk(Appearance appearance) {
    return adaptive(0xC8C0FF, 0x504188, appearance);
}

QColor label(Appearance appearance) {
    return appearance == Appearance::Dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor secondaryLabel(Appearance appearance) {
    return appearance == Appearance::Dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

Appearance appearanceOf(const QPalette& palette) {
    // Lightness runs from 0 to 255. The dark background 0x171820 comes out near 27 and the light
    // one 0xF7F7FC near 249, far from the limit on either side.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

QPalette windowPalette(Appearance appearance) {
    const QColor background = recorderBackground(appearance);
    const QColor fill = panel(appearance);
    const QColor text = label(appearance);
    const QColor dim = secondaryLabel(appearance);

    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, fill);
        palette.setColor(group, QPalette::AlternateBase, background);
        palette.setColor(group, QPalette::Button, fill);
        palette.setColor(group, QPalette::ToolTipBase, fill);
        // The light panel is already white, so there both lighter shades stay white.
        palette.setColor(group, QPalette::Light, fill.lighter(130));
        palette.setColor(group, QPalette::Midlight, fill.lighter(115));
        palette.setColor(group, QPalette::Mid, recorderBorder(appearance));
        palette.setColor(group, QPalette::Dark, recorderBorder(appearance));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 120));
        palette.setColor(group, QPalette::Highlight, purple());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, dim);
        palette.setColor(group, QPalette::Link, deviceInk(appearance));
        // Disabled controls get the dim ink, while tooltip text keeps the full ink in all three
        // groups.
        const QColor ink = group == QPalette::Disabled ? dim : text;
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
    }
    return palette;
}

}  // namespace Palette
