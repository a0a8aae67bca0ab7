#include "DgUn.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "DialogButtonRow.h"
#include "ToolbarSizing.h"
#include "gui/KeyPreview.h"
#include "os/Registry.h"

using lv::isEnterKey;

TDlgFrm::TDlgFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgFrm"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    layout->addWidget(Panel2, 1);

    const lv::DialogButtonRow row = lv::addDialogButtonRow(this, layout, false);
    Panel1 = row.panel;
    Panel3 = row.group;
    OKBtn = row.ok;
    CancelBtn = row.cancel;

    // Escape cancels through QDialog itself; Button1 stays for descendants
    // that click it.
    Button1 = new QPushButton(tr("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();

    lv::clearDefaultButtons({OKBtn, CancelBtn, Button1});

    connect(OKBtn, &QPushButton::clicked, this, [this] { runOKBtnClick(OKBtn, Accepted); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(Rejected); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(Rejected); });

    m_keyPreview =
        new lv::KeyPreview(this, [this](QKeyEvent *event) { return FormKeyPress(event); });
}

TDlgFrm::~TDlgFrm() = default;

void TDlgFrm::setOKBtnClick(ClickHandler handler)
{
    m_okClick = std::move(handler);
}

void TDlgFrm::setModalResult(int result)
{
    if (m_handlerDepth > 0) {
        m_modalResult = result;
        return;
    }
    m_modalResult = result;
    if (result != mrNone)
        done(result);
}

void TDlgFrm::runOKBtnClick(QObject *sender, int pendingResult)
{
    m_modalResult = pendingResult;
    if (m_okClick) {
        QPointer<TDlgFrm> alive(this);
        ++m_handlerDepth;
        m_okClick(sender);
        if (!alive)
            return;
        --m_handlerDepth;
    }
    if (m_modalResult != mrNone && isVisible())
        done(m_modalResult);
}

bool TDlgFrm::FormKeyPress(QKeyEvent *event)
{
    if (!lv::isConfirmKey(event))
        return false;
    // The key is the dialog's: the focused control (a memo) must not also
    // take it as a line break.
    if (hasOKBtnClick())
        runOKBtnClick(OKBtn, mrNone);
    else
        done(Accepted);
    return true;
}

void TDlgFrm::keyPressEvent(QKeyEvent *event)
{
    // Enter was handled by the key preview already; QDialog would click a
    // default button on top of it.
    if (isEnterKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDlgFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    m_modalResult = mrNone;
    lv::sizeFormToolbars(this);
    restorePlacement();
}

void TDlgFrm::done(int result)
{
    // Escape, the title bar's close, OK and Cancel all end here.
    if (isVisible())
        storePlacement();
    m_modalResult = result;
    QDialog::done(result);
}

QString TDlgFrm::placementGroup() const
{
    return QStringLiteral("DlgFrm/") + QString::fromLatin1(metaObject()->className());
}

void TDlgFrm::restorePlacement()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (m_placementStored) {
        auto settings = lv::os::registry();
        settings->beginGroup(placementGroup());
        bool leftOk = false;
        bool topOk = false;
        const int left = settings->value(QStringLiteral("Left")).toInt(&leftOk);
        const int top = settings->value(QStringLiteral("Top")).toInt(&topOk);
        settings->endGroup();
        if (leftOk && topOk) {
            // A position kept from a screen that is gone would put the
            // dialog out of reach: only take it while the title bar shows.
            const QRect titleBar(QPoint(left, top), QSize(width(), 24));
            for (QScreen *candidate : QGuiApplication::screens()) {
                if (candidate->availableGeometry().intersects(titleBar)) {
                    move(left, top);
                    return;
                }
            }
        }
    }
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TDlgFrm::storePlacement()
{
    if (!m_placementStored)
        return;
    auto settings = lv::os::registry();
    settings->beginGroup(placementGroup());
    settings->setValue(QStringLiteral("Left"), pos().x());
    settings->setValue(QStringLiteral("Top"), pos().y());
    settings->endGroup();
    settings->sync();
}
