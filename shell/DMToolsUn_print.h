// The editor text printer of the tools module: QScintilla's printer with the
// program's margins, page header and footer.
#pragma once

#include <QDateTime>
#include <QStringList>

#include <Qsci/qsciprinter.h>

namespace lv {

class EditorPrinter : public QsciPrinter {
public:
    EditorPrinter();

    void setTitle(const QString &title) { m_title = title; }
    const QString &title() const { return m_title; }
    // Who printed it and when; set once per printout.
    void setPrintedBy(const QString &user) { m_user = user; }
    void setPrintTime(const QDateTime &time) { m_time = time; }

    // Pages the editor's text takes on this printer; known after a count
    // (printRange counts before it prints).
    int countPages(QsciScintillaBase *editor);
    int pageCount() const { return m_pageCount; }

    // Header lines: the page line, then the title and the print date that
    // share the second line. Footer: page/count, then who printed.
    QStringList headerTexts(int page) const;
    QStringList footerTexts(int page) const;

    using QsciPrinter::printRange;
    int printRange(QsciScintillaBase *qsb, int from = -1, int to = -1) override;
    void formatPage(QPainter &painter, bool drawing, QRect &area, int pagenr) override;

private:
    QString m_title;
    QString m_user;
    QDateTime m_time;
    int m_pageCount = 0;
    bool m_counting = false;
};

} // namespace lv
