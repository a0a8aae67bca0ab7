// The file finder over a real folder tree.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FindFile.h"

namespace {

// Each test gets a fresh temporary tree: files with lower and upper case extensions, a dot-named
// file, a dot-named folder under sub, and a link from sub back to the root, all removed with m_dir
// when the fixture is destroyed.
class FindFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing '/' lets found() strip the root with mid(root.size()) and leave names such
        // as "sub/d.dat".
        root = m_dir.path() + '/';
        // One call creates both sub and sub/.hid, which must exist before files are made inside
        // them.
        QDir(root).mkpath("sub/.hid");
        make("a.dat", 10);
        make("b.DAT", 2);
        make("c.txt", 5);
        // It is listed under the default attributes but drops out once FileAttr is narrowed to
        // read-only and archive.
        make(".hidden.dat", 1);
        make("sub/d.dat", 4);
        // No expectation lists this file or sub/.hid, even with subfolders searched.
        make("sub/.hid/e.dat", 4);
        // A link back up the tree must not send the search round for ever.
        ASSERT_TRUE(QFile::link(root, root + "sub/up"));
    }

    void make(const QString &name, int size, int daysOld = 0)
    {
        QFile f(root + name);
        // A failed ASSERT here ends only this helper, not SetUp.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        // Buffered bytes go out before the time is set, so writing them at close cannot move the
        // modification time again.
        f.flush();
        // With zero the file keeps the current time; only old.dat in SelectionRules is made older.
        if (daysOld)
            f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld),
                          QFileDevice::FileModificationTime);
    }

    // The list, relative to the root and sorted (enumeration order is the
    // file system's).
    QStringList found(TFindFile &f)
    {
        // SearchForFiles fills the finder itself, which the loop then walks as a list of full
        // paths.
        f.SearchForFiles();
        QStringList out;
        for (const QString &p : f) {
            // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
            // function that returns a value.
            EXPECT_TRUE(p.startsWith(root)) << p.toStdString();
            out << p.mid(root.size());
        }
        out.sort();
        return out;
    }

    QTemporaryDir m_dir;
    QString root;
};

} // namespace

TEST(FileAttr, SearchWord)
{
    EXPECT_EQ(TFindFile().FileAttr.word(), 39);
    EXPECT_EQ(TFileAttr({ffaAnyFile}).word(), 511);
    EXPECT_EQ(TFileAttr({ffaDirectory, ffaVolumeID}).word(), 24);
}

TEST_F(FindFiles, PathSetter)
{
    TFindFile f;
    // A new finder starts at the process's current directory with a trailing '/'.
    EXPECT_EQ(f.Path(), QDir::currentPath() + '/');
    EXPECT_TRUE(f.PathIsValid());
    // The quotes are stripped and a '/' is appended, which yields exactly root.
    f.SetPath('"' + m_dir.path() + '"');
    EXPECT_EQ(f.Path(), root);
    EXPECT_TRUE(f.PathIsValid());
    // An empty path keeps the previous one.
    f.SetPath(QString());
    EXPECT_EQ(f.Path(), root);
    f.SetPath(root + "missing");
    EXPECT_FALSE(f.PathIsValid());
    // The list is emptied by the search: the hand-added entry is gone, and the invalid path adds
    // nothing.
    f.append("stale");
    EXPECT_EQ(found(f), QStringList());
}

TEST_F(FindFiles, MasksAttributesAndSubfolders)
{
    TFindFile f;
    f.SetPath(root);
    // Without subfolders, sub and everything below it stay out, while the dot-named file is in.
    EXPECT_EQ(found(f), QStringList({".hidden.dat", "a.dat", "b.DAT", "c.txt"}));

    f.FileMask = "*.dat";
    f.InSubFolders = true;
    // The mask ignores case, so b.DAT matches. sub/d.dat joins the list, but nothing comes from
    // sub/.hid or through sub/up.
    EXPECT_EQ(found(f), QStringList({".hidden.dat", "a.dat", "b.DAT", "sub/d.dat"}));

    f.FileAttr = TFileAttr{ffaReadOnly, ffaArchive};
    EXPECT_EQ(found(f), QStringList({"a.dat", "b.DAT", "sub/d.dat"}));

    // Folders and the dot entries only with the directory attribute.
    f.FileMask = "*.*";
    f.InSubFolders = false;
    f.FileAttr = TFileAttr{ffaDirectory, ffaArchive};
    f.IncludeDirectory = true;
    EXPECT_EQ(found(f), QStringList({".", "..", "a.dat", "b.DAT", "c.txt", "sub"}));
    f.IncludeDirectory = false;
    // Only the dot entries go; sub stays because the directory attribute still admits it.
    EXPECT_EQ(found(f), QStringList({"a.dat", "b.DAT", "c.txt", "sub"}));
    f.InSubFolders = true;
    f.IncludeDirectory = true;
    // sub/up is listed but not entered: otherwise names such as sub/up/a.dat would appear and the
    // list would never end.
    EXPECT_EQ(found(f), QStringList({".", "..", "a.dat", "b.DAT", "c.txt", "sub", "sub/.", "sub/..",
                                     "sub/d.dat", "sub/up"}));
}

TEST_F(FindFiles, SelectionRules)
{
    // old.dat is 50 bytes and dated three days back, the only file not from today.
    make("old.dat", 50, 3);
    TFindFile f;
    f.SetPath(root);
    f.FileMask = "*.dat";
    f.WhichFile = 1;
    f.FileAge = 0;
    // WhichFile 1 with FileAge 0 leaves out only the three-day-old file.
    EXPECT_EQ(found(f), QStringList({".hidden.dat", "a.dat", "b.DAT"}));
    f.WhichFile = 2;
    f.FileAge = 1;
    EXPECT_EQ(found(f), QStringList({"old.dat"}));
    f.WhichFile = 4;
    f.FileAge = 3;
    EXPECT_EQ(found(f), QStringList({"a.dat", "old.dat"}));

    // The first so many, counted over the whole list.
    f.FileMask = "*.*";
    f.WhichFile = 3;
    f.FileAge = 2;
    EXPECT_EQ(found(f).size(), 2);
    f.InSubFolders = true;
    f.FileAge = 6;
    EXPECT_EQ(found(f).size(), 6);
    // count() on the finder agrees, so the limit cuts the finder's own list and not just its
    // iteration.
    EXPECT_EQ(f.count(), 6);
}
