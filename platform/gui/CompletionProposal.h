// Completion list for a QScintilla editor that shows one text and inserts
// another: the shown entries may carry a picture ("\image{N}" markup) and
// drop the quotes of SQL-ready names, while the inserted entry is kept as it
// stands. QScintilla's own lists insert exactly what they show, hence this.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

class QListWidget;

namespace lv {

class ImageList;

// One shown entry split into its picture number and its text.
struct CompletionItemText {
    int image = -1;
    QString text;
};
CompletionItemText parseCompletionItem(const QString &item);

class CompletionProposal : public QObject {
    Q_OBJECT
public:
    explicit CompletionProposal(QObject *parent = nullptr);
    ~CompletionProposal() override;

    void setImages(const ImageList *images) { m_images = images; }
    const ImageList *images() const { return m_images; }

    // Typing one of these characters opens the list after the delay.
    void setTriggerChars(const QString &chars) { m_triggerChars = chars; }
    QString triggerChars() const { return m_triggerChars; }
    // A token ends at any of these (they are not part of the typed prefix).
    void setEndOfTokenChars(const QString &chars) { m_endOfTokenChars = chars; }
    void setDelay(int milliseconds) { m_timer.setInterval(milliseconds); }
    void setTitle(const QString &title) { m_title = title; }
    void setColumnWidth(int pixels) { m_columnWidth = pixels; }
    void setItemHeight(int pixels) { m_itemHeight = pixels; }

    // Entry i of the item list is shown for entry i of the insert list.
    void setInsertList(const QStringList &list) { m_insertList = list; }
    void setItemList(const QStringList &list) { m_itemList = list; }
    const QStringList &insertList() const { return m_insertList; }
    const QStringList &itemList() const { return m_itemList; }
    // Forgets the filtered view built from the lists.
    void resetAssignedList();

    // Only one editor at a time; null detaches.
    void setEditor(QsciScintilla *editor);
    QsciScintilla *editor() const { return m_editor; }

    // Opens the list for the word before the caret (Ctrl+Space does this).
    void activate();
    void close();
    bool isOpen() const;
    // Indices into the lists of the entries now shown.
    const QList<int> &shownEntries() const { return m_shown; }
    QListWidget *popup() const { return m_popup; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString currentPrefix(int *startPos = nullptr) const;
    void refilter();
    void accept();
    void onTextTyped(const QString &text);

    QPointer<QsciScintilla> m_editor;
    const ImageList *m_images = nullptr;
    QListWidget *m_popup = nullptr;
    QTimer m_timer;
    QString m_title;
    int m_columnWidth = 100;
    int m_itemHeight = 19;
    QString m_triggerChars;
    QString m_endOfTokenChars = QStringLiteral("()[]. ,=");
    QStringList m_insertList;
    QStringList m_itemList;
    QList<int> m_shown;
};

} // namespace lv
