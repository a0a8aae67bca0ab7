/*
 * Fixes toolbar heights by walking a widget tree: dock panels are found by a marker property and
 * toolbars by type, and the walk stops at windows and at widgets marked as toolbar owners. Each
 * marked frame therefore sizes its own toolbars when it is resized. sizeToolbarButtons sets the
 * button sizes of one toolbar on its own.
 */
#include "ToolbarSizing.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace lv {

namespace {

constexpr char kDockPanel[] = "lvDockPanel";
constexpr char kToolbarOwner[] = "lvToolbarOwner";

constexpr int kDockPanelHeight = 30;
constexpr int kToolbarHeight = 28;
constexpr int kToolbarItemHeight = 24;

// Only children are checked against the markers, so a marked frame passed in itself is still
// walked. A child that is a window or a toolbar owner is skipped with its whole subtree. An unset
// property reads as false.
void sizeOwned(QWidget *parent)
{
    const auto &children = parent->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        auto *widget = static_cast<QWidget *>(child);
        if (widget->isWindow() || widget->property(kToolbarOwner).toBool())
            continue;
        // A dock panel is still walked below, so the toolbar inside it gets sized too.
        if (widget->property(kDockPanel).toBool())
            widget->setFixedHeight(kDockPanelHeight);
        if (auto *toolbar = qobject_cast<QToolBar *>(widget)) {
            toolbar->setFixedHeight(kToolbarHeight);
            // Buttons keep the width their picture and caption need; only
            // their height is fixed, separators included.
            const auto actions = toolbar->actions();
            for (QAction *action : actions) {
                if (QWidget *item = toolbar->widgetForAction(action))
                    item->setFixedHeight(kToolbarItemHeight);
            }
            // Nothing inside a toolbar is walked further.
            continue;
        }
        sizeOwned(widget);
    }
}

} // namespace

void markDockPanel(QWidget *panel)
{
    panel->setProperty(kDockPanel, true);
}

void markToolbarOwner(QWidget *frame)
{
    frame->setProperty(kToolbarOwner, true);
}

void sizeFormToolbars(QWidget *form)
{
    sizeOwned(form);
}

void sizeFrameToolbars(QWidget *frame)
{
    sizeOwned(frame);
}

void sizeToolbarButtons(QToolBar *bar, bool large)
{
    const auto actions = bar->actions();
    for (QAction *a : actions) {
        QWidget *w = bar->widgetForAction(a);
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            // A button without a picture keeps its caption in the small
            // size, or it could not be told apart.
            if (large) {
                b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                b->setFixedSize(63, 52);
            } else if (b->icon().isNull()) {
                b->setToolButtonStyle(Qt::ToolButtonTextOnly);
                // Clearing the 24 by 24 limit of the small picture size lets the width follow the
                // caption.
                b->setMinimumSize(0, 0);
                b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                b->setFixedHeight(24);
            } else {
                b->setToolButtonStyle(Qt::ToolButtonIconOnly);
                b->setFixedSize(24, 24);
            }
        } else if (a->isSeparator() && w) {
            w->setFixedHeight(large ? 52 : 24);
        }
    }
}

} // namespace lv
