// The workspace's stored settings under "SQL\".
#include "SqlUn.h"

#include "SqlLogFrameUn.h"

#include <QComboBox>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <tuple>

namespace {

struct Toggle {
    const char *key;
    QToolButton *TSqlFrm::*button;
};

// The toggles the tab keeps, by their stored property names.
constexpr Toggle kToggles[] = {
    {"tbReadOnly.Down", &TSqlFrm::tbReadOnly},
    {"tbOptimizeWidth.Down", &TSqlFrm::tbOptimizeWidth},
    {"tbShowGroupping.Down", &TSqlFrm::tbShowGroupping},
    {"tbShowConnections.Down", &TSqlFrm::tbShowConnections},
    {"tbShowLog.Down", &TSqlFrm::tbShowLog},
    {"tbShowSql.Down", &TSqlFrm::tbShowSql},
    {"cbAutoClearLog.Down", &TSqlFrm::cbAutoClearLog},
    {"tbAutoComplete.Down", &TSqlFrm::tbAutoComplete},
    {"tbEnableMRU.Down", &TSqlFrm::tbEnableMRU},
    {"tbIncS.Down", &TSqlFrm::tbIncS},
};

// A panel smaller than this shows nothing of itself: such a size (a start
// without a screen lays everything out at 0) is neither kept nor restored.
constexpr int kMinExtent = 24;

// Only sizes the user made are kept: a splitter counts once its handle has
// been dragged, never when a small or offscreen screen squeezed it.
constexpr const char *kUserSized = "lvUserSized";
constexpr const char *kSizeWatched = "lvSizeWatched";

} // namespace

void TSqlFrm::captureExtents()
{
    // Sizes only mean something once the frame has been laid out on screen.
    if (!m_extentsApplied)
        return;
    const std::tuple<const char *, QWidget *, QSplitter *> panels[] = {
        {"ConnectionsGrid.Height", ConnectionsGrid, spLeft},
        {"TablesPanel.Height", TablesPanel, spLeft},
        {"Panel1.Width", Panel1, spMain},
        {"SqlPanel.Height", SqlPanel, spRight},
        {"LogPanel.Height", LogPanel, spRight},
    };
    for (const auto &[name, w, splitter] : panels) {
        if (!splitter->property(kUserSized).toBool() || w->isHidden() ||
            (Panel1->isHidden() && w != SqlPanel && w != static_cast<QWidget *>(LogPanel)))
            continue;
        const QString k = QLatin1String(name);
        int extent = k.endsWith(QLatin1String("Width")) ? w->width() : w->height();
        if (w == SqlPanel)
            extent -= m_sqlBarsGrowth;
        if (extent >= kMinExtent)
            m_extents[k] = extent;
    }
}

void TSqlFrm::applyExtents()
{
    for (QSplitter *splitter : {spLeft, spMain, spRight})
        if (!splitter->property(kSizeWatched).toBool()) {
            splitter->setProperty(kSizeWatched, true);
            connect(splitter, &QSplitter::splitterMoved, this,
                    [splitter] { splitter->setProperty(kUserSized, true); });
        }
    const auto get = [this](const char *k) { return m_extents[QLatin1String(k)]; };
    spLeft->setSizes({get("ConnectionsGrid.Height"), get("TablesPanel.Height")});
    const int width = qMax(spMain->width(), get("Panel1.Width") + 400);
    spMain->setSizes({get("Panel1.Width"), width - get("Panel1.Width")});
    const int sqlHeight = get("SqlPanel.Height") + m_sqlBarsGrowth;
    const int logHeight = tbShowLog->isChecked() ? qMax(get("LogPanel.Height"), 0) : 0;
    const int height = qMax(spRight->height(), sqlHeight + logHeight + 200);
    spRight->setSizes({sqlHeight, height - sqlHeight - logHeight, logHeight});
}

void TSqlFrm::saveSettings(lv::FormStorage &s)
{
    if (isVisible())
        captureExtents();
    for (const char *k : {"ConnectionsGrid.Height", "SqlPanel.Height", "Panel1.Width",
                          "LogPanel.Height", "TablesPanel.Height"})
        s.writeInt(QLatin1String(k), m_extents[QLatin1String(k)]);
    s.writeString(QStringLiteral("se.Lines"), se->text());
    for (const Toggle &t : kToggles)
        s.writeBool(QLatin1String(t.key), (this->*t.button)->isChecked());
    s.writeInt(QStringLiteral("tbShowGroupping.DrawPosition"), m_groupingDrawPosition);
    s.writeBool(QStringLiteral("UseLargeIcons"), FUseLargeIcons);
    s.writeInt(QStringLiteral("seRecords.Value"), seRecords->value());
    s.writeString(QStringLiteral("peSeparator.Text"), peSeparator->currentText());
    s.writeInt(QStringLiteral("peSeparator.ItemIndex"),
               peSeparator->findText(peSeparator->currentText()));
}

void TSqlFrm::restoreSettings(lv::FormStorage &s)
{
    for (auto &[key, value] : m_extents)
        if (const int stored = s.readInt(key, value); stored >= kMinExtent)
            value = stored;
    if (s.AppStorage && s.AppStorage->contains(s.AppStoragePath, QStringLiteral("se.Lines")))
        se->setText(s.readString(QStringLiteral("se.Lines")));
    for (const Toggle &t : kToggles) {
        QToolButton *b = this->*t.button;
        b->setChecked(s.readBool(QLatin1String(t.key), b->isChecked()));
    }
    m_groupingDrawPosition =
        s.readInt(QStringLiteral("tbShowGroupping.DrawPosition"), m_groupingDrawPosition);
    // The tool bars' size is a view setting like the toggles: a double-click
    // on the tool bar is kept for the next start.
    if (const bool large = s.readBool(QStringLiteral("UseLargeIcons"), FUseLargeIcons);
        large != FUseLargeIcons)
        SetUseLargeIcons(large);
    seRecords->setValue(s.readInt(QStringLiteral("seRecords.Value"), seRecords->value()));
    const int index = s.readInt(QStringLiteral("peSeparator.ItemIndex"), -2);
    if (index >= 0 && index < peSeparator->count())
        peSeparator->setCurrentIndex(index);
    const QString text =
        s.readString(QStringLiteral("peSeparator.Text"), peSeparator->currentText());
    peSeparator->setEditText(text);
    applyExtents();
}
