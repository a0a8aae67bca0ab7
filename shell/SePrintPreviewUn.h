// The print preview of editor text: shows the pages an editor printer makes
// of an editor's text, zooms by menu or mouse click and prints the whole
// text. Shown modally by its owner, which gives it the printer first.
#pragma once

#include "DefPreviewFrmUn.h"

class QPrintPreviewWidget;
class QPrinter;
class QsciPrinter;
class QsciScintillaBase;

class TSePrintPreviewFrm : public TDefPreviewFrm {
    Q_OBJECT

public:
    enum class ScaleMode { WholePage, PageWidth, User };

    explicit TSePrintPreviewFrm(QWidget *parent = nullptr);
    ~TSePrintPreviewFrm() override;

    // The editor printer and the editor whose text it prints; neither is
    // owned and both must outlive the window's showing.
    void setSynEditPrint(QsciPrinter *print, QsciScintillaBase *editor);

    ScaleMode scaleMode() const { return m_scaleMode; }
    int scalePercent() const { return m_scalePercent; }
    int pageNumber() const;
    int pageCount() const;

    QPrintPreviewWidget *SynEditPrintPreview = nullptr;

protected:
    void FormShow();
    void PrintCmdExecute();
    void tbPrintSetupClick();
    void PrevCmdExecute();
    void NextCmdExecute();
    void Fitto1Click(QAction *item);
    void SynEditPrintPreviewMouseDown(Qt::MouseButton button);
    void SynEditPrintPreviewPreviewPage(int page);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createPreview(QPrinter *printer);
    void applyScale();
    void syncScaleItems();

    QsciPrinter *m_print = nullptr;
    QsciScintillaBase *m_editor = nullptr;
    ScaleMode m_scaleMode = ScaleMode::WholePage;
    int m_scalePercent = 100;
    int m_shownPage = 0;
};
