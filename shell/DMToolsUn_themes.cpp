// Themes: the index the options dialog stores, the style names the stylers
// take, and the palette each theme paints with. The look is this program's
// own, drawn with Qt's Fusion and Windows styles.
#include "DMToolsUn.h"

#include <array>

namespace lv {

namespace {

// One row per TTMSStyle: name is the enumerator spelled as text, which styleName returns and
// stylerStyle trims, displayName is what the options dialog lists, and look is what themeLook
// hands out and themePalette paints with.
struct StyleRow {
    TTMSStyle style;
    const char *name;        // tsOffice2003Blue
    const char *displayName; // Office 2003 Blue
    ThemeLook look;
};

// Keeps each table row short; the colour it returns is fully opaque.
QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// The table is built on the first call and then shared. row() indexes it by the style's ordinal,
// so the rows must stay in TTMSStyle order, with tsCustom at ordinal 8 as themeStyle assumes. Each
// look is filled by aggregate initialisation, so its values follow the order in which ThemeLook
// declares its members, and a new or reordered member there shifts every row.
const std::array<StyleRow, 24> &styleRows()
{
    // clang-format off
    static const std::array<StyleRow, 24> rows{{
        {tsOffice2003Blue, "tsOffice2003Blue", "Office 2003 Blue", {"Fusion", rgb(221,236,254), rgb(255,255,255), rgb(196,218,250), rgb(0,0,0), rgb(49,106,197), rgb(227,239,255), rgb(123,164,224)}},
        {tsOffice2003Silver, "tsOffice2003Silver", "Office 2003 Silver", {"Fusion", rgb(232,232,240), rgb(255,255,255), rgb(215,215,229), rgb(0,0,0), rgb(110,109,143), rgb(249,249,255), rgb(159,157,185)}},
        {tsOffice2003Olive, "tsOffice2003Olive", "Office 2003 Olive", {"Fusion", rgb(236,240,213), rgb(255,255,255), rgb(217,225,184), rgb(0,0,0), rgb(96,128,88), rgb(255,255,237), rgb(181,196,143)}},
        {tsOffice2003Classic, "tsOffice2003Classic", "Office 2003 Classic", {"Windows", rgb(212,208,200), rgb(255,255,255), rgb(212,208,200), rgb(0,0,0), rgb(10,36,106), rgb(245,244,242), rgb(212,208,200)}},
        {tsOffice2007Luna, "tsOffice2007Luna", "Office 2007 Luna", {"Fusion", rgb(214,229,245), rgb(255,255,255), rgb(191,219,255), rgb(21,66,139), rgb(255,213,140), rgb(227,239,255), rgb(175,210,255)}},
        {tsOffice2007Obsidian, "tsOffice2007Obsidian", "Office 2007 Obsidian", {"Fusion", rgb(83,83,83), rgb(240,240,240), rgb(112,112,112), rgb(255,255,255), rgb(255,213,140), rgb(140,140,140), rgb(70,70,70)}},
        {tsWindowsXP, "tsWindowsXP", "Windows XP", {"Windows", rgb(236,233,216), rgb(255,255,255), rgb(236,233,216), rgb(0,0,0), rgb(49,106,197), rgb(255,255,255), rgb(214,211,196)}},
        {tsWhidbey, "tsWhidbey", "Whidbey", {"Fusion", rgb(240,239,230), rgb(255,255,255), rgb(229,229,215), rgb(0,0,0), rgb(193,210,238), rgb(250,250,246), rgb(192,192,168)}},
        {tsCustom, "tsCustom", "Custom", {"Fusion", rgb(240,240,240), rgb(255,255,255), rgb(240,240,240), rgb(0,0,0), rgb(48,140,198), rgb(255,255,255), rgb(240,240,240)}},
        {tsOffice2007Silver, "tsOffice2007Silver", "Office 2007 Silver", {"Fusion", rgb(221,224,229), rgb(255,255,255), rgb(208,212,221), rgb(76,83,92), rgb(255,213,140), rgb(243,243,247), rgb(189,193,200)}},
        {tsWindowsVista, "tsWindowsVista", "Windows Vista", {"Fusion", rgb(233,236,250), rgb(255,255,255), rgb(220,226,245), rgb(0,0,0), rgb(51,153,255), rgb(252,252,252), rgb(198,208,235)}},
        {tsWindows7, "tsWindows7", "Windows 7", {"Fusion", rgb(233,238,246), rgb(255,255,255), rgb(220,230,244), rgb(30,57,91), rgb(51,153,255), rgb(250,251,253), rgb(205,218,234)}},
        {tsTerminal, "tsTerminal", "Terminal", {"Windows", rgb(192,192,192), rgb(255,255,255), rgb(192,192,192), rgb(0,0,0), rgb(0,0,128), rgb(255,255,255), rgb(192,192,192)}},
        {tsOffice2010Blue, "tsOffice2010Blue", "Office 2010 Blue", {"Fusion", rgb(207,221,238), rgb(255,255,255), rgb(219,230,244), rgb(30,57,91), rgb(252,225,135), rgb(237,242,250), rgb(207,221,238)}},
        {tsOffice2010Silver, "tsOffice2010Silver", "Office 2010 Silver", {"Fusion", rgb(233,236,240), rgb(255,255,255), rgb(237,239,242), rgb(59,59,59), rgb(252,225,135), rgb(250,250,250), rgb(225,228,232)}},
        {tsOffice2010Black, "tsOffice2010Black", "Office 2010 Black", {"Fusion", rgb(71,71,71), rgb(240,240,240), rgb(98,98,98), rgb(255,255,255), rgb(252,225,135), rgb(120,120,120), rgb(60,60,60)}},
        {tsWindows8, "tsWindows8", "Windows 8", {"Fusion", rgb(240,240,240), rgb(255,255,255), rgb(229,229,229), rgb(0,0,0), rgb(38,160,218), rgb(247,247,247), rgb(233,233,233)}},
        {tsOffice2013White, "tsOffice2013White", "Office 2013 White", {"Fusion", rgb(255,255,255), rgb(255,255,255), rgb(243,243,243), rgb(68,68,68), rgb(205,230,247), rgb(255,255,255), rgb(255,255,255)}},
        {tsOffice2013LightGray, "tsOffice2013LightGray", "Office 2013 Light Gray", {"Fusion", rgb(246,246,246), rgb(255,255,255), rgb(234,234,234), rgb(68,68,68), rgb(205,230,247), rgb(250,250,250), rgb(241,241,241)}},
        {tsOffice2013Gray, "tsOffice2013Gray", "Office 2013 Gray", {"Fusion", rgb(229,229,229), rgb(255,255,255), rgb(212,212,212), rgb(38,38,38), rgb(205,230,247), rgb(241,241,241), rgb(222,222,222)}},
        {tsWindows10, "tsWindows10", "Windows 10", {"Fusion", rgb(240,240,240), rgb(255,255,255), rgb(225,225,225), rgb(0,0,0), rgb(0,120,215), rgb(255,255,255), rgb(240,240,240)}},
        {tsOffice2016White, "tsOffice2016White", "Office 2016 White", {"Fusion", rgb(255,255,255), rgb(255,255,255), rgb(240,240,240), rgb(68,68,68), rgb(197,222,245), rgb(255,255,255), rgb(255,255,255)}},
        {tsOffice2016Gray, "tsOffice2016Gray", "Office 2016 Gray", {"Fusion", rgb(212,212,212), rgb(255,255,255), rgb(196,196,196), rgb(38,38,38), rgb(176,176,176), rgb(230,230,230), rgb(212,212,212)}},
        {tsOffice2016Black, "tsOffice2016Black", "Office 2016 Black", {"Fusion", rgb(54,54,54), rgb(68,68,68), rgb(80,80,80), rgb(240,240,240), rgb(120,120,120), rgb(80,80,80), rgb(54,54,54)}},
    }};
    // clang-format on
    return rows;
}

// at() checks the ordinal against the 24 rows and throws std::out_of_range rather than reading
// past the table; a negative ordinal becomes a huge unsigned value and is caught the same way.
const StyleRow &row(TTMSStyle style)
{
    return styleRows().at(static_cast<std::size_t>(style));
}

} // namespace

// Maps a dialog index to a style, skipping tsCustom: index 7 stays 7, while index 8 becomes
// ordinal 9, the row after tsCustom. Negative or too-large indexes give no style.
std::optional<TTMSStyle> themeStyle(int themeId)
{
    if (themeId < 0 || themeId >= ThemeCount)
        return std::nullopt;
    // The index skips tsCustom, which sits at ordinal 8.
    return static_cast<TTMSStyle>(themeId < tsCustom ? themeId : themeId + 1);
}

// Inverse of themeStyle: ordinal 9 gives index 8, and themeStyle(8) gives ordinal 9 back. tsCustom
// has no place in the dialog's list and gives -1.
int themeIndex(TTMSStyle style)
{
    if (style == tsCustom)
        return -1;
    return style < tsCustom ? int(style) : int(style) - 1;
}

// Returns the enumerator's own spelling, such as "tsWindows7".
QString styleName(TTMSStyle style)
{
    return QString::fromLatin1(row(style).name);
}

// An index that themeStyle rejects gives an empty string, not an exception.
QString themeDisplayName(int themeId)
{
    const auto style = themeStyle(themeId);
    return style ? QString::fromLatin1(row(*style).displayName) : QString();
}

// Position i of the list is the name for theme index i, so the dialog can show the list as it is
// and store the chosen row as the index; tsCustom never appears.
QStringList themeDisplayNames()
{
    QStringList out;
    for (int i = 0; i < ThemeCount; ++i)
        out.append(themeDisplayName(i));
    return out;
}

// Builds a styler's style name from a prefix chosen by kind and the style name without its leading
// "ts": Toolbar with tsWindows7 gives "bs" + "Windows7" = "bsWindows7". A few kind and style pairs
// are answered by fixed names, checked before that general rule.
QString stylerStyle(TTMSStyle style, StylerKind kind)
{
    // A kind the switch does not match keeps the empty prefix.
    const char *prefix = "";
    switch (kind) {
    case StylerKind::Menu:
        prefix = "os";
        break;
    case StylerKind::Pager:
    case StylerKind::Panel:
    case StylerKind::StatusBar:
        prefix = "ps";
        break;
    case StylerKind::Toolbar:
        prefix = "bs";
        break;
    case StylerKind::TabSet:
        prefix = "ts";
        break;
    }
    const QString p = QString::fromLatin1(prefix);
    // tsCustom gives the prefix plus "Custom" for every kind, before any of the fixed names below.
    if (style == tsCustom)
        return p + QStringLiteral("Custom");
    // Both styles share one menu name, so a Classic menu reads "osOfficeXP", not
    // "osOffice2003Classic".
    if (kind == StylerKind::Menu && (style == tsOffice2003Classic || style == tsWindowsXP))
        return QStringLiteral("osOfficeXP");
    if (kind == StylerKind::Menu && style == tsWindowsVista)
        return QStringLiteral("osVista");
    if (kind == StylerKind::Panel && style == tsWindowsXP)
        return QStringLiteral("psXP");
    if (kind == StylerKind::Toolbar && style == tsWhidbey)
        return QStringLiteral("bsWhidbeyStyle");
    // General rule: mid(2) drops the two-letter "ts" of the enumerator's name.
    return p + styleName(style).mid(2);
}

ThemeLook themeLook(TTMSStyle style)
{
    return row(style).look;
}

// The two-colour QPalette constructor lets Qt derive the remaining roles from button and window.
// The roles below then replace those derived colours in the Active and Inactive groups, and the
// Disabled group is set afterwards.
QPalette themePalette(TTMSStyle style)
{
    const ThemeLook look = themeLook(style);
    QPalette pal(look.button, look.window);
    // The theme's colours are those of enabled controls; a disabled control
    // keeps the greyed colours below, so that it looks disabled.
    auto set = [&pal](QPalette::ColorRole role, const QColor &color) {
        pal.setColor(QPalette::Active, role, color);
        pal.setColor(QPalette::Inactive, role, color);
    };
    set(QPalette::Base, look.base);
    set(QPalette::AlternateBase, look.window);
    set(QPalette::WindowText, look.text);
    set(QPalette::ButtonText, look.text);
    // Text in fields follows the base colour's lightness, not the theme's text colour: a base of
    // lightness 100 gets white, one of 200 gets black. The same choice is reused for tooltip text
    // and for the disabled text below.
    const QColor text = look.base.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    set(QPalette::Text, text);
    set(QPalette::Highlight, look.highlight);
    set(QPalette::HighlightedText,
        look.highlight.lightness() < 160 ? QColor(Qt::white) : QColor(Qt::black));
    set(QPalette::ToolTipBase, look.base);
    set(QPalette::ToolTipText, text);
    set(QPalette::Link, hotLightColor());
    // Disabled: text half-way to its background, fields on the window colour.
    auto between = [](const QColor &a, const QColor &b) {
        // Channel-wise integer average with an opaque result: black and (240,240,240) give
        // (120,120,120).
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                      (a.blue() + b.blue()) / 2);
    };
    pal.setColor(QPalette::Disabled, QPalette::WindowText, between(look.text, look.window));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, between(look.text, look.button));
    pal.setColor(QPalette::Disabled, QPalette::Text, between(text, look.window));
    pal.setColor(QPalette::Disabled, QPalette::Base, look.window);
    pal.setColor(QPalette::Disabled, QPalette::AlternateBase, look.window);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, look.highlight);
    // Reads the active HighlightedText set above, so this call must stay after that one.
    pal.setColor(QPalette::Disabled, QPalette::HighlightedText,
                 between(pal.color(QPalette::Active, QPalette::HighlightedText), look.highlight));
    pal.setColor(QPalette::Disabled, QPalette::ToolTipBase, look.base);
    pal.setColor(QPalette::Disabled, QPalette::ToolTipText, text);
    pal.setColor(QPalette::Disabled, QPalette::Link, hotLightColor());
    return pal;
}

// One fixed colour, used for links in every theme's palette and for keywords in colour mode.
QColor hotLightColor()
{
    return QColor(0, 102, 204);
}

// In black-and-white mode each syntax colour here turns black.
QColor keywordColor(bool blackAndWhite)
{
    return blackAndWhite ? QColor(Qt::black) : hotLightColor();
}

QColor numberColor(bool blackAndWhite)
{
    return blackAndWhite ? QColor(Qt::black) : QColor(255, 0, 0);
}

QColor commentColor(bool blackAndWhite)
{
    return blackAndWhite ? QColor(Qt::black) : QColor(0, 128, 0);
}

QColor pythonCommentColor(bool blackAndWhite)
{
    // Python comments take the same red as numbers, not the green of commentColor.
    return blackAndWhite ? QColor(Qt::black) : QColor(255, 0, 0);
}

} // namespace lv
