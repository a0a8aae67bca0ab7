// The "Replace text" dialog: the search dialog plus a replacement text.
#pragma once

#include "dlgSearchText.h"

class TTextReplaceDialog : public TTextSearchDialog {
    Q_OBJECT
public:
    explicit TTextReplaceDialog(QWidget *parent = nullptr);

    QString ReplaceText() const;
    void SetReplaceText(const QString &value);
    QString ReplaceTextHistory() const;
    void SetReplaceTextHistory(const QString &value);

    QLabel *lblReplaceText = nullptr;
    QComboBox *cbReplaceText = nullptr;

protected:
    void FormCloseQuery() override;
};
