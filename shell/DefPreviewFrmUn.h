// The base of the print preview windows: a toolbar (print, scale menu,
// printer set-up, page navigation, stop, close), a status bar whose first
// panel shows the page, and the scale menu. Descendants add the preview
// itself with setClientWidget() and connect the toolbar.
#pragma once

#include <QDialog>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

class TDefPreviewFrm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool UseLargeIcons READ UseLargeIcons WRITE SetUseLargeIcons)

public:
    // Takes the shared large-toolbar-icons setting.
    explicit TDefPreviewFrm(QWidget *parent = nullptr);
    ~TDefPreviewFrm() override;

    bool UseLargeIcons() const { return FUseLargeIcons; }
    // True: every toolbar button shows its caption under its picture and
    // becomes 63 wide and 52 high, every separator 52 high. False changes
    // nothing.
    void SetUseLargeIcons(bool value);

    // The scale menu's ten items in menu order (the separator left out).
    QList<QAction *> scaleItems() const;
    // The item whose tag is `tag`, or null.
    QAction *scaleItemByTag(int tag) const;

    // Tags travel with buttons and menu items as the "Tag" property.
    static int tagOf(const QObject *object);
    static void setTag(QObject *object, int tag);

    // First status panel.
    QString statusText() const;
    void setStatusText(const QString &text);

    QWidget *adpMap = nullptr;
    QToolBar *tbMap = nullptr;
    QToolButton *tbPrint = nullptr;
    QToolButton *tbScale = nullptr;
    QAction *s3 = nullptr;
    QToolButton *tbPrinterSetupDialog = nullptr;
    QToolButton *tbPrevPage = nullptr;
    QToolButton *tbNextPage = nullptr;
    QToolButton *tbStop = nullptr;
    QToolButton *tbClose = nullptr;
    QStatusBar *sp = nullptr;
    QMenu *pmnScale = nullptr;
    QAction *mni500 = nullptr;
    QAction *mni200 = nullptr;
    QAction *mni150 = nullptr;
    QAction *mni100 = nullptr;
    QAction *mni75 = nullptr;
    QAction *mni50 = nullptr;
    QAction *mni25 = nullptr;
    QAction *mni10 = nullptr;
    QAction *N2 = nullptr;
    QAction *mniWidth = nullptr;
    QAction *mniFull = nullptr;

protected:
    void tbCloseClick();
    void tbScaleClick();

    // Puts the descendant's preview between the toolbar and the status bar.
    void setClientWidget(QWidget *widget);

    bool FUseLargeIcons = false;

private:
    QToolButton *addButton(const char *name, const QString &caption, const QString &hint,
                           int picture);
    QAction *addScaleItem(const char *name, const QString &caption, int tag);

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_client = nullptr;
    QLabel *m_statusPanel = nullptr;
    QActionGroup *m_scaleGroup = nullptr;
};
