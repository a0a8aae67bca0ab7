/*
 * Builds the base print preview window top to bottom in one vertical layout: a docked toolbar of
 * tool buttons, a placeholder client widget that setClientWidget() swaps for the descendant's
 * preview, and a status bar with one label panel. The scale menu is a group of checkable actions,
 * each carrying its number as the "Tag" property so scaleItemByTag() can find it again. The Scale
 * button opens this menu both from its arrow and, through tbScaleClick(), from its main part.
 * Large icons are applied once, at the end of construction, to every toolbar widget present then.
 */
#include "DefPreviewFrmUn.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "DMToolsUn.h"
#include "ToolbarSizing.h"
#include "VelTools.h"

namespace {

// Dynamic property name shared by setTag() and tagOf().
constexpr char kTag[] = "Tag";

// Button size used only while large icons are on; separators take the same height so the toolbar
// row stays even.
constexpr int kLargeButtonWidth = 63;
constexpr int kLargeButtonHeight = 52;

// Pictures come from the tools module's image list; a window made before
// the module (tests) reads the same numbered pictures itself.
QIcon picture(int index)
{
    // The tools module's list is used whenever it exists; without it, the local list below is
    // built on the first call and then kept for the rest of the run.
    if (dmTools)
        return dmTools->Images.icon(index);
    static const lv::ImageList images = lv::makeImages();
    return images.icon(index);
}

} // namespace

TDefPreviewFrm::TDefPreviewFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DefPreviewFrm"));
    setWindowTitle(tr("Print Preview"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    adpMap = new QWidget(this);
    adpMap->setObjectName(QStringLiteral("adpMap"));
    lv::markDockPanel(adpMap);
    auto *dock = new QHBoxLayout(adpMap);
    dock->setContentsMargins(2, 1, 2, 1);
    tbMap = new QToolBar(adpMap);
    tbMap->setObjectName(QStringLiteral("tbMap"));
    tbMap->setMovable(false);
    tbMap->setFloatable(false);
    dock->addWidget(tbMap);
    m_layout->addWidget(adpMap);

    pmnScale = new QMenu(this);
    pmnScale->setObjectName(QStringLiteral("pmnScale"));
    // Parented to the menu, so the group goes with it.
    m_scaleGroup = new QActionGroup(pmnScale);
    // Radio items, but a percentage no item names leaves none checked.
    m_scaleGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Items are added in menu order, which is also the order scaleItems() returns them in.
    mni500 = addScaleItem("mni500", QStringLiteral("500%"), 500);
    mni200 = addScaleItem("mni200", QStringLiteral("200%"), 200);
    mni150 = addScaleItem("mni150", QStringLiteral("150%"), 150);
    mni100 = addScaleItem("mni100", QStringLiteral("100%"), 100);
    mni75 = addScaleItem("mni75", QStringLiteral("75%"), 75);
    mni50 = addScaleItem("mni50", QStringLiteral("50%"), 50);
    mni25 = addScaleItem("mni25", QStringLiteral("25%"), 25);
    mni10 = addScaleItem("mni10", QStringLiteral("10%"), 10);
    N2 = pmnScale->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    mniWidth = addScaleItem("mniWidth", tr("Page Width"), 8);
    mniFull = addScaleItem("mniFull", tr("Whole Page"), 9);
    // Whole Page is the scale checked when the window opens.
    mniFull->setChecked(true);

    tbPrint = addButton("tbPrint", tr("Print"), tr("Print"), 10);
    tbScale = addButton("tbScale", tr("Scale"), tr("Scale"), 9);
    // pmnScale is built above so that it exists here. MenuButtonPopup gives the button a separate
    // arrow that opens the menu, while its main part emits clicked, which tbScaleClick() handles.
    tbScale->setMenu(pmnScale);
    tbScale->setPopupMode(QToolButton::MenuButtonPopup);
    s3 = tbMap->addSeparator();
    s3->setObjectName(QStringLiteral("s3"));
    tbPrinterSetupDialog = addButton("tbPrinterSetupDialog", tr("Setup"), tr("Printer setup"), 131);
    tbPrevPage = addButton("tbPrevPage", tr("Previous"), tr("Previous page"), 122);
    tbNextPage = addButton("tbNextPage", tr("Next"), tr("Next page"), 121);
    tbStop = addButton("tbStop", tr("Stop"), tr("Stop"), 45);
    // A negative picture index makes addButton() skip the icon.
    tbClose = addButton("tbClose", tr("Close"), tr("Close preview"), -1);
    // Close has no picture: its caption always shows.
    tbClose->setToolButtonStyle(Qt::ToolButtonTextOnly);

    connect(tbClose, &QToolButton::clicked, this, &TDefPreviewFrm::tbCloseClick);
    connect(tbScale, &QToolButton::clicked, this, &TDefPreviewFrm::tbScaleClick);

    // Placeholder that holds the stretch of 1 between the toolbar and the status bar until
    // setClientWidget() replaces it.
    m_client = new QWidget(this);
    m_layout->addWidget(m_client, 1);

    sp = new QStatusBar(this);
    sp->setObjectName(QStringLiteral("sp"));
    sp->setSizeGripEnabled(false);
    m_statusPanel = new QLabel(sp);
    m_statusPanel->setObjectName(QStringLiteral("spPanel0"));
    m_statusPanel->setMinimumWidth(120);
    sp->addWidget(m_statusPanel);
    m_layout->addWidget(sp);

    // Called last so that it reaches every button and separator added above; a button added after
    // this keeps the icon-only style.
    SetUseLargeIcons(LargeToolbarIcons);
}

TDefPreviewFrm::~TDefPreviewFrm() = default;

QToolButton *TDefPreviewFrm::addButton(const char *name, const QString &caption,
                                       const QString &hint, int pictureIndex)
{
    auto *button = new QToolButton(tbMap);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    if (pictureIndex >= 0)
        button->setIcon(picture(pictureIndex));
    // Icon only by default; SetUseLargeIcons(true) turns every tool button, Close included, to
    // text under icon.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // addWidget wraps the button in a toolbar action; SetUseLargeIcons() finds the button again
    // from that action.
    tbMap->addWidget(button);
    return button;
}

QAction *TDefPreviewFrm::addScaleItem(const char *name, const QString &caption, int tag)
{
    QAction *item = pmnScale->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(true);
    setTag(item, tag);
    m_scaleGroup->addAction(item);
    return item;
}

void TDefPreviewFrm::SetUseLargeIcons(bool value)
{
    FUseLargeIcons = value;
    // Turning large icons off only records the flag: buttons already enlarged keep their size and
    // style.
    if (!value)
        return;
    const auto actions = tbMap->actions();
    for (QAction *action : actions) {
        // A toolbar action without a widget of its own is skipped.
        QWidget *item = tbMap->widgetForAction(action);
        if (!item)
            continue;
        if (auto *button = qobject_cast<QToolButton *>(item)) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setFixedSize(kLargeButtonWidth, kLargeButtonHeight);
        } else if (action->isSeparator()) {
            item->setFixedHeight(kLargeButtonHeight);
        }
    }
}

QList<QAction *> TDefPreviewFrm::scaleItems() const
{
    return m_scaleGroup->actions();
}

QAction *TDefPreviewFrm::scaleItemByTag(int tag) const
{
    // Linear search in menu order, where the first item with the tag wins. Example: 75 returns
    // mni75, while 0 returns null because no item is given tag 0.
    const auto items = scaleItems();
    for (QAction *item : items) {
        if (tagOf(item) == tag)
            return item;
    }
    return nullptr;
}

int TDefPreviewFrm::tagOf(const QObject *object)
{
    // An object without the property reads as 0; the object must not be null.
    return object->property(kTag).toInt();
}

void TDefPreviewFrm::setTag(QObject *object, int tag)
{
    object->setProperty(kTag, tag);
}

QString TDefPreviewFrm::statusText() const
{
    return m_statusPanel->text();
}

void TDefPreviewFrm::setStatusText(const QString &text)
{
    m_statusPanel->setText(text);
}

void TDefPreviewFrm::tbCloseClick()
{
    close();
}

void TDefPreviewFrm::tbScaleClick()
{
    // Opens the menu under the button's bottom-left corner, mapped to screen coordinates because
    // popup() takes a global position.
    pmnScale->popup(tbScale->mapToGlobal(tbScale->rect().bottomLeft()));
}

void TDefPreviewFrm::setClientWidget(QWidget *widget)
{
    // The new widget takes the placeholder's place in the layout, and the old one is then deleted;
    // a second call therefore deletes the client widget passed in the first.
    m_layout->replaceWidget(m_client, widget);
    delete m_client;
    m_client = widget;
}
