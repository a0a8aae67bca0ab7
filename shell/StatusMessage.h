// The status line message: a workspace posts its status text to the main
// window, which shows it in the first status panel when the event loop next
// runs. Posting (not calling) keeps the order of texts and lets a long
// statement show "Executing" first.
#pragma once

#include <QEvent>
#include <QString>

namespace lv {

inline constexpr qsizetype StatusTextMax = 255;

// The first 255 characters of a status text; a character outside the basic
// plane is never cut in half.
inline QString CutStatusText(const QString &text)
{
    if (text.size() <= StatusTextMax)
        return text;
    qsizetype n = StatusTextMax;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

class StatusMessageEvent : public QEvent {
public:
    explicit StatusMessageEvent(const QString &text)
        : QEvent(type()), m_text(CutStatusText(text)), m_fullText(text)
    {}

    static QEvent::Type type()
    {
        static const auto t = QEvent::Type(QEvent::registerEventType(QEvent::User + 101));
        return t;
    }
    const QString &text() const { return m_text; }
    // The text as posted, for a tool tip where the status line is too short.
    const QString &fullText() const { return m_fullText; }

private:
    QString m_text;
    QString m_fullText;
};

} // namespace lv
