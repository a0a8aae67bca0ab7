/*
 * Extends the search dialog with a replacement drop-down in the second row of the base class's
 * text grid. Its history is kept in the same CR LF form through the shared lv helpers.
 */
#include "dlgReplaceText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

TTextReplaceDialog::TTextReplaceDialog(QWidget *parent) : TTextSearchDialog(parent)
{
    setObjectName(QStringLiteral("TextReplaceDialog"));
    setWindowTitle(QStringLiteral("Replace text"));

    lblReplaceText = new QLabel(QStringLiteral("&Replace with:"), this);
    lblReplaceText->setObjectName(QStringLiteral("lblReplaceText"));
    cbReplaceText = new QComboBox(this);
    cbReplaceText->setObjectName(QStringLiteral("cbReplaceText"));
    cbReplaceText->setEditable(true);
    cbReplaceText->setInsertPolicy(QComboBox::NoInsert);
    cbReplaceText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblReplaceText->setBuddy(cbReplaceText);
    // Row 1 sits under the search text, which the base constructor placed in row 0.
    m_texts->addWidget(lblReplaceText, 1, 0);
    m_texts->addWidget(cbReplaceText, 1, 1);

    // The whole chain is set again so that Tab goes from the search text to the replacement before
    // the options.
    setTabOrder(cbSearchText, cbReplaceText);
    setTabOrder(cbReplaceText, cbSearchCaseSensitive);
    setTabOrder(cbSearchCaseSensitive, cbSearchWholeWords);
    setTabOrder(cbSearchWholeWords, cbSearchFromCursor);
    setTabOrder(cbSearchFromCursor, cbSearchSelectedOnly);
    setTabOrder(cbSearchSelectedOnly, rbForward);
    setTabOrder(rbForward, btnOK);
    setTabOrder(btnOK, btnCancel);

    resize(332, 210);
}

QString TTextReplaceDialog::ReplaceText() const
{
    return cbReplaceText->currentText();
}

void TTextReplaceDialog::SetReplaceText(const QString &value)
{
    cbReplaceText->setEditText(value);
}

QString TTextReplaceDialog::ReplaceTextHistory() const
{
    return lv::comboHistory(cbReplaceText);
}

void TTextReplaceDialog::SetReplaceTextHistory(const QString &value)
{
    lv::setComboHistory(cbReplaceText, value);
}

void TTextReplaceDialog::FormCloseQuery()
{
    // The base step promotes the search text first, and then the replacement list also gets its
    // last used entry on top.
    TTextSearchDialog::FormCloseQuery();
    lv::promoteComboText(cbReplaceText);
}
