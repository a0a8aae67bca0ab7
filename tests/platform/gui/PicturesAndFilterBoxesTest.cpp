// Pictures of commands read from files only when a size of them is drawn,
// and the filter boxes under a grid's titles following the font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "gui/FilterHeader.h"
#include "gui/ImageList.h"

using namespace lv;

namespace {

QString writePicture(const QTemporaryDir &dir, const char *name, int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QColor centre(const QPixmap &pm)
{
    const QImage image = pm.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(Pictures, EachSizeIsReadWhenFirstDrawnAndAMissingOneFallsBackToTheOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ImageList small(QSize(16, 16), {{7, writePicture(dir, "small.png", 16, Qt::red)}});
    const QString largePath = writePicture(dir, "large.png", 32, Qt::blue);
    const ImageList large(QSize(32, 32), {{7, largePath}});

    // Each size comes from its own file, and a size between them from the
    // larger one, shrunk.
    const QIcon both = small.icon(7, large);
    EXPECT_EQ(both.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    EXPECT_EQ(both.actualSize(QSize(24, 24)), QSize(24, 24));
    EXPECT_EQ(centre(both.pixmap(16)), QColor(Qt::red));
    EXPECT_EQ(centre(both.pixmap(32)), QColor(Qt::blue));
    const QPixmap between = both.pixmap(24);
    EXPECT_EQ(between.size(), QSize(24, 24));
    EXPECT_EQ(centre(between), QColor(Qt::blue));

    // A small tool bar reads the small picture only: the large file, gone
    // (or unreadable) by the time its size is asked for, leaves the small
    // picture in its place rather than nothing.
    const QIcon smallFirst = small.icon(7, large);
    EXPECT_EQ(centre(smallFirst.pixmap(16)), QColor(Qt::red));
    ASSERT_TRUE(QFile::remove(largePath));
    const QPixmap fallback = smallFirst.pixmap(32);
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(centre(fallback), QColor(Qt::red));

    // A number without a file gives a null icon.
    EXPECT_TRUE(small.icon(8).isNull());
}

TEST(FilterBoxes, TheBandUnderTheTitlesFollowsTheApplicationsFont)
{
    QTableView view;
    QStandardItemModel model(3, 2);
    view.setModel(&model);
    auto *header = new FilterHeader(&view);
    view.setHorizontalHeader(header);
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    auto *box = header->findChild<QLineEdit *>(QStringLiteral("filter0"));
    ASSERT_NE(box, nullptr);
    const int before = box->height();
    EXPECT_EQ(before, QLineEdit().sizeHint().height());
    const QFont font = QApplication::font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 2);
    QApplication::setFont(larger);
    QApplication::processEvents();
    const int wanted = QLineEdit().sizeHint().height();
    const int after = box->height();
    QApplication::setFont(font);
    QApplication::processEvents();
    EXPECT_GT(wanted, before);
    EXPECT_EQ(after, wanted);
    EXPECT_EQ(box->height(), before);
}
