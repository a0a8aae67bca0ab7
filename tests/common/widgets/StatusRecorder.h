// Collects the status texts a workspace tab posts, in order.
#pragma once

#include "StatusMessage.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <utility>

namespace lv::test {

class StatusRecorder : public QObject {
public:
    // The texts posted so far (delivering any still queued), and forgets them.
    QStringList take()
    {
        QCoreApplication::sendPostedEvents(this);
        return std::exchange(m_texts, {});
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != lv::StatusMessageEvent::type())
            return QObject::event(e);
        m_texts.append(static_cast<lv::StatusMessageEvent *>(e)->text());
        return true;
    }

private:
    QStringList m_texts;
};

} // namespace lv::test
