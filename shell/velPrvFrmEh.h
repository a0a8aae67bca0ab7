// The grid print preview: a window over a preview box. It stays (hidden)
// after it is closed, refuses to close while it prints and closes itself once
// the printing it stopped has ended.
#pragma once

#include "DefPreviewFrmUn.h"

namespace lv {
class KeyPreview;
class PreviewBox;
} // namespace lv

class TvelPreviewFormEh : public TDefPreviewFrm {
    Q_OBJECT

public:
    explicit TvelPreviewFormEh(QWidget *parent = nullptr);
    ~TvelPreviewFormEh() override;

    lv::PreviewBox *PreviewEh1 = nullptr;

    bool needClose() const { return FNeedClose; }

public slots:
    void reject() override;

protected:
    void tbtPrintClick();
    void tbPrinterSetupDialogClick();
    void tbtPrevPageClick();
    void tbtNextPageClick();
    void tbStopClick();
    void mniScaleClick(QAction *item);
    void PreviewEh1PrinterPreviewChanged();
    void PreviewEh1OpenPreviewer();
    bool FormKeyDown(QKeyEvent *event);

    void closeEvent(QCloseEvent *event) override;

private:
    bool FNeedClose = false;
    lv::KeyPreview *m_keyPreview = nullptr;
};
