#include "DefDlgUn.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "DialogButtonRow.h"
#include "gui/KeyPreview.h"

using lv::isEnterKey;

TDefDlgFrm::TDefDlgFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DefDlgFrm"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);

    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    pc->tabBar()->hide();
    pc->setDocumentMode(true);
    TabSheet1 = new QWidget(pc);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    pc->addTab(TabSheet1, QString());
    auto *sheet = new QVBoxLayout(TabSheet1);
    sheet->setContentsMargins(0, 0, 0, 0);
    Panel6 = new QWidget(TabSheet1);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    auto *panel6 = new QVBoxLayout(Panel6);
    im = new QLabel(Panel6);
    im->setObjectName(QStringLiteral("im"));
    im->setAlignment(Qt::AlignCenter);
    im->setAttribute(Qt::WA_TranslucentBackground);
    panel6->addWidget(im, 1);
    sheet->addWidget(Panel6, 1);
    layout->addWidget(pc, 1);

    const lv::DialogButtonRow row = lv::addDialogButtonRow(this, layout, true);
    Panel1 = row.panel;
    Panel3 = row.group;
    OKBtn = row.ok;
    CancelBtn = row.cancel;

    // Escape cancels through QDialog itself; the hidden button stays for
    // descendants that click it.
    ButtonCancel1 = new QPushButton(tr("Cancel"), Panel6);
    ButtonCancel1->setObjectName(QStringLiteral("ButtonCancel1"));
    ButtonCancel1->hide();

    lv::clearDefaultButtons({OKBtn, CancelBtn, ButtonCancel1});

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick(OKBtn);
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        CancelBtnClick(CancelBtn);
        reject();
    });
    connect(ButtonCancel1, &QPushButton::clicked, this, &QDialog::reject);

    m_keyPreview =
        new lv::KeyPreview(this, [this](QKeyEvent *event) { return FormKeyPress(event); });
}

TDefDlgFrm::~TDefDlgFrm() = default;

void TDefDlgFrm::OKBtnClick(QObject *)
{
    BtnClicked = true;
}

void TDefDlgFrm::CancelBtnClick(QObject *)
{
    BtnClicked = true;
}

bool TDefDlgFrm::FormKeyPress(QKeyEvent *event)
{
    if (lv::isConfirmKey(event))
        OKBtnClick(this);
    return false;
}

void TDefDlgFrm::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the key preview; QDialog would click a default button.
    if (isEnterKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDefDlgFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog shown again starts without a click of its earlier showing.
    if (!event->spontaneous())
        BtnClicked = false;
}

void TDefDlgFrm::done(int result)
{
    // Escape, the title bar and the system menu close without a button: the
    // Cancel handler runs once before the dialog goes.
    if (isVisible() && !BtnClicked)
        CancelBtnClick(nullptr);
    QDialog::done(result);
}
