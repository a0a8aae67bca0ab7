/*
 * Builds the about box in its constructor as one frameless column: icon, title and version read
 * from the program file's version block, rights notice, web-site link, licence notes and a centred
 * Close button. A click on the link runs lbWebSiteClick, which hands the address to the prompt
 * layer; Close accepts the dialog. The window is then sized to its contents and centred on the
 * primary screen's free area.
 */
#include "About.h"

#include "VersionInfo.h"
#include "gui/Prompt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TAboutFrm::TAboutFrm(QWidget *Owner, const QString &programFile)
    : QDialog(Owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About Box"));
    // An empty programFile means the running executable; both version lookups below read this one
    // file.
    const QString file =
        programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;

    auto *layout = new QVBoxLayout(this);
    // With the frame gone, this rule draws the only border; it matches the object name set above,
    // so renaming either one drops the border.
    setStyleSheet(QStringLiteral("#AboutFrm { border: 1px solid palette(mid); }"));

    Logo = new QLabel(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setAlignment(Qt::AlignCenter);
    const QIcon icon = QGuiApplication::windowIcon();
    // With no application icon the logo label stays empty.
    if (!icon.isNull())
        Logo->setPixmap(icon.pixmap(64, 64));
    layout->addWidget(Logo);

    lbTitle = new QLabel(GetVersionString(file, QStringLiteral("FileDescription")), this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = lbTitle->font();
    titleFont.setBold(true);
    // A 9-point default font gives a 12.6-point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    lbTitle->setFont(titleFont);
    layout->addWidget(lbTitle);

    lbVersion = new QLabel(
        QStringLiteral("Version: ") + GetVersionString(file, QStringLiteral("FileVersion")), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    layout->addWidget(lbVersion);

    lbCopyright = new QLabel(QStringLiteral("Copyright (c) Orrinford. All rights reserved."), this);
    lbCopyright->setObjectName(QStringLiteral("lbCopyright"));
    layout->addWidget(lbCopyright);

    lbWebSite = new QLabel(this);
    lbWebSite->setObjectName(QStringLiteral("lbWebSite"));
    // The label renders rich text, so the address is HTML-escaped; %1 fills both the link target
    // and the visible text.
    lbWebSite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(WebSite().toHtmlEscaped()));
    lbWebSite->setTextFormat(Qt::RichText);
    // The link goes through the prompt layer, never straight to the desktop.
    lbWebSite->setOpenExternalLinks(false);
    connect(lbWebSite, &QLabel::linkActivated, this, [this](const QString &) { lbWebSiteClick(); });
    layout->addWidget(lbWebSite);

    lbNotice1 = new QLabel(
        QStringLiteral("This program uses software of other makers under their own licences."),
        this);
    lbNotice1->setObjectName(QStringLiteral("lbNotice1"));
    lbNotice1->setWordWrap(true);
    layout->addWidget(lbNotice1);
    lbNotice2 = new QLabel(QStringLiteral("Their licence texts are in the file %1 beside the "
                                          "program.")
                               .arg(NoticeFileName()),
                           this);
    lbNotice2->setObjectName(QStringLiteral("lbNotice2"));
    lbNotice2->setWordWrap(true);
    layout->addWidget(lbNotice2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setDefault(true);
    buttons->addWidget(btClose);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);

    // The final size must be known before centring, or the frame would be centred at its unsized
    // geometry.
    adjustSize();
    // Without a primary screen the dialog keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TAboutFrm::lbWebSiteClick()
{
    lv::Prompt::openAddress(WebSite());
}
