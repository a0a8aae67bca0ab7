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

// Pictures named by file and size, each read on the first request that needs
// its pixels (a small tool bar never reads the large pictures). Sizes are
// answered from the names alone, so laying out a button reads nothing.
class PictureFilesEngine : public QIconEngine {
public:
    using Files = std::vector<std::pair<QSize, QString>>;
    explicit PictureFilesEngine(Files files)
        : m_files(std::move(files)), m_read(m_files.size(), false)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        pictures(rect.size() * ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pictures(size).pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.empty())
            return {};
        // Shrunk to fit, as the pixmap would be.
        const QSize best = m_files[bestFor(size)].first;
        return best.width() > size.width() || best.height() > size.height()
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
    // The smallest picture at least as large as `size`, else the largest.
    std::size_t bestFor(const QSize &size) const
    {
        std::size_t best = 0;
        auto covers = [&](const QSize &s) {
            return s.width() >= size.width() && s.height() >= size.height();
        };
        for (std::size_t i = 1; i < m_files.size(); ++i) {
            const QSize s = m_files[i].first;
            const QSize b = m_files[best].first;
            if ((covers(s) && (!covers(b) || s.width() < b.width())) ||
                (!covers(s) && !covers(b) && s.width() > b.width()))
                best = i;
        }
        return best;
    }

    // The pictures read so far, with the one for `size` among them (or,
    // should that file not read, every other one).
    const QIcon &pictures(const QSize &size)
    {
        if (m_files.empty())
            return m_pictures;
        readFile(bestFor(size));
        if (m_pictures.isNull())
            for (std::size_t i = 0; i < m_files.size(); ++i)
                readFile(i);
        return m_pictures;
    }
    void readFile(std::size_t i)
    {
        if (m_read[i])
            return;
        m_read[i] = true;
        const auto &[size, path] = m_files[i];
        if (const QPixmap pm = readPicture(path, size); !pm.isNull())
            m_pictures.addPixmap(pm);
    }

    Files m_files;
    std::vector<bool> m_read;
    QIcon m_pictures;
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
