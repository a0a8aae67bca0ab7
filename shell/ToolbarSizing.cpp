#include "ToolbarSizing.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace lv {

namespace {

constexpr char kDockPanel[] = "lvDockPanel";
constexpr char kToolbarOwner[] = "lvToolbarOwner";

constexpr int kDockPanelHeight = 30;
constexpr int kToolbarHeight = 28;
constexpr int kToolbarItemHeight = 24;

void sizeOwned(QWidget *parent)
{
    const auto children = parent->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        auto *widget = static_cast<QWidget *>(child);
        if (widget->isWindow() || widget->property(kToolbarOwner).toBool())
            continue;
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

} // namespace lv
