/*
 * Builds the modal search dialog and the drop-down history helpers it shares with the replace
 * dialog. A history travels as one CR LF separated string. setComboHistory loads it,
 * promoteComboText moves the typed text to the top when the dialog is accepted, and comboHistory
 * writes back at most ten entries. The accessors only read and set the dialog's controls.
 */
#include "dlgSearchText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace lv {

namespace {
// Limits only how many entries are written back; the list in the box itself is not trimmed.
constexpr int kHistoryLength = 10;
}

QString comboHistory(const QComboBox *box)
{
    QStringList items;
    // Example: with 12 entries only items 0 to 9 are joined, and with 3 entries all three are.
    const int count = std::min(box->count(), kHistoryLength);
    for (int i = 0; i < count; ++i)
        items.append(box->itemText(i));
    return items.join(QStringLiteral("\r\n"));
}

void setComboHistory(QComboBox *box, const QString &text)
{
    // clear() also empties the edit text, so it is saved first and put back at the end.
    const QString edit = box->currentText();
    box->clear();
    if (!text.isEmpty()) {
        // CR LF is tried before a single CR or LF, so a Windows line end counts as one separator
        // and yields no empty line.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
        // Example: "a\r\nb\r\n" splits to a, b and an empty piece that is dropped; only one
        // trailing piece goes, so "a\n\n" keeps one empty entry.
        QStringList lines = text.split(lineEnd);
        // A final line end closes the last line; it does not open an empty one.
        if (lines.last().isEmpty())
            lines.removeLast();
        box->addItems(lines);
    }
    box->setEditText(edit);
}

void promoteComboText(QComboBox *box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    // Exact, case-sensitive match, so "Foo" and "foo" stay separate entries.
    const int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        box->removeItem(at);
    box->insertItem(0, text);
    // Removing and inserting items can change the edit text, so it is set again. Example: [x, y,
    // z] with "z" typed becomes [z, x, y].
    box->setEditText(text);
}

} // namespace lv

namespace {

QComboBox *historyBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // The list is kept in most-recently-used order by the dialog itself.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

// m_texts is kept as a member so a derived dialog can add rows under the search text.
TTextSearchDialog::TTextSearchDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TextSearchDialog"));
    setWindowTitle(QStringLiteral("Search Text"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *root = new QVBoxLayout(this);
    m_texts = new QGridLayout;
    root->addLayout(m_texts);

    lblSearchText = new QLabel(QStringLiteral("&Search for:"), this);
    lblSearchText->setObjectName(QStringLiteral("lblSearchText"));
    cbSearchText = historyBox(this, "cbSearchText");
    lblSearchText->setBuddy(cbSearchText);
    m_texts->addWidget(lblSearchText, 0, 0);
    m_texts->addWidget(cbSearchText, 0, 1);

    auto *groups = new QHBoxLayout;
    root->addLayout(groups);
    gbSearchOptions = new QGroupBox(QStringLiteral("Options"), this);
    gbSearchOptions->setObjectName(QStringLiteral("gbSearchOptions"));
    auto *options = new QVBoxLayout(gbSearchOptions);
    cbSearchCaseSensitive =
        check(gbSearchOptions, "cbSearchCaseSensitive", QStringLiteral("C&ase sensitivity"));
    cbSearchWholeWords =
        check(gbSearchOptions, "cbSearchWholeWords", QStringLiteral("&Whole words only"));
    cbSearchFromCursor =
        check(gbSearchOptions, "cbSearchFromCursor", QStringLiteral("Search from &caret"));
    cbSearchSelectedOnly =
        check(gbSearchOptions, "cbSearchSelectedOnly", QStringLiteral("&Selected text only"));
    for (QCheckBox *box :
         {cbSearchCaseSensitive, cbSearchWholeWords, cbSearchFromCursor, cbSearchSelectedOnly})
        options->addWidget(box);
    groups->addWidget(gbSearchOptions);

    rgSearchDirection = new QGroupBox(QStringLiteral("Direction"), this);
    rgSearchDirection->setObjectName(QStringLiteral("rgSearchDirection"));
    auto *direction = new QVBoxLayout(rgSearchDirection);
    rbForward = new QRadioButton(QStringLiteral("&Forward"), rgSearchDirection);
    rbForward->setObjectName(QStringLiteral("rbForward"));
    rbBackward = new QRadioButton(QStringLiteral("&Backward"), rgSearchDirection);
    rbBackward->setObjectName(QStringLiteral("rbBackward"));
    // Radio buttons sharing a parent are auto-exclusive, so checking one unchecks the other;
    // forward is the starting choice.
    rbForward->setChecked(true);
    direction->addWidget(rbForward);
    direction->addWidget(rbBackward);
    direction->addStretch(1);
    groups->addWidget(rgSearchDirection);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // accept is virtual, so this connection reaches the override below and its history update.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);

    resize(332, 180);
    cbSearchText->setFocus();
}

bool TTextSearchDialog::SearchBackwards() const
{
    return rbBackward->isChecked();
}

void TTextSearchDialog::SetSearchBackwards(bool value)
{
    (value ? rbBackward : rbForward)->setChecked(true);
}

bool TTextSearchDialog::SearchCaseSensitive() const
{
    return cbSearchCaseSensitive->isChecked();
}

void TTextSearchDialog::SetSearchCaseSensitive(bool value)
{
    cbSearchCaseSensitive->setChecked(value);
}

bool TTextSearchDialog::SearchFromCursor() const
{
    return cbSearchFromCursor->isChecked();
}

void TTextSearchDialog::SetSearchFromCursor(bool value)
{
    cbSearchFromCursor->setChecked(value);
}

bool TTextSearchDialog::SearchInSelectionOnly() const
{
    return cbSearchSelectedOnly->isChecked();
}

void TTextSearchDialog::SetSearchInSelectionOnly(bool value)
{
    cbSearchSelectedOnly->setChecked(value);
}

QString TTextSearchDialog::SearchText() const
{
    return cbSearchText->currentText();
}

void TTextSearchDialog::SetSearchText(const QString &value)
{
    cbSearchText->setEditText(value);
}

QString TTextSearchDialog::SearchTextHistory() const
{
    return lv::comboHistory(cbSearchText);
}

void TTextSearchDialog::SetSearchTextHistory(const QString &value)
{
    lv::setComboHistory(cbSearchText, value);
}

bool TTextSearchDialog::SearchWholeWords() const
{
    return cbSearchWholeWords->isChecked();
}

void TTextSearchDialog::SetSearchWholeWords(bool value)
{
    cbSearchWholeWords->setChecked(value);
}

void TTextSearchDialog::accept()
{
    // The promotion runs before QDialog::accept. Cancel and the close button go through reject and
    // leave the list as it was.
    FormCloseQuery();
    QDialog::accept();
}

void TTextSearchDialog::FormCloseQuery()
{
    // The replace dialog overrides this and calls it first.
    lv::promoteComboText(cbSearchText);
}
