/*
 * Derives the query builder's colours: fixed background and pattern shades for each darkness
 * setting, and box colours taken from the palette. A contrast check swaps any text colour that
 * would read poorly for black or white. Ratios follow the WCAG relative luminance and contrast
 * formulas.
 */
#include "QueryBuilderLook.h"

#include <algorithm>
#include <cmath>

namespace lv::qb {

namespace {

// Turns an 8-bit sRGB channel into linear light, as the WCAG relative luminance formula needs.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The colour of `preferred` when it reads well on `background`, else black
// or white, whichever reads better. Some themes pair a dark window with a
// light base; text must never vanish on either.
QColor readableOn(const QColor &background, const QColor &preferred)
{
    // 4.5 is the WCAG minimum ratio for normal text.
    if (contrastRatio(background, preferred) >= 4.5)
        return preferred;
    return contrastRatio(background, Qt::black) >= contrastRatio(background, Qt::white)
               ? QColor(Qt::black)
               : QColor(Qt::white);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    // The lighter colour goes on top, so the ratio is at least 1; black on white gives 1.05 / 0.05
    // = 21.
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

PaneColors paneColors(BkImageDarkness darkness)
{
    PaneColors c;
    switch (darkness) {
    case BkImageDarkness::LightGrayOnWhite:
        c.background = QColor(255, 255, 255);
        c.pattern = QColor(221, 221, 221);
        break;
    case BkImageDarkness::DarkGrayOnLightGray:
        c.background = QColor(212, 212, 212);
        c.pattern = QColor(128, 128, 128);
        break;
    case BkImageDarkness::LightGrayOnDarkGray:
        c.background = QColor(96, 96, 96);
        c.pattern = QColor(160, 160, 160);
        break;
    }
    // For example, on (96, 96, 96) black reaches only about 3.3 while white reaches about 6.3, so
    // the text turns white.
    c.text = readableOn(c.background, Qt::black);
    return c;
}

BoxColors boxColors(const QPalette &palette)
{
    BoxColors c;
    c.title = palette.color(QPalette::Active, QPalette::Highlight);
    c.titleText = readableOn(c.title, palette.color(QPalette::Active, QPalette::HighlightedText));
    c.body = palette.color(QPalette::Active, QPalette::Base);
    c.bodyText = readableOn(c.body, palette.color(QPalette::Active, QPalette::Text));
    c.frame = palette.color(QPalette::Active, QPalette::Mid);
    c.link = readableOn(Qt::white, palette.color(QPalette::Active, QPalette::Text));
    c.selection = palette.color(QPalette::Active, QPalette::Highlight);
    return c;
}

} // namespace lv::qb
