#include "DefDlgUn.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/KeyPreview.h"

namespace {

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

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

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    Panel3 = new QWidget(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *buttons = new QHBoxLayout(Panel3);
    buttons->setContentsMargins(0, 0, 0, 0);
    CancelBtn = new QPushButton(tr("Cancel"), Panel3);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn = new QPushButton(tr("OK"), Panel3);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OKBtn);
    bottom->addWidget(Panel3);
    layout->addWidget(Panel1);

    // Escape cancels through QDialog itself; the hidden button stays for
    // descendants that click it.
    ButtonCancel1 = new QPushButton(tr("Cancel"), Panel6);
    ButtonCancel1->setObjectName(QStringLiteral("ButtonCancel1"));
    ButtonCancel1->hide();

    for (QPushButton *button : {OKBtn, CancelBtn, ButtonCancel1}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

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
    if (isEnterKey(event) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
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
