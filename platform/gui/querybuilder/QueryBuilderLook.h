// Look of the query builder: splitter sizes, the design pane's border and
// background, the sub-query tab style. Colours follow the widget's palette,
// so boxes and captions stay readable under every colour theme.
#pragma once

#include <QColor>
#include <QPalette>

namespace lv::qb {

enum class BorderStyle { ThreeD, Flat, UltraFlat, None };
enum class BkImageDarkness { LightGrayOnWhite, DarkGrayOnLightGray, LightGrayOnDarkGray };
enum class TabStyle { Tabs, Buttons, FlatButtons };

struct QueryBuilderLook {
    int treeSplitterWidth = 2; // 1..20
    int splitterHeight = 6;    // 1..20
    int borderWidth = 3;       // 0..20
    BorderStyle borderStyle = BorderStyle::ThreeD;
    BkImageDarkness bkImageDarkness = BkImageDarkness::LightGrayOnWhite;
    TabStyle tabStyle = TabStyle::Tabs;
};

// The design pane's background and the dots of its pattern.
struct PaneColors {
    QColor background;
    QColor pattern;
    QColor text; // captions drawn straight on the background
};
PaneColors paneColors(BkImageDarkness darkness);

// A box: title bar, body and the text on each, from the palette.
struct BoxColors {
    QColor title;
    QColor titleText;
    QColor body;
    QColor bodyText;
    QColor frame;
    QColor link;
    QColor selection;
};
BoxColors boxColors(const QPalette &palette);

// WCAG contrast ratio of two colours (1..21).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace lv::qb
