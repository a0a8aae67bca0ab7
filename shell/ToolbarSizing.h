// Brings the toolbars of a dialog or a frame to the program's fixed heights:
// dock panels 30, toolbars 28, every item on a toolbar 24.
#pragma once

class QToolBar;
class QWidget;

namespace lv {

// Marks a widget as a dock panel (the strip a toolbar sits in).
void markDockPanel(QWidget *panel);

// Marks a widget that sizes its own toolbars (an embedded frame): the
// sizing of an enclosing form leaves everything inside it alone.
void markToolbarOwner(QWidget *frame);

// Run when a base dialog is shown.
void sizeFormToolbars(QWidget *form);

// Run when a frame that owns toolbars is resized.
void sizeFrameToolbars(QWidget *frame);

// Large icons: every button shows its caption under its picture and is 63
// by 52, separators 52 high. Small: pictures only, 24 by 24 (a button
// without a picture keeps its caption), separators 24 high.
void sizeToolbarButtons(QToolBar *bar, bool large);

} // namespace lv
