#include "ImageList.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>

#include <utility>
#include <vector>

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

namespace {

QPixmap readPicture(const QString &path, QSize size)
{
    QPixmap pm(path);
    if (!pm.isNull() && pm.size() != size)
        pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pm;
}

// Pictures named by file and size, read on the first request that needs
// their pixels. Sizes are answered from the names alone, so laying out a
// button reads nothing.
class PictureFilesEngine : public QIconEngine {
public:
    using Files = std::vector<std::pair<QSize, QString>>;
    explicit PictureFilesEngine(Files files) : m_files(std::move(files)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        pictures().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pictures().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The smallest picture at least as large, else the largest; shrunk
        // to fit as the pixmap would be.
        QSize best;
        for (const auto &file : m_files) {
            const QSize s = file.first;
            const bool covers = s.width() >= size.width() && s.height() >= size.height();
            const bool bestCovers =
                best.isValid() && best.width() >= size.width() && best.height() >= size.height();
            if (!best.isValid() || (covers && (!bestCovers || s.width() < best.width())) ||
                (!covers && !bestCovers && s.width() > best.width()))
                best = s;
        }
        return best.isValid() && (best.width() > size.width() || best.height() > size.height())
                   ? best.scaled(size, Qt::KeepAspectRatio)
                   : best;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const auto &file : m_files)
            sizes.append(file.first);
        return sizes;
    }
    QIconEngine *clone() const override { return new PictureFilesEngine(*this); }
    bool isNull() override { return m_files.empty(); }

private:
    const QIcon &pictures()
    {
        if (!m_read) {
            m_read = true;
            for (const auto &[size, path] : m_files)
                if (const QPixmap pm = readPicture(path, size); !pm.isNull())
                    m_pictures.addPixmap(pm);
        }
        return m_pictures;
    }

    Files m_files;
    QIcon m_pictures;
    bool m_read = false;
};

} // namespace

QIcon ImageList::icon(int index) const
{
    const QString p = path(index);
    if (p.isEmpty() || !QFile::exists(p))
        return {};
    return QIcon(new PictureFilesEngine({{m_size, p}}));
}

QIcon ImageList::icon(int index, const ImageList &larger) const
{
    const QString p = path(index);
    if (p.isEmpty() || !QFile::exists(p))
        return {};
    PictureFilesEngine::Files files{{m_size, p}};
    if (const QString q = larger.path(index); !q.isEmpty() && QFile::exists(q))
        files.emplace_back(larger.size(), q);
    return QIcon(new PictureFilesEngine(std::move(files)));
}

QPixmap ImageList::pixmap(int index) const
{
    const QString p = path(index);
    return p.isEmpty() ? QPixmap() : readPicture(p, m_size);
}

} // namespace lv
