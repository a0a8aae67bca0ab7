// The base of the program's OK/Cancel dialogs that record whether a button
// closed them: closing any other way (Escape, the title bar) runs the Cancel
// handler, so descendants clean up in one place. Descendants add pages to
// `pc` or controls to its first page.
//
// The caller owns the dialog, shows it modally and reads it before it goes.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;

namespace lv {
class KeyPreview;
}

class TDefDlgFrm : public QDialog {
    Q_OBJECT

public:
    explicit TDefDlgFrm(QWidget *parent = nullptr);
    ~TDefDlgFrm() override;

    // True once OK or Cancel was clicked during the current showing.
    bool BtnClicked = false;

    QWidget *Panel1 = nullptr;
    QWidget *Panel3 = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    QTabWidget *pc = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *Panel6 = nullptr;
    QLabel *im = nullptr;
    QPushButton *ButtonCancel1 = nullptr;

public slots:
    void done(int result) override;

protected:
    // The buttons' click handlers; descendants extend them and call the base.
    // A null sender means the dialog was closed without a button; Enter runs
    // OKBtnClick with the dialog as sender and does not close it.
    virtual void OKBtnClick(QObject *sender);
    virtual void CancelBtnClick(QObject *sender);

    virtual bool FormKeyPress(QKeyEvent *event);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    lv::KeyPreview *m_keyPreview = nullptr;
};
