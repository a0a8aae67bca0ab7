// The base of the program's OK/Cancel dialogs: Enter acts as OK, Escape and
// the title bar's close act as Cancel, and the window opens where it was last
// closed. Descendants put their controls into Panel2 (a .ui form can be set
// up directly on it).
//
// The caller owns the dialog (on the stack or in a unique_ptr), shows it
// modally and reads its controls after exec() returns; the dialog never
// frees itself.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;

namespace lv {
class KeyPreview;
}

class TDlgFrm : public QDialog {
    Q_OBJECT

public:
    // What a click handler leaves in modalResult() when it keeps the dialog open.
    static constexpr int mrNone = -1;

    using ClickHandler = std::function<void(QObject *sender)>;

    explicit TDlgFrm(QWidget *parent = nullptr);
    ~TDlgFrm() override;

    // The OK button's click handler. Clicking OK closes the dialog with OK
    // once the handler has run, unless it called setModalResult(mrNone).
    // Enter runs the same handler with OKBtn as sender but leaves closing to
    // it; without a handler Enter closes with OK.
    void setOKBtnClick(ClickHandler handler);
    bool hasOKBtnClick() const { return static_cast<bool>(m_okClick); }

    // Inside a click handler: how the dialog ends when the handler returns
    // (mrNone keeps it open). Elsewhere a result other than mrNone closes the
    // dialog at once.
    void setModalResult(int result);
    int modalResult() const { return m_modalResult; }

    // Whether the window's position is kept between showings (and runs).
    void setPlacementStored(bool stored) { m_placementStored = stored; }
    bool placementStored() const { return m_placementStored; }
    // Settings group of the position: "DlgFrm/" followed by the class name.
    QString placementGroup() const;

    QWidget *Panel1 = nullptr; // bottom: the button bar
    QWidget *Panel2 = nullptr; // client area for the descendant's controls
    QWidget *Panel3 = nullptr; // right part of Panel1
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *Button1 = nullptr; // hidden cancel button

public slots:
    void done(int result) override;

protected:
    // Key preview: sees every key press of the window before the focused
    // control. Enter runs the OK handler (or closes with OK) and is
    // swallowed. Return true to swallow a key. A descendant whose
    // controls need Enter for themselves overrides this.
    virtual bool FormKeyPress(QKeyEvent *event);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runOKBtnClick(QObject *sender, int pendingResult);
    void restorePlacement();
    void storePlacement();

    ClickHandler m_okClick;
    int m_modalResult = mrNone;
    int m_handlerDepth = 0;
    bool m_placementStored = true;
    lv::KeyPreview *m_keyPreview = nullptr;
};
