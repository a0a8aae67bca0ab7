// The result grid's cell editors against real servers, driven as a user
// drives them: F2 on the focused grid, keys into the focused editor, Return,
// Post. What the server holds afterwards is read with its own command-line
// client, never with this program.
#include <gtest/gtest.h>

#include "SqlUn.h"
#include "TestSupport.h"
#include "dataset/DataSetModel.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "uni/UniConnection.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>

namespace {

// Describes one database stack per test instance. The label names the instance, and service is the
// test value whose absence skips it. The provider selects the connection's driver, and the prefix
// starts the names of its host, port, user and other values.
struct Stack {
    const char *label;
    const char *service; // empty: needs none
    QString provider;
    QString prefix;
    // Creates and fills the table %1: an integer key "id", then columns of
    // the stack's common types; one row of nulls has id 4.
    QStringList setup;
};

// Makes gtest print a parameter as its label instead of its raw bytes.
void PrintTo(const Stack &stack, std::ostream *os)
{
    *os << stack.label;
}

// Looks up prefix plus name, so "PG" and "_HOST" give "PG_HOST". A missing value becomes an empty
// string, which callers cannot tell from an empty one.
QString serviceValue(const QString &prefix, const char *name)
{
    return lv::test::serviceValue((prefix + QLatin1String(name)).toUtf8().constData())
        .value_or(QString());
}

class GridEditor : public ::testing::TestWithParam<Stack> {
protected:
    void SetUp() override
    {
        const Stack &s = GetParam();
        // Only stacks naming a service need one, so SQLite's empty name skips the check. When
        // services are required, a missing value fails the test; otherwise the test is skipped.
        if (*s.service) {
            if (!lv::test::serviceValue(s.service)) {
                if (lv::test::servicesRequired())
                    FAIL() << "test service value " << s.service << " is missing";
                GTEST_SKIP() << "test service value " << s.service << " is missing";
            }
        }
        // The temporary folder holds the SQLite file that dump later opens with its own client.
        ASSERT_TRUE(m_dir.isValid());
        // This machine's zone differs from the servers' and has a
        // daylight-saving gap at 2024-03-31 02:30: values without a zone
        // must never pass through it.
        m_oldTz = qgetenv("TZ");
        // Whether TZ was set is kept apart from its value, so TearDown can unset it rather than
        // set it empty.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library reread TZ at once; until then, local-time conversions in this
        // process could still use the old zone.
        tzset();
        // The process id in the name keeps concurrent runs against one server from sharing a
        // table.
        table = QStringLiteral("gridedit_%1").arg(QCoreApplication::applicationPid());
        uc.setProviderName(s.provider);
        // As the workspace connects: decimals exact.
        uc.setEnableBCD(true);
        uc.setEnableFMTBCD(true);
        // Firebird connects through one DSN string, and SQLite needs an existing file, created
        // empty here. The other servers take host, port, database and credentials.
        const bool firebird = s.provider == u"INTERBASE";
        if (firebird) {
            uc.setDatabase(serviceValue(s.prefix, "_DSN"));
            uc.setUsername(serviceValue(s.prefix, "_USER"));
            uc.setPassword(serviceValue(s.prefix, "_PASSWORD"));
        } else if (s.provider == u"SQLITE") {
            QFile file(m_dir.filePath(QStringLiteral("data.sqlite")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            uc.setDatabase(file.fileName());
        } else {
            uc.setServer(serviceValue(s.prefix, "_HOST"));
            // A missing port reads as an empty string, and toInt turns it into 0.
            uc.setPort(serviceValue(s.prefix, "_PORT").toInt());
            uc.setDatabase(serviceValue(s.prefix, "_DATABASE"));
            uc.setUsername(serviceValue(s.prefix, "_USER"));
            uc.setPassword(serviceValue(s.prefix, "_PASSWORD"));
        }
        // (The table's name is new to Firebird, which knows no IF EXISTS.)
        if (!firebird)
            uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        // Statements containing %1 get the table name; others, such as PostgreSQL's SET TIME ZONE,
        // run as written. They all run on uc, the same connection the grid's queries are opened
        // on.
        for (const QString &sql : s.setup)
            uc.execSQL(sql.contains(QLatin1String("%1")) ? sql.arg(table) : sql);
        // The frame must be shown and active before any key is sent, since every key goes to the
        // focused widget.
        frame = std::make_unique<TSqlFrm>();
        frame->resize(1400, 700);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }

    void TearDown() override
    {
        // The result set is closed first, so the frame's query is gone before the frame is
        // destroyed and the table is dropped.
        if (frame)
            frame->CloseResultSet();
        frame.reset();
        if (uc.connected()) {
            // Firebird knows no IF EXISTS, so its table is dropped plainly.
            uc.execSQL((GetParam().provider == u"INTERBASE"
                            ? QStringLiteral("DROP TABLE %1")
                            : QStringLiteral("DROP TABLE IF EXISTS %1"))
                           .arg(table));
            uc.close();
        }
        if (m_hadTz)
            qputenv("TZ", m_oldTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    void open(const QString &columns = QStringLiteral("*"))
    {
        // The query is handed over as a function so the frame opens it itself on the uni stack.
        // ORDER BY id makes model rows 0 to 3 hold ids 1 to 4.
        frame->OpenResultSet(TSqlFrm::ResultStack::Uni, [this, columns] {
            return uc.openQuery(
                QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns, table));
        });
        // Every test edits, so a read-only result ends the test at once.
        ASSERT_FALSE(frame->mds->readOnly());
    }

    // The table as the server's own client prints it; with a row's id, that
    // row's values without the id.
    std::string dump(int id = 0)
    {
        const Stack &s = GetParam();
        QProcess p;
        // With an id, only that row's value columns are selected and the id is left out, so rows
        // with different ids can be compared as text.
        const QString select = id ? QStringLiteral("SELECT %1 FROM %2 WHERE id = %3")
                                        .arg(columnNames().join(QLatin1Char(',')), table)
                                        .arg(id)
                                  : QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
        if (s.provider == u"POSTGRESQL") {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Passwords reach the clients through environment variables, not arguments.
            env.insert(QStringLiteral("PGPASSWORD"), serviceValue(s.prefix, "_PASSWORD"));
            p.setProcessEnvironment(env);
            // -X skips the user's start-up file, and -A with -t prints unaligned rows without
            // headers. COPY TO STDOUT prints each value in the server's own text form.
            p.start(QStringLiteral("psql"),
                    {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                     QStringLiteral("-h"), serviceValue(s.prefix, "_HOST"), QStringLiteral("-p"),
                     serviceValue(s.prefix, "_PORT"), QStringLiteral("-U"),
                     serviceValue(s.prefix, "_USER"), QStringLiteral("-d"),
                     serviceValue(s.prefix, "_DATABASE"), QStringLiteral("-c"),
                     QStringLiteral("COPY (%1) TO STDOUT").arg(select)});
        } else if (s.provider == u"MYSQL") {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MYSQL_PWD"), serviceValue(s.prefix, "_PASSWORD"));
            p.setProcessEnvironment(env);
            // -N drops column names, and -B prints tab-separated batch output.
            p.start(QStringLiteral("mariadb"),
                    {QStringLiteral("-h"), serviceValue(s.prefix, "_HOST"), QStringLiteral("-P"),
                     serviceValue(s.prefix, "_PORT"), QStringLiteral("-u"),
                     serviceValue(s.prefix, "_USER"), QStringLiteral("-N"), QStringLiteral("-B"),
                     serviceValue(s.prefix, "_DATABASE"), QStringLiteral("-e"), select});
        } else if (s.provider == u"INTERBASE") {
            // isql-fb reads its statement from standard input, written and closed below. SET LIST
            // ON prints each column on a line of its own.
            p.start(QStringLiteral("isql-fb"),
                    {QStringLiteral("-q"), QStringLiteral("-user"), serviceValue(s.prefix, "_USER"),
                     QStringLiteral("-password"), serviceValue(s.prefix, "_PASSWORD"),
                     serviceValue(s.prefix, "_DSN")});
            p.waitForStarted();
            // A blob's id changes when it is written: its bytes are compared.
            QString firebirdSelect = select;
            // SELECT * is spelt out so the blob column can be swapped for a cast of its bytes.
            firebirdSelect.replace(QLatin1String("SELECT *"),
                                   QLatin1String("SELECT id, ") + columnNames().join(u','));
            const QString bytes =
                QStringLiteral("CAST(bl AS VARCHAR(64) CHARACTER SET OCTETS) AS bl");
            // The \b on both sides means only the whole column name BL is replaced, in any letter
            // case.
            firebirdSelect.replace(QRegularExpression(QStringLiteral("\\bBL\\b"),
                                                      QRegularExpression::CaseInsensitiveOption),
                                   bytes);
            p.write(QStringLiteral("SET LIST ON; %1;\n").arg(firebirdSelect).toUtf8());
            p.closeWriteChannel();
        } else {
            QStringList typed;
            if (!id)
                typed << QStringLiteral("quote(id)");
            for (const QString &c : columnNames())
                typed << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(c);
            p.start(QStringLiteral("sqlite3"),
                    {m_dir.filePath(QStringLiteral("data.sqlite")),
                     QStringLiteral("SELECT %1 FROM %2 %3 ORDER BY id")
                         .arg(typed.join(QLatin1Char(',')), table,
                              id ? QStringLiteral("WHERE id = %1").arg(id) : QString())});
        }
        // A client that fails or hangs fails the test, but whatever it printed, possibly nothing,
        // is still returned.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }

    QStringList columnNames()
    {
        QStringList names;
        // Row 4 is the row of nulls; only the field list of this query is used.
        auto rows = uc.openQuery(QStringLiteral("SELECT * FROM %1 WHERE id = 4").arg(table));
        // The id is dropped case-insensitively because Firebird reports its column names in upper
        // case.
        for (const lv::FieldDef &f : rows->fields())
            if (f.name.compare(u"id", Qt::CaseInsensitive) != 0)
                names << f.name;
        return names;
    }

    QTableView *grid() const { return frame->DBGridEh1; }
    QAbstractItemModel *model() const { return grid()->model(); }

    // F2 on the cell; returns the editor that took the focus.
    lv::CellEditor *openEditor(QTableView *view, const QModelIndex &cell)
    {
        // Focus and the current cell come first, so F2 opens the editor on that cell.
        view->setFocus();
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_F2);
        // The editor is found as the focused widget. Null means none took focus; this is reported,
        // and the caller's ASSERT then stops the test.
        auto *editor = qobject_cast<lv::CellEditor *>(QApplication::focusWidget());
        EXPECT_NE(editor, nullptr) << "no cell editor at " << cell.row() << "," << cell.column();
        return editor;
    }

    // Keys for ASCII; beyond it the text arrives as an input method
    // delivers it, a key event carrying the character.
    static void type(QWidget *widget, const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // Characters below 0x80 go as ordinary key clicks.
            if (c.unicode() < 0x80) {
                QTest::keyClick(widget, char(c.unicode()));
                continue;
            }
            // A surrogate pair is sent as one two-unit text, and i is advanced past its low half.
            // A high surrogate at the very end goes alone.
            const QString chars =
                c.isHighSurrogate() && i + 1 < text.size() ? QString(text.mid(i++, 2)) : QString(c);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, chars);
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, chars);
            QApplication::sendEvent(widget, &release);
        }
    }

    void retype(lv::CellEditor *editor, const QString &text)
    {
        // Ctrl+A selects everything and Backspace clears it, so the typed text replaces the
        // editor's content.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        type(editor, text);
    }

    QString table;
    // The test's own connection: it builds and drops the table, and the frame opens its queries on
    // it.
    lv::UniConnection uc;
    std::unique_ptr<TSqlFrm> frame;
    // Every prompt the program raises is recorded here instead of blocking. Tests expect the list
    // empty unless a refusal is wanted.
    QList<lv::PromptRequest> prompts;
    // Declared after prompts, so it is destroyed first and never appends to a destroyed list.
    // Every prompt is answered Ok.
    lv::ScopedPromptHandler handler{[this](const lv::PromptRequest &r) {
        prompts.append(r);
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};

private:
    QTemporaryDir m_dir;
    QByteArray m_oldTz;
    bool m_hadTz = false;
};

TEST_P(GridEditor, OpeningEveryCellsEditorAndLeavingItChangesNothing)
{
    // The server's own printout before any editing, compared byte for byte at the end.
    const std::string before = dump();
    ASSERT_FALSE(before.empty());
    open();
    ASSERT_EQ(model()->rowCount(), 4);
    for (int r = 0; r < model()->rowCount(); ++r) {
        // Column 0 is the id and is never edited.
        for (int c = 1; c < model()->columnCount(); ++c) {
            lv::CellEditor *editor = openEditor(grid(), model()->index(r, c));
            ASSERT_TRUE(editor);
            // Keys that step a spin box or a date editor move nothing here.
            QTest::keyClick(editor, Qt::Key_PageUp);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        // Each row is posted before the next row's cells are opened.
        frame->tbPost->trigger();
    }
    // value(0) returns a default request when the list is empty, so the failure message can be
    // built either way.
    EXPECT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    EXPECT_EQ(dump(), before);
}

TEST_P(GridEditor, TypingTheShownTextBackChangesNothing)
{
    const std::string before = dump();
    open();
    ASSERT_EQ(model()->rowCount(), 4);
    for (int r = 0; r < model()->rowCount(); ++r) {
        for (int c = 1; c < model()->columnCount(); ++c) {
            const QModelIndex cell = model()->index(r, c);
            // The displayed text is what gets typed back; empty cells, whether nulls or empty
            // texts, are skipped.
            const QString shown = cell.data().toString();
            if (shown.isEmpty())
                continue;
            lv::CellEditor *editor = openEditor(grid(), cell);
            ASSERT_TRUE(editor);
            // The editor must open with exactly the grid's text.
            EXPECT_EQ(editor->text(), shown);
            retype(editor, shown);
            QTest::keyClick(editor, Qt::Key_Return);
            ASSERT_TRUE(prompts.isEmpty())
                << model()->headerData(c, Qt::Horizontal).toString().toStdString() << ": "
                << prompts.value(0).text.toStdString();
        }
        frame->tbPost->trigger();
        ASSERT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    }
    EXPECT_EQ(dump(), before);
}

// Values show as the server holds them: a time without a zone never passes
// through this machine's zone (2024-03-31 02:30 is in its gap), an instant
// shows in the session's zone with its offset, fractions keep every digit,
// bytes show as hexadecimal.
TEST_P(GridEditor, ValuesShowAsTheServerHoldsThem)
{
    struct Shown {
        int row;
        const char *column;
        const char *text;
    };
    std::vector<Shown> want;
    // Names, per stack, the column without a zone into which row 3 (id 4) later gets a typed time.
    const char *zoneless = "";
    const QString provider = GetParam().provider;
    if (provider == u"POSTGRESQL") {
        zoneless = "ts";
        // Instants stored in UTC show in the session zone Asia/Kolkata, so 02:30+00 becomes
        // 08:00+05:30. Likewise, 1999-12-31 23:00:00.000001-05 is 04:00:00.000001 UTC and shows as
        // 2000-01-01 09:30:00.000001+05:30.
        want = {{0, "ts", "2024-03-31 02:30:00"},
                {0, "tstz", "2024-03-31 08:00:00+05:30"},
                {1, "tstz", "2000-01-01 09:30:00.000001+05:30"},
                {2, "ts", "2024-03-31 02:30:00.123456"},
                {2, "tm", "12:00:00.000001"},
                {0, "by", "0xDEADBEEF"},
                {1, "f8", "NaN"},
                {0, "d", "0001-01-01"}};
    } else if (provider == u"MYSQL") {
        zoneless = "dt";
        // The BIT(8) value b'00000101' shows as 5, and the largest unsigned BIGINT keeps all 20
        // digits.
        want = {{0, "dt", "2024-03-31 02:30:00"},
                {0, "dt6", "2024-03-31 02:30:00.123456"},
                {1, "dt6", "1000-01-01 00:00:00.000001"},
                {0, "bl", "0xDEADBEEF"},
                {0, "vb", "0x00FF"},
                {0, "bt", "5"},
                {0, "u8", "18446744073709551615"}};
    } else if (provider == u"INTERBASE") {
        zoneless = "TS";
        // Firebird reports its column names in upper case.
        want = {{0, "TS", "2024-03-31 02:30:00"}, {0, "BL", "0xDEADBEEF"}, {0, "D", "0001-01-01"}};
    } else {
        zoneless = "dt";
        want = {{0, "b", "0xDEADBEEF"}, {0, "dt", "2024-03-31 02:30:00"}};
    }
    open();
    // Finds a column by its header. A missing name is recorded as a failure and column 0 is
    // returned, so the test carries on.
    auto column = [this](const char *name) {
        for (int c = 0; c < model()->columnCount(); ++c)
            if (model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name))
                return c;
        ADD_FAILURE() << "no column " << name;
        return 0;
    };
    for (const Shown &s : want)
        EXPECT_EQ(model()->index(s.row, column(s.column)).data().toString(),
                  QString::fromUtf8(s.text))
            << s.column << " row " << s.row;

    // A time typed without a zone is the one the server keeps.
    lv::CellEditor *editor = openEditor(grid(), model()->index(3, column(zoneless)));
    ASSERT_TRUE(editor);
    // With this machine's zone set to Berlin, any conversion through local time would shift the
    // stored hour.
    type(editor, QStringLiteral("2024-07-01 10:00:00"));
    QTest::keyClick(editor, Qt::Key_Return);
    if (provider == u"POSTGRESQL") {
        // An instant typed as shown, without an offset: in the session's zone.
        editor = openEditor(grid(), model()->index(3, column("tstz")));
        // 10:00 in the session zone, +05:30, is 04:30 UTC.
        type(editor, QStringLiteral("2024-07-01 10:00:00"));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    frame->tbPost->trigger();
    EXPECT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    // dump(4) prints only row 4's values, so the typed time must appear there.
    EXPECT_NE(dump(4).find("2024-07-01 10:00:00"), std::string::npos) << dump(4);
    if (provider == u"POSTGRESQL") {
        // psql's fresh session is expected to show the instant with a +00 offset, so 10:00+05:30
        // appears as 04:30:00+00.
        EXPECT_NE(dump(4).find("2024-07-01 04:30:00+00"), std::string::npos) << dump(4);
    }
}

// The exact text of each value, typed into the row of nulls, writes the
// same value there: what the editor shows is what the server holds.
TEST_P(GridEditor, AShownValueTypedIntoAnotherRowWritesTheSameValue)
{
    open();
    ASSERT_EQ(model()->rowCount(), 4);
    // Rows 0 to 2 (ids 1 to 3) are copied in turn into row 3 (id 4), each copy overwriting the
    // last.
    for (int from = 0; from < 3; ++from) {
        SCOPED_TRACE(from + 1);
        for (int c = 1; c < model()->columnCount(); ++c) {
            const QModelIndex source = model()->index(from, c);
            lv::CellEditor *editor = openEditor(grid(), model()->index(3, c));
            ASSERT_TRUE(editor);
            // A null cannot be typed, so for a null source Ctrl+Shift+Delete sets the target back
            // to null.
            if (source.data(lv::DataSetModel::NullRole).toBool())
                QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
            else
                retype(editor, source.data().toString());
            // Tab writes the cell and goes on to the next one.
            QTest::keyClick(editor, Qt::Key_Tab);
            ASSERT_TRUE(prompts.isEmpty())
                << model()->headerData(c, Qt::Horizontal).toString().toStdString() << ": "
                << prompts.value(0).text.toStdString();
        }
        frame->tbPost->trigger();
        ASSERT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
        // With an id, dump leaves the id out, so the two outputs match only when every value is
        // the same.
        EXPECT_EQ(dump(4), dump(from + 1));
    }
}

// A text that does not read as the column's type is refused by name, the
// editor stays open to mend it; nulls stay null until typed over and can be
// set back; the value being typed is posted with its row.
TEST_P(GridEditor, TypedValuesAreCheckedNullsKeptAndTheOpenEditorPosted)
{
    // Only three columns are opened: 0 is id, 1 is f8, 2 is t, and the constants below name them.
    open(QStringLiteral("id, f8, t"));
    const int number = 1;
    const int text = 2;

    lv::CellEditor *editor = openEditor(grid(), model()->index(0, number));
    ASSERT_TRUE(editor);
    // "12,5x" does not read as a double, whatever the decimal separator.
    retype(editor, QStringLiteral("12,5x"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The refusal is a single prompt naming the column, and the editor keeps focus so the text can
    // be mended.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("f8"), Qt::CaseInsensitive))
        << prompts[0].text.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), editor);
    retype(editor, QStringLiteral("77"));
    // Down moves to the next row (posting this one), it does not step.
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid()->currentIndex().row(), 1);
    // Row 0 now holds 77, written when Down left the row.
    EXPECT_EQ(model()->index(0, number).data().toString(), QStringLiteral("77"));

    // A null opened and left stays null; typed over it takes the value.
    editor = openEditor(grid(), model()->index(3, text));
    ASSERT_TRUE(editor);
    // Opened on a null, the editor reports a null value rather than an empty text.
    EXPECT_TRUE(editor->isNullValue());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(model()->index(3, text).data(lv::DataSetModel::NullRole).toBool());
    editor = openEditor(grid(), model()->index(3, number));
    // Typed into row 3's f8 but not confirmed with Return; Post alone must write it.
    type(editor, QStringLiteral("48.858844"));
    // Post writes what is being typed, and no stale editor is left behind.
    frame->tbPost->trigger();
    // After Post, no cell editor keeps focus.
    EXPECT_FALSE(qobject_cast<lv::CellEditor *>(QApplication::focusWidget()));
    // Ctrl+Shift+Delete sets a value back to null.
    editor = openEditor(grid(), model()->index(1, text));
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(editor->isNullValue());
    QTest::keyClick(editor, Qt::Key_Return);
    frame->tbPost->trigger();

    // Still only the prompt raised by "12,5x".
    EXPECT_EQ(prompts.size(), 1) << prompts.value(1).text.toStdString();
    frame->CloseResultSet();

    auto rows = uc.openQuery(QStringLiteral("SELECT id, f8, t FROM %1 ORDER BY id").arg(table));
    QVector<QVariant> values;
    // The fetch flattens rows: 4 rows of id, f8 and t give 12 values. Index 1 is id 1's f8 and 5
    // is id 2's t; 10 and 11 are id 4's f8 and t.
    rows->fetch(10, values);
    rows.reset();
    ASSERT_EQ(values.size(), 12);
    EXPECT_EQ(values[1].toDouble(), 77.0);
    EXPECT_TRUE(values[5].isNull()) << values[5].toString().toStdString();
    EXPECT_EQ(values[10].toDouble(), 48.858844);
    EXPECT_TRUE(values[11].isNull());
}

// After Insert, the value being typed goes in with the row when posted, and
// no stale editor writes to it afterwards.
TEST_P(GridEditor, AnInsertedRowTakesTheValueBeingTypedWhenPosted)
{
    open(QStringLiteral("id, f8, t"));
    // Add1 starts a new row in insert mode.
    frame->Add1->trigger();
    ASSERT_EQ(frame->mds->state(), lv::DataSet::State::Insert);
    // The model row of the new record is recNo minus one.
    const int row = frame->mds->recNo() - 1;
    lv::CellEditor *editor = openEditor(grid(), model()->index(row, 2));
    ASSERT_TRUE(editor);
    type(editor, QStringLiteral("new"));
    // Back-tab writes the text and opens the number's editor.
    QTest::keyClick(editor, Qt::Key_Backtab);
    editor = qobject_cast<lv::CellEditor *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    type(editor, QStringLiteral("20.5"));
    frame->tbPost->trigger();
    // Post must end insert mode and leave no editor behind.
    EXPECT_FALSE(frame->mds->inEditMode());
    EXPECT_FALSE(qobject_cast<lv::CellEditor *>(QApplication::focusWidget()));
    EXPECT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    frame->CloseResultSet();

    // PostgreSQL and Firebird restart the key at 100, and MariaDB and SQLite number the next row
    // after 4. Either way, the inserted row is the only one above 4.
    auto rows = uc.openQuery(QStringLiteral("SELECT f8, t FROM %1 WHERE id > 4").arg(table));
    QVector<QVariant> values;
    rows->fetch(10, values);
    rows.reset();
    // One row of f8 and t gives two values.
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toDouble(), 20.5);
    EXPECT_EQ(values[1].toString(), QStringLiteral("new"));
}

// The vertical grid edits with the same editors.
TEST_P(GridEditor, TheVerticalGridEditsTheExactText)
{
    const std::string before = dump();
    open(QStringLiteral("id, f8, t"));
    // Selecting id 1 in the main grid makes the vertical grid show that record.
    frame->DBGridEh1->setCurrentIndex(model()->index(0, 0));
    QTableView *vg = frame->VG;
    // Row 0 is skipped as the main grid's id column is; row 1 is f8, as the edit below shows.
    for (int f = 1; f < vg->model()->rowCount(); ++f) {
        lv::CellEditor *editor = openEditor(vg, vg->model()->index(f, 0));
        ASSERT_TRUE(editor);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    frame->tbPost->trigger();
    EXPECT_EQ(dump(), before);
    lv::CellEditor *editor = openEditor(vg, vg->model()->index(1, 0));
    // Seventeen significant digits read back equal only if nothing rounds the value on the way.
    retype(editor, QStringLiteral("3.141592653589793"));
    frame->tbPost->trigger();
    EXPECT_TRUE(prompts.isEmpty()) << prompts.value(0).text.toStdString();
    auto rows = uc.openQuery(QStringLiteral("SELECT f8 FROM %1 WHERE id = 1").arg(table));
    QVector<QVariant> values;
    rows->fetch(1, values);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].toDouble(), 3.141592653589793);
}

// Each stack's label names its instances. Its ids 1 to 3 hold edge values: extreme integers, NaN
// and infinities, tiny doubles, far dates and 02:30 on 2024-03-31. Id 4 holds only nulls.
INSTANTIATE_TEST_SUITE_P(
    Stacks, GridEditor,
    ::testing::Values(
        Stack{"PostgreSQL",
              "PG_PORT",
              QStringLiteral("POSTGRESQL"),
              QStringLiteral("PG"),
              {QStringLiteral(
                   "CREATE TABLE %1 (id serial PRIMARY KEY, f8 double precision, t text, "
                   "i2 smallint, i8 bigint, f4 real, n numeric(30,10), nu numeric, b boolean, "
                   "d date, tm time, ts timestamp, tstz timestamptz, by bytea, j jsonb, "
                   "u uuid, iv interval, arr text[])"),
               QStringLiteral(
                   "INSERT INTO %1 VALUES "
                   "(1, 48.858844, 'Grüße ✓ \"q\" ''s''', -32768, -9223372036854775808, "
                   "3.4028235e38, 12345678901234567890.1234567890, "
                   "3.141592653589793238462643383279, true, '0001-01-01', '23:59:59.999', "
                   "'2024-03-31 02:30:00', '2024-03-31 02:30:00+00', '\\xdeadbeef', "
                   "'{\"a\": 1}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day 02:03:04', "
                   "'{a,b}'), "
                   "(2, 'NaN', '', 32767, 9223372036854775807, 'Infinity', -0.0000000001, "
                   "'NaN', false, '1000-01-01', '00:00:00', '0050-06-01 00:00:00', "
                   "'1999-12-31 23:00:00.000001-05', '\\x', '[]', "
                   "'00000000-0000-0000-0000-000000000000', '-1 mons', '{}'), "
                   "(3, 5e-324, ' lead', 0, 0, '-Infinity', 0, 1e-20, NULL, '2024-02-29', "
                   "'12:00:00.000001', '2024-03-31 02:30:00.123456', '2000-01-01 00:00:00.5+00', "
                   "'\\x00ff', 'null', NULL, '0', NULL), "
                   "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                   "NULL, NULL, NULL, NULL, NULL)"),
               QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), 100)"),
               // The session's zone, in which instants show with their offset.
               QStringLiteral("SET TIME ZONE 'Asia/Kolkata'")}},
        Stack{
            "MariaDB",
            "MARIADB_PORT",
            QStringLiteral("MYSQL"),
            QStringLiteral("MARIADB"),
            {QStringLiteral(
                 "CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, f8 DOUBLE, t TEXT, "
                 "ti TINYINT, i8 BIGINT, u8 BIGINT UNSIGNED, fl FLOAT, "
                 "n DECIMAL(30,10), d DATE, tm TIME, dt DATETIME, "
                 "ts TIMESTAMP NULL, bl BLOB, vb VARBINARY(8), bt BIT(8), "
                 "e ENUM('a','b'), y YEAR, j JSON, dt6 DATETIME(6))"),
             QStringLiteral("INSERT INTO %1 VALUES "
                            "(1, 48.858844, 'Grüße ✓ \"q\" ''s''', -128, -9223372036854775808, "
                            "18446744073709551615, 3.14159, 12345678901234567890.1234567890, "
                            "'1000-01-01', '-838:59:59', '2024-03-31 02:30:00', "
                            "'2024-03-31 02:30:00', x'deadbeef', x'00ff', b'00000101', 'a', 2024, "
                            "'{\"a\": 1}', '2024-03-31 02:30:00.123456'), "
                            "(2, 5e-324, '', 127, 9223372036854775807, 0, -1.5, -0.0000000001, "
                            "'9999-12-31', '838:59:59', '1000-01-01 00:00:00', "
                            "'2038-01-19 03:14:07', x'', x'', b'11111111', 'b', 1901, '[]', "
                            "'1000-01-01 00:00:00.000001'), "
                            "(3, -0.1, ' lead', 0, 0, 1, 0, 0, '2024-02-29', '00:00:00', "
                            "'9999-12-31 23:59:59', NULL, x'00', NULL, b'0', NULL, NULL, 'null', "
                            "'9999-12-31 23:59:59.999999'), "
                            "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                            "NULL, NULL, NULL, NULL, NULL, NULL, NULL)")}},
        Stack{"Firebird",
              "FIREBIRD_DSN",
              QStringLiteral("INTERBASE"),
              QStringLiteral("FIREBIRD"),
              {QStringLiteral("CREATE TABLE %1 (id INTEGER GENERATED BY DEFAULT AS IDENTITY "
                              "PRIMARY KEY, f8 DOUBLE PRECISION, t VARCHAR(100), i2 SMALLINT, "
                              "i8 BIGINT, n NUMERIC(18,4), d DATE, tm TIME, ts TIMESTAMP, "
                              "bl BLOB SUB_TYPE 0, b BOOLEAN)"),
               QStringLiteral("INSERT INTO %1 VALUES (1, 48.858844, 'Grüße \"q\" ''s''', -32768, "
                              "-9223372036854775807, 1234.5678, '0001-01-01', '23:59:59.999', "
                              "'2024-03-31 02:30:00', x'DEADBEEF', true)"),
               QStringLiteral("INSERT INTO %1 VALUES (2, 1e-300, '', 32767, 9223372036854775807, "
                              "-0.0001, '9999-12-31', '00:00:00', '1000-01-01 00:00:00', x'', "
                              "false)"),
               QStringLiteral("INSERT INTO %1 VALUES (3, -0.1, ' lead', 0, 0, 0, '2024-02-29', "
                              "'12:00:00.5', '9999-12-31 23:59:59.999', x'00', NULL)"),
               QStringLiteral("INSERT INTO %1 (id) VALUES (4)"),
               QStringLiteral("ALTER TABLE %1 ALTER COLUMN id RESTART WITH 100")}},
        Stack{"SQLite",
              "",
              QStringLiteral("SQLITE"),
              {},
              {QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, f8 REAL, t TEXT, "
                              "i INTEGER, n NUMERIC, b BLOB, d DATE, dt DATETIME, x)"),
               QStringLiteral("INSERT INTO %1 VALUES "
                              "(1, 48.858844, 'Grüße ✓ \"q\" ''s''', -9223372036854775808, "
                              "12.5, x'deadbeef', '0001-01-01', '2024-03-31 02:30:00', 7), "
                              "(2, 5e-324, '', 9223372036854775807, 1e20, x'', '2024-02-29', "
                              "'2024-03-31 02:30:00.123', -1), "
                              "(3, -0.1, ' lead', 0, 0.1, x'00', '1000-01-01', "
                              "'1999-12-31 23:59:59', 0), "
                              "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")}}),
    [](const auto &test) { return std::string(test.param.label); });

} // namespace
