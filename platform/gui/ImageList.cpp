#include "ImageList.h"

namespace lv {

ImageList::ImageList(QSize size, std::map<int, QString> resourcePaths)
    : m_size(size), m_paths(std::move(resourcePaths))
{}

QList<int> ImageList::indices() const
{
    QList<int> out;
    out.reserve(static_cast<qsizetype>(m_paths.size()));
    for (const auto &entry : m_paths)
        out.append(entry.first);
    return out;
}

QString ImageList::path(int index) const
{
    const auto it = m_paths.find(index);
    return it == m_paths.end() ? QString() : it->second;
}

QIcon ImageList::icon(int index) const
{
    const QPixmap p = pixmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

QPixmap ImageList::pixmap(int index) const
{
    const QString p = path(index);
    if (p.isEmpty())
        return {};
    QPixmap pm(p);
    if (!pm.isNull() && pm.size() != m_size)
        pm = pm.scaled(m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pm;
}

} // namespace lv
