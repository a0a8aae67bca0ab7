// The "Search Text" dialog every editor of the program opens for Search.
// It only collects the text and the options; the tools module's search
// routine does the searching.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace lv {
// The first at most ten entries of a drop-down list, joined with CR LF.
QString comboHistory(const QComboBox *box);
// Replaces the entries by the lines of text; the edit text stays.
void setComboHistory(QComboBox *box, const QString &text);
// Most recently used first: the edit text moves (or goes) to the top.
void promoteComboText(QComboBox *box);
} // namespace lv

class TTextSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget *parent = nullptr);

    bool SearchBackwards() const;
    void SetSearchBackwards(bool value);
    bool SearchCaseSensitive() const;
    void SetSearchCaseSensitive(bool value);
    bool SearchFromCursor() const;
    void SetSearchFromCursor(bool value);
    bool SearchInSelectionOnly() const;
    void SetSearchInSelectionOnly(bool value);
    QString SearchText() const;
    void SetSearchText(const QString &value);
    QString SearchTextHistory() const;
    void SetSearchTextHistory(const QString &value);
    bool SearchWholeWords() const;
    void SetSearchWholeWords(bool value);

    QLabel *lblSearchText = nullptr;
    QComboBox *cbSearchText = nullptr;
    QGroupBox *gbSearchOptions = nullptr;
    QCheckBox *cbSearchCaseSensitive = nullptr;
    QCheckBox *cbSearchWholeWords = nullptr;
    QCheckBox *cbSearchFromCursor = nullptr;
    QCheckBox *cbSearchSelectedOnly = nullptr;
    QGroupBox *rgSearchDirection = nullptr;
    QRadioButton *rbForward = nullptr;
    QRadioButton *rbBackward = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void accept() override;

protected:
    // Runs when the dialog closes with OK, before the caller reads it back.
    virtual void FormCloseQuery();

    QGridLayout *m_texts = nullptr; // labels and drop-down lists
};
