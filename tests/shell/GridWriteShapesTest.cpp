// Which rows a result grid may write back, by the shape of the statement that
// read them, on every stack: a grid whose rows the statement cannot tie to
// one row of one table is read-only, and one that can writes exactly the row
// shown. Driven as a user drives the grid (F2, keys, Post); what the server
// holds is read with its own command-line client, never with this program.
#include <gtest/gtest.h>

#include "SqlUn.h"
#include "TestSupport.h"
#include "dataset/DataSetModel.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "uni/UniConnection.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

using lv::test::serviceValue;

QString sv(const char *name)
{
    return serviceValue(name).value_or(QString());
}

enum class Reader { PostgreSQL, MariaDB, Firebird, SQLite };

struct Stack {
    const char *label;
    const char *service; // empty: needs none
    Reader reader;
    // Points the connection at the stack; `file` is the SQLite database.
    std::function<void(lv::UniConnection &, const QString &file)> configure;
};

void PrintTo(const Stack &stack, std::ostream *os)
{
    *os << stack.label;
}

class GridWriteShapes : public ::testing::TestWithParam<Stack> {
protected:
    void SetUp() override
    {
        const Stack &s = GetParam();
        if (*s.service && !serviceValue(s.service)) {
            if (lv::test::servicesRequired())
                FAIL() << "test service value " << s.service << " is missing";
            GTEST_SKIP() << "test service value " << s.service << " is missing";
        }
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("data.sqlite"));
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        s.configure(uc, m_file);
        uc.setEnableBCD(true);
        uc.setEnableFMTBCD(true);
        m_prefix = QStringLiteral("gws%1_").arg(QCoreApplication::applicationPid());
        frame = std::make_unique<TSqlFrm>();
        frame->resize(1200, 600);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }

    void TearDown() override
    {
        if (frame)
            frame->CloseResultSet();
        frame.reset();
        for (const QString &t : m_tables) {
            try {
                uc.execSQL(QStringLiteral("DROP TABLE %1").arg(t));
            } catch (const std::exception &) {
                // a table the test could not make
            }
        }
        uc.close();
    }

    // A table of this test, made new: `columns` as in CREATE TABLE, then rows.
    QString makeTable(const char *name, const QString &columns, const QStringList &rows)
    {
        const QString t = m_prefix + QLatin1String(name);
        if (GetParam().reader != Reader::Firebird)
            uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
        uc.execSQL(QStringLiteral("CREATE TABLE %1 (%2)").arg(t, columns));
        m_tables << t;
        for (const QString &row : rows)
            uc.execSQL(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(t, row));
        return t;
    }

    // The rows of `sql` as the server's own client prints them, one line a
    // row, the values parted by one blank.
    QStringList readBack(const QString &sql)
    {
        QStringList lines;
        switch (GetParam().reader) {
        case Reader::PostgreSQL:
        case Reader::MariaDB:
            lines = lv::test::serverClientRows(GetParam().reader == Reader::PostgreSQL, sql);
            break;
        case Reader::Firebird: {
            QProcess p;
            p.start(QStringLiteral("isql-fb"),
                    {QStringLiteral("-q"), QStringLiteral("-user"), sv("FIREBIRD_USER"),
                     QStringLiteral("-password"), sv("FIREBIRD_PASSWORD"), sv("FIREBIRD_DSN")});
            p.waitForStarted();
            p.write(QStringLiteral("SET HEADING OFF; %1;\n").arg(sql).toUtf8());
            p.closeWriteChannel();
            EXPECT_TRUE(p.waitForFinished(30000));
            lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
            break;
        }
        case Reader::SQLite: {
            QProcess p;
            p.start(QStringLiteral("sqlite3"), {m_file, sql});
            EXPECT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
            break;
        }
        }
        QStringList rows;
        for (const QString &line : lines) {
            const QString row = line.simplified().replace(u'|', u' ').replace(u'\t', u' ');
            if (!row.isEmpty())
                rows << row.simplified();
        }
        return rows;
    }

    void open(const QString &sql)
    {
        frame->OpenResultSet(TSqlFrm::ResultStack::Uni, [this, sql] { return uc.openQuery(sql); });
        ASSERT_TRUE(frame->mds->active());
    }

    QTableView *grid() const { return frame->DBGridEh1; }
    QAbstractItemModel *model() const { return grid()->model(); }

    // F2 on the cell, the text typed over what it shows, Return: what a user
    // does to change a value. Returns whether an editor opened.
    bool typeInto(int row, int column, const QString &text)
    {
        grid()->setFocus();
        grid()->setCurrentIndex(model()->index(row, column));
        QTest::keyClick(grid(), Qt::Key_F2);
        auto *editor = qobject_cast<lv::CellEditor *>(QApplication::focusWidget());
        if (!editor)
            return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    }

    // The grid row whose cell `column` shows `text`.
    int rowShowing(int column, const QString &text)
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, column).data().toString() == text)
                return r;
        return -1;
    }

    lv::UniConnection uc;
    std::unique_ptr<TSqlFrm> frame;
    QList<lv::PromptRequest> prompts;
    lv::ScopedPromptHandler handler{[this](const lv::PromptRequest &r) {
        prompts.append(r);
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};

private:
    QTemporaryDir m_dir;
    QString m_file;
    QString m_prefix;
    QStringList m_tables;
};

// A driver names the table a column comes from, not which occurrence of it:
// a self-join's or a compound select's rows are read-only, and typing into
// them, posting or deleting changes nothing. The same table selected once
// writes the row shown.
TEST_P(GridWriteShapes, RowsTheStatementCannotTieToOneTableRowAreReadOnly)
{
    const QString sj = makeTable("sj", QStringLiteral("id int primary key, tag varchar(40)"),
                                 {QStringLiteral("1, 'one'"), QStringLiteral("2, 'two'")});
    const QString ua = makeTable("ua", QStringLiteral("id int primary key, tag varchar(40)"),
                                 {QStringLiteral("1, 'a1'"), QStringLiteral("2, 'a2'")});
    const QString ub = makeTable("ub", QStringLiteral("id int primary key, tag varchar(40)"),
                                 {QStringLiteral("1, 'b1'"), QStringLiteral("3, 'b3'")});
    const QString union_ =
        QStringLiteral("select id, tag from %1 union all select id, tag from %2").arg(ua, ub);
    struct Shape {
        const char *label;
        QString sql;
        QString shownTag; // the row typed into
    };
    const Shape shapes[] = {
        {"self-join",
         QStringLiteral("select a.id, b.tag from %1 a join %1 b on b.id = a.id + 1").arg(sj),
         QStringLiteral("two")},
        {"self-join by comma",
         QStringLiteral("select a.id, a.tag from %1 a, %1 b where b.id = a.id and a.id = 2")
             .arg(sj),
         QStringLiteral("two")},
        {"union", union_ + QStringLiteral(" order by 2"), QStringLiteral("b3")},
        {"intersect",
         QStringLiteral("select id, tag from %1 intersect select id, tag from %1").arg(ub),
         QStringLiteral("b3")},
        {"union in a common table expression",
         QStringLiteral("with u as (%1) select id, tag from u order by 2").arg(union_),
         QStringLiteral("b3")},
    };
    const QString dumpSql =
        QStringLiteral("select id, tag from %1 union all select id, tag from %2 union all "
                       "select id, tag from %3 order by 2")
            .arg(sj, ua, ub);
    const QStringList before = readBack(dumpSql);
    ASSERT_EQ(before.size(), 6) << before.join(u';').toStdString();
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.label);
        // Firebird has no INTERSECT.
        if (GetParam().reader == Reader::Firebird && shape.sql.contains(u"intersect"))
            continue;
        open(shape.sql);
        EXPECT_TRUE(frame->mds->readOnly());
        const int row = rowShowing(1, shape.shownTag);
        ASSERT_GE(row, 0);
        typeInto(row, 1, QStringLiteral("X"));
        frame->tbPost->trigger();
        grid()->setCurrentIndex(model()->index(row, 1));
        frame->Delete1->trigger();
        frame->CloseResultSet();
        EXPECT_EQ(readBack(dumpSql), before);
    }

    // Selected once, the same table writes the row shown.
    prompts.clear(); // the questions of Delete
    open(QStringLiteral("select b.id, b.tag from %1 b where b.id = 2").arg(sj));
    ASSERT_FALSE(frame->mds->readOnly());
    ASSERT_TRUE(typeInto(0, 1, QStringLiteral("X")));
    frame->tbPost->trigger();
    EXPECT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    frame->CloseResultSet();
    EXPECT_EQ(readBack(QStringLiteral("select id, tag from %1 order by id").arg(sj)),
              QStringList({QStringLiteral("1 one"), QStringLiteral("2 X")}));
}

// Floating-point values: a table with a key is written by its key, whatever
// its other columns hold; a single-precision key or a keyless table's
// single-precision column finds its row as the server holds the value. A row
// that still cannot be found exactly is refused saying so.
TEST_P(GridWriteShapes, FloatingPointRowsAreFoundByTheirKeyOrAsTheServerHoldsThem)
{
    const Reader reader = GetParam().reader;
    // The stack's single-precision type; SQLite has only double precision.
    const QString single = reader == Reader::PostgreSQL ? QStringLiteral("real")
                           : reader == Reader::SQLite   ? QStringLiteral("real")
                                                        : QStringLiteral("float");
    const QString dbl =
        reader == Reader::MariaDB ? QStringLiteral("double") : QStringLiteral("double precision");
    struct Shape {
        const char *label;
        QString table;
    };
    const Shape shapes[] = {
        {"single-precision key",
         makeTable("fk", QStringLiteral("k %1 primary key, tag varchar(20)").arg(single),
                   {QStringLiteral("1.1, 'a'"), QStringLiteral("2.2, 'b'")})},
        {"keyless with a single-precision column",
         makeTable("fn", QStringLiteral("k %1, tag varchar(20)").arg(single),
                   {QStringLiteral("1.1, 'a'"), QStringLiteral("2.2, 'b'")})},
        {"integer key, a double of 17 digits",
         makeTable("fd", QStringLiteral("id int primary key, k %1, tag varchar(20)").arg(dbl),
                   {QStringLiteral("1, 0.30000000000000004, 'a'"), QStringLiteral("2, 0.1, 'b'")})},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.label);
        prompts.clear();
        open(QStringLiteral("select tag, k from %1 order by tag").arg(shape.table));
        ASSERT_FALSE(frame->mds->readOnly());
        ASSERT_TRUE(typeInto(0, 0, QStringLiteral("x")));
        frame->tbPost->trigger();
        const QStringList tags =
            readBack(QStringLiteral("select tag from %1 order by tag").arg(shape.table));
        if (prompts.isEmpty()) {
            EXPECT_EQ(tags, QStringList({QStringLiteral("b"), QStringLiteral("x")}));
        } else {
            // Refused: nothing written, and the true reason, no blame on
            // another user.
            EXPECT_EQ(tags, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
            EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("cannot be found exactly")))
                << prompts[0].text.toStdString();
        }
        frame->CloseResultSet();
    }
}

// A post the server refuses (here a duplicate key) when Down leaves the row:
// the row stays in edit, and the current cell and the highlight go back to
// it, so what is typed next goes into the row it shows.
TEST_P(GridWriteShapes, AfterARefusedPostTheCurrentCellIsTheRowStillInEdit)
{
    const QString t =
        makeTable("rp", QStringLiteral("id int primary key, tag varchar(20)"),
                  {QStringLiteral("1, 'a'"), QStringLiteral("2, 'b'"), QStringLiteral("3, 'c'")});
    open(QStringLiteral("select id, tag from %1 order by id").arg(t));
    ASSERT_FALSE(frame->mds->readOnly());
    grid()->setFocus();
    grid()->setCurrentIndex(model()->index(0, 0));
    QTest::keyClick(grid(), Qt::Key_F2);
    auto *editor = qobject_cast<lv::CellEditor *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("2"));
    QTest::keyClick(editor, Qt::Key_Down);
    for (int i = 0; i < 500 && prompts.isEmpty(); ++i)
        QTest::qWait(10);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(frame->mds->inEditMode());
    EXPECT_EQ(frame->mds->recNo(), 1);
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    const QModelIndexList selected = grid()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0);

    // The user mends the key where the highlight is, and posts.
    QWidget *focused = QApplication::focusWidget();
    editor = qobject_cast<lv::CellEditor *>(focused);
    if (!editor) {
        QTest::keyClick(focused, Qt::Key_F2);
        editor = qobject_cast<lv::CellEditor *>(QApplication::focusWidget());
    }
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("9"));
    QTest::keyClick(editor, Qt::Key_Return);
    frame->tbPost->trigger();
    EXPECT_EQ(prompts.size(), 1) << prompts.value(1).text.toStdString();
    frame->CloseResultSet();
    EXPECT_EQ(readBack(QStringLiteral("select id, tag from %1 order by id").arg(t)),
              QStringList({QStringLiteral("2 b"), QStringLiteral("3 c"), QStringLiteral("9 a")}));
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, GridWriteShapes,
    ::testing::Values(Stack{"SQLite", "", Reader::SQLite,
                            [](lv::UniConnection &c, const QString &file) {
                                c.setProviderName(QStringLiteral("SQLITE"));
                                c.setDatabase(file);
                            }},
                      Stack{"PostgreSQL", "PG_PORT", Reader::PostgreSQL,
                            [](lv::UniConnection &c, const QString &) {
                                c.setProviderName(QStringLiteral("POSTGRESQL"));
                                c.setServer(sv("PG_HOST"));
                                c.setPort(sv("PG_PORT").toInt());
                                c.setDatabase(sv("PG_DATABASE"));
                                c.setUsername(sv("PG_USER"));
                                c.setPassword(sv("PG_PASSWORD"));
                            }},
                      Stack{"MariaDB", "MARIADB_PORT", Reader::MariaDB,
                            [](lv::UniConnection &c, const QString &) {
                                c.setProviderName(QStringLiteral("MYSQL"));
                                c.setServer(sv("MARIADB_HOST"));
                                c.setPort(sv("MARIADB_PORT").toInt());
                                c.setDatabase(sv("MARIADB_DATABASE"));
                                c.setUsername(sv("MARIADB_USER"));
                                c.setPassword(sv("MARIADB_PASSWORD"));
                            }},
                      Stack{"Firebird", "FIREBIRD_DSN", Reader::Firebird,
                            [](lv::UniConnection &c, const QString &) {
                                c.setProviderName(QStringLiteral("INTERBASE"));
                                c.setDatabase(sv("FIREBIRD_DSN"));
                                c.setUsername(sv("FIREBIRD_USER"));
                                c.setPassword(sv("FIREBIRD_PASSWORD"));
                            }},
                      Stack{"OdbcPostgreSQL", "ODBC_PG_DSN", Reader::PostgreSQL,
                            [](lv::UniConnection &c, const QString &) {
                                c.setProviderName(QStringLiteral("ODBC"));
                                c.setServer(sv("ODBC_PG_DSN"));
                                c.setUsername(sv("PG_USER"));
                                c.setPassword(sv("PG_PASSWORD"));
                            }},
                      Stack{"OdbcMariaDB", "ODBC_MARIADB_DSN", Reader::MariaDB,
                            [](lv::UniConnection &c, const QString &) {
                                c.setProviderName(QStringLiteral("ODBC"));
                                c.setServer(sv("ODBC_MARIADB_DSN"));
                                c.setDatabase(sv("MARIADB_DATABASE"));
                                c.setUsername(sv("MARIADB_USER"));
                                c.setPassword(sv("MARIADB_PASSWORD"));
                            }},
                      Stack{"OdbcSQLite", "ODBC_SQLITE_DRIVER", Reader::SQLite,
                            [](lv::UniConnection &c, const QString &file) {
                                c.setProviderName(QStringLiteral("ODBC"));
                                c.setServer(QStringLiteral("DRIVER=%1;Database=%2;")
                                                .arg(sv("ODBC_SQLITE_DRIVER"), file));
                            }}),
    [](const auto &test) { return std::string(test.param.label); });

} // namespace
