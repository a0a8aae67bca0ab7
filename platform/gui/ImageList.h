// A numbered list of pictures read from the program's resources. Windows and
// menus refer to pictures by number, so the numbers are what stays fixed; a
// number with no picture gives a null icon rather than a wrong one.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <map>

namespace lv {

class ImageList {
public:
    ImageList() = default;
    ImageList(QSize size, std::map<int, QString> resourcePaths);

    QSize size() const { return m_size; }
    bool contains(int index) const { return m_paths.count(index) != 0; }
    QList<int> indices() const;
    QString path(int index) const;

    // Null when the number has no picture or the resource is missing. The
    // picture is read when the icon is first drawn, not when it is made: a
    // window carries many commands whose pictures may never show.
    QIcon icon(int index) const;
    // The same, with the picture of the larger list too (large tool bars).
    QIcon icon(int index, const ImageList &larger) const;
    QPixmap pixmap(int index) const;

private:
    QSize m_size;
    std::map<int, QString> m_paths;
};

} // namespace lv
