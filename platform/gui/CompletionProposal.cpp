/*
 * Shows a popup list of completions under the cursor of a QScintilla editor. setEditor hooks the
 * editor's key and focus events and its typed-character signal. A trigger character starts a 300
 * ms single-shot timer that runs activate(), and Ctrl+Space runs activate() at once. activate()
 * builds the popup on first use, and refilter() fills it with the entries of m_insertList that
 * match the word before the cursor, taking their display text from m_itemList where it has one.
 * accept() replaces that word with the chosen entry's insert text, and m_shown maps each popup row
 * back to its index in the lists.
 */
#include "CompletionProposal.h"

#include "ImageList.h"

#include <Qsci/qsciscintilla.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QRegularExpression>

namespace lv {

// Removes the first "\image{N}" marker and keeps N as the icon index: "\image{3}orders" gives
// image 3 and text "orders". An item without a marker keeps the struct's default image.
CompletionItemText parseCompletionItem(const QString &item)
{
    static const QRegularExpression markup(QStringLiteral(R"(\\image\{(\d+)\})"));
    CompletionItemText out;
    QString text = item;
    const QRegularExpressionMatch m = markup.match(text);
    if (m.hasMatch()) {
        out.image = m.captured(1).toInt();
        text.remove(m.capturedStart(), m.capturedLength());
    }
    out.text = text;
    return out;
}

CompletionProposal::CompletionProposal(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &CompletionProposal::activate);
}

CompletionProposal::~CompletionProposal()
{
    // The popup is created without a parent, so it is deleted here.
    delete m_popup;
}

void CompletionProposal::resetAssignedList()
{
    // Only the rows on show are dropped; the entry lists stay as assigned.
    m_shown.clear();
    if (m_popup)
        m_popup->clear();
    close();
}

void CompletionProposal::setEditor(QsciScintilla *editor)
{
    if (m_editor == editor)
        return;
    // Closes first so that a popup placed for the old editor does not stay open over it.
    close();
    if (m_editor) {
        m_editor->removeEventFilter(this);
        m_editor->viewport()->removeEventFilter(this);
        // Drops every connection from the old editor, the character and destroyed handlers
        // included.
        disconnect(m_editor, nullptr, this, nullptr);
    }
    m_editor = editor;
    if (!m_editor)
        return;
    m_editor->installEventFilter(this);
    m_editor->viewport()->installEventFilter(this);
    connect(m_editor, &QsciScintillaBase::SCN_CHARADDED, this,
            [this](int ch) { onTextTyped(QString(QChar(ch))); });
    connect(m_editor, &QObject::destroyed, this, [this] { close(); });
}

bool CompletionProposal::isOpen() const
{
    return m_popup && m_popup->isVisible();
}

void CompletionProposal::close()
{
    m_timer.stop();
    if (m_popup)
        m_popup->hide();
}

// Steps back from the cursor one character at a time until it meets whitespace, an end-of-token
// character or the start of the text. For example, "SELECT coun|" gives "coun" with its start at
// the "c". With the cursor just after a space it returns an empty string and sets the start to the
// cursor.
QString CompletionProposal::currentPrefix(int *startPos) const
{
    if (!m_editor)
        return {};
    const int pos = static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    int start = pos;
    while (start > 0) {
        const int prev =
            static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, start));
        // Stops if Scintilla gives no earlier position, so the loop cannot run forever.
        if (prev >= start)
            break;
        const QString ch = m_editor->text(prev, start);
        if (ch.isEmpty() || ch.at(0).isSpace() || m_endOfTokenChars.contains(ch.at(0)))
            break;
        start = prev;
    }
    if (startPos)
        *startPos = start;
    return start < pos ? m_editor->text(start, pos) : QString();
}

void CompletionProposal::activate()
{
    m_timer.stop();
    if (!m_editor || m_insertList.isEmpty())
        return;
    if (!m_popup) {
        m_popup = new QListWidget;
        m_popup->setObjectName(QStringLiteral("scpList"));
        // A tool-tip window that does not activate or take focus leaves the keyboard with the
        // editor, so its event filter keeps seeing the keys.
        m_popup->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
        m_popup->setFocusPolicy(Qt::NoFocus);
        m_popup->setWindowTitle(m_title);
        connect(m_popup, &QListWidget::itemClicked, this, [this] { accept(); });
    }
    refilter();
    // With no match there is no popup; refilter() has already hidden it.
    if (m_shown.isEmpty())
        return;
    const int pos = static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const int x = static_cast<int>(
        m_editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos));
    const int y = static_cast<int>(
        m_editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos));
    const int lineHeight =
        static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
    // The popup is at least m_columnWidth wide and tall enough for at most ten rows. For example,
    // 25 matches with an item height of 18 give 10 × 18 + 4 = 184.
    const int width = qMax(m_columnWidth, m_popup->sizeHintForColumn(0) + 40);
    m_popup->resize(width, m_itemHeight * qMin(10, static_cast<int>(m_shown.size())) + 4);
    // It is placed one text line below the cursor, mapped from viewport to screen coordinates.
    m_popup->move(m_editor->viewport()->mapToGlobal(QPoint(x, y + lineHeight)));
    m_popup->show();
}

void CompletionProposal::refilter()
{
    if (!m_popup)
        return;
    const QString prefix = currentPrefix();
    m_popup->clear();
    m_shown.clear();
    for (int i = 0; i < m_insertList.size(); ++i) {
        const CompletionItemText shown =
            parseCompletionItem(i < m_itemList.size() ? m_itemList.at(i) : m_insertList.at(i));
        // The lists end in an empty entry when no tables are known; a bare
        // picture that inserts nothing is not worth a line.
        if (shown.text.isEmpty() && m_insertList.at(i).isEmpty())
            continue;
        // An entry stays when its shown text or its insert text starts with the prefix, ignoring
        // case, and an empty prefix keeps every entry.
        if (!prefix.isEmpty() && !shown.text.startsWith(prefix, Qt::CaseInsensitive) &&
            !m_insertList.at(i).startsWith(prefix, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(shown.text, m_popup);
        if (m_images && shown.image >= 0)
            item->setIcon(m_images->icon(shown.image));
        item->setSizeHint(QSize(m_columnWidth, m_itemHeight));
        m_shown.append(i);
    }
    // Selecting the first row lets Enter or Tab accept at once.
    if (m_shown.isEmpty())
        m_popup->hide();
    else
        m_popup->setCurrentRow(0);
}

void CompletionProposal::accept()
{
    // Guards against having no selection, or a popup row with no entry in m_shown.
    if (!m_editor || !m_popup || m_popup->currentRow() < 0 ||
        m_popup->currentRow() >= m_shown.size()) {
        close();
        return;
    }
    const QString insert = m_insertList.at(m_shown.at(m_popup->currentRow()));
    int start = 0;
    // The word's start is found again here, because text may have changed since the last filter.
    currentPrefix(&start);
    const int pos = static_cast<int>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    close();
    // Selects the typed word so that the insert text replaces it. With an empty word the selection
    // is empty and the text goes in at the cursor.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, pos);
    m_editor->replaceSelectedText(insert);
}

void CompletionProposal::onTextTyped(const QString &text)
{
    if (text.isEmpty())
        return;
    const QChar ch = text.at(0);
    if (isOpen()) {
        // While the list is open, whitespace or an end-of-token character closes it, and any other
        // character narrows it.
        if (ch.isSpace() || m_endOfTokenChars.contains(ch))
            close();
        else
            refilter();
    }
    // A character that is both an end of token and a trigger closes the list and starts the timer
    // again.
    if (!isOpen() && m_triggerChars.contains(ch))
        m_timer.start();
}

bool CompletionProposal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && watched == m_editor && isOpen()) {
        close();
        // Losing focus closes the list, and the event still goes on to the editor.
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress || !m_editor)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl+Space opens the list even with no trigger typed, and the editor never sees the key.
    if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
        activate();
        return true;
    }
    if (!isOpen())
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Up:
        m_popup->setCurrentRow(qMax(0, m_popup->currentRow() - 1));
        return true;
    case Qt::Key_Down:
        m_popup->setCurrentRow(qMin(m_popup->count() - 1, m_popup->currentRow() + 1));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        accept();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Backspace:
        // The refilter waits a turn of the event loop so that the editor has deleted the character
        // before the word is read again.
        QTimer::singleShot(0, this, [this] {
            if (isOpen())
                refilter();
        });
        break;
    case Qt::Key_Left:
    // Moving the cursor leaves the word, so the list closes while the key still moves the cursor.
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        close();
        break;
    default:
        // A character that ends a token completes the chosen entry first and
        // is then typed after it ("coun(" gives "COUNT(").
        if (!key->text().isEmpty() && m_endOfTokenChars.contains(key->text().at(0)))
            accept();
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lv
