// The error that connection stacks raise: what we tried, kept apart from what
// the server or driver said.
#pragma once

#include <QString>
#include <stdexcept>

namespace lv {

class DbError : public std::runtime_error {
public:
    DbError(const QString &context, const QString &detail = {})
        : std::runtime_error(compose(context, detail).toStdString()), m_context(context),
          m_detail(detail)
    {}
    QString text() const { return QString::fromStdString(what()); }
    const QString &context() const { return m_context; }
    const QString &detail() const { return m_detail; }

private:
    static QString compose(const QString &context, const QString &detail)
    {
        if (detail.isEmpty())
            return context;
        if (context.isEmpty())
            return detail;
        return context + QStringLiteral(": ") + detail;
    }
    QString m_context;
    QString m_detail;
};

} // namespace lv
