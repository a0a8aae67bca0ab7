// The about box: the program's description and version from the version
// block of the program file, the rights notice, the web site and the notes
// on other makers' licences.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutFrm : public QDialog {
    Q_OBJECT

public:
    // programFile: the executable whose version block is shown (the running
    // program by default).
    explicit TAboutFrm(QWidget *Owner = nullptr, const QString &programFile = {});

    static QString WebSite() { return QStringLiteral("https://lumivane.org/"); }
    // Beside the executable; holds the licence texts of the libraries used.
    static QString NoticeFileName() { return QStringLiteral("THIRD-PARTY-NOTICES.txt"); }

    QLabel *Logo = nullptr;
    QLabel *lbTitle = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *lbCopyright = nullptr;
    QLabel *lbWebSite = nullptr;
    QLabel *lbNotice1 = nullptr;
    QLabel *lbNotice2 = nullptr;
    QPushButton *btClose = nullptr;

    void lbWebSiteClick();
};
