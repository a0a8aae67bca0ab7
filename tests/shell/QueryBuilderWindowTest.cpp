// The query builder window over the demo database and the test servers: its
// provider and dialect per connection, the syntax list, the editor and the
// designer in step, sleep mode, the data page, offline work, the way back to
// the caller, and the metadata connection through the SSH test server.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "ServiceRecords.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "TextEditorFrameUn.h"
#include "VelTools.h"
#include "dataset/DataSet.h"
#include "fuAQBuilder.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "gui/querybuilder/ColumnsPane.h"
#include "gui/querybuilder/DesignPane.h"
#include "gui/querybuilder/MetadataTreePane.h"
#include "gui/querybuilder/QueryTreePane.h"
#include "querybuilder/MetadataContainer.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SshTunnel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

using namespace lv::qb;

namespace {

// Reads a test-service setting and turns an absent one into a null QString, so callers can pass
// the result straight into connection fields or compare it with text without unwrapping an
// optional.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// Declared here because the fixture's runBuilder calls it before its definition further down.
void activate(QWidget *w);

// The exact text of the box shown the first time the designer goes offline;
// OfflineTwiceAndOnlineWithoutAProvider compares the whole prompt list against it.
const QString OfflineMessage =
    QStringLiteral("Offline Mode On (Now QueryBuilder works without Database connection)");

// Each test gets its own temporary folder prepared as a workspace, with demo.sqlite inside it.
// Every message box raised during the test is recorded and answered with `answer` instead of being
// shown.
class QueryBuilderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test works without
        // its folder.
        ASSERT_TRUE(m_dir.isValid());
        // Must run before any window is built, because the builder and the workspace read the demo
        // database and settings from this folder.
        lv::test::prepareWorkspaceFolder(folder());
    }
    // Removes the configuration-directory variable so it cannot outlive this test's temporary
    // folder and leak into the next test.
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    QString folder() const { return m_dir.path(); }
    // The same file is opened by the builder under test and read directly by lv::test::sqliteRows,
    // so counts taken here can be compared with what the grids show.
    QString demo() const { return QDir(folder()).filePath(QStringLiteral("demo.sqlite")); }

    TReaderConnection demoRecord() const
    {
        // Only the type and the file are set; every other connection field keeps its default, so
        // nothing here asks for a password or a tunnel.
        TReaderConnection r;
        r.ConnectionType = dsSqLite;
        r.DataBase = demo();
        return r;
    }

    // Runs `user` once the builder is up; a window the user left open is
    // cancelled afterwards. Returns what the entry routine returned.
    QString runBuilder(const TReaderConnection &c, const QString &sql,
                       const std::function<void(TfmAQBuilder &)> &user)
    {
        // Owns the retry timers. When runBuilder returns, its destruction drops any singleShot
        // still pending, so a poll never fires after the locals it captures are gone.
        QObject scope;
        bool ran = false;
        // ShowQueryBuilder runs the window modally and returns only when it closes, so the test's
        // actions have to run from a timer inside that modal loop. Until the active modal widget
        // is a TfmAQBuilder, the timer retries every 10 ms.
        std::function<void()> poll = [&] {
            auto *w = qobject_cast<TfmAQBuilder *>(QApplication::activeModalWidget());
            if (!w) {
                QTimer::singleShot(10, &scope, poll);
                return;
            }
            ran = true;
            // Key presses and focus changes sent by `user` only take effect once the window is
            // active.
            activate(w);
            user(*w);
            // An ASSERT inside `user` only returns from that lambda, so this check still runs.
            // Rejecting a window left open ends the modal loop; without it the entry routine would
            // never return and the test would hang.
            if (w->isVisible())
                w->reject();
        };
        // A zero delay makes the first poll run once ShowQueryBuilder has entered its event loop,
        // not before.
        QTimer::singleShot(0, &scope, poll);
        const QString result = ShowQueryBuilder(c, sql);
        // If the window never appeared, the routine has already returned, and the pending poll is
        // cancelled when `scope` is destroyed.
        EXPECT_TRUE(ran) << "the window was never shown";
        return result;
    }

    // Collects the texts of all recorded boxes in the order they were raised, for exact list
    // comparisons and for failure output.
    QStringList messages() const
    {
        QStringList out;
        for (const lv::PromptRequest &r : requests)
            out << r.text;
        return out;
    }

    // Answers message boxes with `answer`; remembers every box.
    QList<lv::PromptRequest> requests;
    // Tests change this before an action to choose Yes, No or Cancel for the next box. The value
    // holds for every box raised after that.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Declared after `requests` and `answer`, so it is built after them and destroyed before them;
    // the handler never sees dead members.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        return lv::PromptAnswer{answer, {}, false};
    }};

private:
    // Removed with everything in it when the fixture is destroyed, which takes the demo database
    // copy and any settings written during the test with it.
    QTemporaryDir m_dir;
};

// Keys and focus changes reach an active window only.
void activate(QWidget *w)
{
    w->activateWindow();
    // EXPECT rather than ASSERT, so a window that is slow to activate is reported but the caller
    // still goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
}

int objectIndex(TfmAQBuilder &w, const QString &name)
{
    // A linear search by exact name over the objects the designer loaded. The first match wins,
    // and -1 means the name is not there.
    const auto &objects = w.QueryBuilder->MetadataContainer().objects();
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i].name == name)
            return i;
    return -1;
}

void typeInto(QWidget *w, const QString &text)
{
    // Setting focus first means a later Tab or focus move produces a real focus-out on this
    // widget, which is where the window reacts to edited text.
    w->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(w, text);
}

} // namespace

TEST(QueryBuilderProvider, DialectAndProviderFollowTheConnection)
{
    // One connection per case: its type, its server text, the dialect number
    // CreateMetadataProvider must report, and the exact provider class it must return.
    struct Case {
        const char *name;
        TDataSourceType type;
        QString server;
        int dialect;
        const QMetaObject *provider;
    };
    // The server text decides the result within one connection type. The same SQLOLEDB provider
    // gives 12 with Data Source=db1 but 75 with a .mdb file. MSDASQL.1 gives 4 for a DSN but 0
    // when Extended Properties names a driver. The same Jet provider gives 75 for a.mdb but 0 with
    // a spreadsheet in Extended Properties.
    const Case cases[] = {
        {"Excel through Jet", dsOleDb,
         QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\book.xls;Extended "
                        "Properties=\"Excel 8.0\""),
         0, &TacADOMetadataProvider::staticMetaObject},
        {"Excel through ODBC", dsODBC,
         QStringLiteral("Driver={Microsoft excel Driver (*.xls)};DBQ=c:\\book.xls"), 0,
         &TacADOMetadataProvider::staticMetaObject},
        {"SQLOLEDB naming an Access file", dsOleDb,
         QStringLiteral("Provider=SQLOLEDB.1;Data Source=C:\\Data\\Access\\sales.mdb"), 75,
         &TacADOMetadataProvider::staticMetaObject},
        {"SQLOLEDB", dsOleDb, QStringLiteral("Provider=SQLOLEDB.1;Data Source=db1"), 12,
         &TacADOMetadataProvider::staticMetaObject},
        {"SQL Native Client", dsOleDb, QStringLiteral("Provider=SQLNCLI10;Data Source=db1"), 12,
         &TacADOMetadataProvider::staticMetaObject},
        {"Jet", dsOleDb, QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb"), 75,
         &TacADOMetadataProvider::staticMetaObject},
        {"Oracle over OLE DB", dsOleDb, QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=x"),
         53, &TacADOMetadataProvider::staticMetaObject},
        {"MySQL over OLE DB", dsOleDb, QStringLiteral("Provider=MySQLProv;Data Source=x"), 23,
         &TacADOMetadataProvider::staticMetaObject},
        {"FoxPro through ODBC", dsOleDb,
         QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"Driver={Visual FoxPro};\""), 0,
         &TacADOMetadataProvider::staticMetaObject},
        {"other OLE DB", dsOleDb, QStringLiteral("Provider=MSDASQL.1;Data Source=dsn"), 4,
         &TacADOMetadataProvider::staticMetaObject},
        {"SQL Server CE", dsSqlServerCE, {}, 40, &TacUniDACMetadataProvider::staticMetaObject},
        {"SQLite", dsSqLite, {}, 40, &TacUniDACMetadataProvider::staticMetaObject},
        {"MySQL", dsMySql, QStringLiteral("h"), 23, &TacUniDACMetadataProvider::staticMetaObject},
        {"PostgreSQL", dsPostgreSQL, QStringLiteral("h"), 30,
         &TacUniDACMetadataProvider::staticMetaObject},
        {"InterBase", dsInterbase, QStringLiteral("h"), 90,
         &TacUniDACMetadataProvider::staticMetaObject},
        {"Oracle", dsOracle, QStringLiteral("orcl"), 53, &TacDOAMetadataProvider::staticMetaObject},
        {"BDE", dsBDE, {}, 4, &TacBDEMetadataProvider::staticMetaObject},
    };
    for (const Case &c : cases) {
        // Tags every failure in this iteration with the case name, since all the cases share the
        // same assertions.
        SCOPED_TRACE(c.name);
        // A fresh record for each case, holding only type and server, so no field carries over
        // from the previous case.
        TReaderConnection r;
        r.ConnectionType = c.type;
        r.Server = c.server;
        // An impossible starting value, so the comparison below proves that CreateMetadataProvider
        // wrote the dialect and did not leave it untouched.
        BuilderDialect dialect = BuilderDialect(-1);
        std::unique_ptr<TacBaseMetadataProvider> p = CreateMetadataProvider(r, dialect);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(int(dialect), c.dialect); // the numbers callers hold
        // Compares the exact class rather than inheritance, and prints the class actually returned
        // if it differs.
        EXPECT_EQ(p->metaObject(), c.provider) << p->metaObject()->className();
        // Creating a provider does not open a connection; none of these servers exists.
        EXPECT_FALSE(p->Connected());
    }
}

TEST_F(QueryBuilderWindow, SyntaxControlsFollowTheDialectAndTheUser)
{
    // From the dialect to the controls: entry, control in front, its item.
    struct Case {
        // Maps each dialect to what the constructor must show: the selected syntax entry, the
        // version control in front (if any), and that control's text. For example, 72 and 74 both
        // select entry 3 but show different Jet versions, and an unknown 999 falls back to entry 0
        // with the panel hidden.
        int dialect;
        int entry;
        const char *control; // null: the panel is hidden
        QString shown;       // item text or edit text
    };
    const Case cases[] = {
        {0, 1, nullptr, {}},
        {4, 0, nullptr, {}},
        {11, 2, "cbMSVersion", QStringLiteral("SQL Server 2000")},
        {20, 5, "edMyVersion", QStringLiteral("3.0.0")},
        {30, 6, nullptr, {}},
        {50, 4, "cbOracleVersion", QStringLiteral("Oracle 7")},
        {61, 9, "cbInformixVersion", QStringLiteral("Informix 9")},
        {72, 3, "cbAccessVersion", QStringLiteral("MS Jet 3")},
        {74, 3, "cbAccessVersion", QStringLiteral("MS Jet 4")},
        {100, 12, "cbSybaseVersion", QStringLiteral("ASA")},
        {3, 13, nullptr, {}},
        {999, 0, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialect);
        // Built without being shown and with an empty connection record, so only the constructor's
        // mapping from dialect to controls is tested here.
        TfmAQBuilder w(nullptr, BuilderDialect(c.dialect), nullptr, {}, TReaderConnection());
        // The entry list is the same for every dialect; only the selection changes.
        EXPECT_EQ(w.cbSyntaxProvider->count(), 15);
        EXPECT_EQ(w.cbSyntaxProvider->currentIndex(), c.entry);
        EXPECT_EQ(w.pnlServerVersion->isHidden(), c.control == nullptr);
        if (!c.control)
            continue;
        QWidget *front = w.swServerVersion->currentWidget();
        EXPECT_EQ(front->objectName(), QLatin1String(c.control));
        // The version control is a combo box for every case in the table except edMyVersion, which
        // is a line edit.
        if (auto *combo = qobject_cast<QComboBox *>(front))
            EXPECT_EQ(combo->currentText(), c.shown);
        else
            EXPECT_EQ(qobject_cast<QLineEdit *>(front)->text(), c.shown);
    }

    // From the controls to the provider.
    TfmAQBuilder w(nullptr, BuilderDialect::Universal, nullptr, {}, TReaderConnection());
    // Shown and activated here because the version edit below is normalised on focus-out, and
    // focus only moves in an active window.
    w.show();
    activate(&w);
    // Entry 5 is the one dialect 20 selected above. Choosing it by index replaces the syntax
    // provider and brings the version edit to the front.
    w.cbSyntaxProvider->setCurrentIndex(5);
    auto *my = qobject_cast<TacMYSQLSyntaxProvider *>(w.SyntaxProvider());
    ASSERT_NE(my, nullptr);
    EXPECT_FALSE(w.pnlServerVersion->isHidden());
    EXPECT_EQ(w.swServerVersion->currentWidget(), w.edMyVersion);
    // A typed version is normalised when the edit is left.
    w.edMyVersion->selectAll();
    typeInto(w.edMyVersion, QStringLiteral("4.1"));
    // Tab leaves the edit. The typed "4.1" is completed to "4.1.0", and the provider and the edit
    // both end up with that value.
    QTest::keyClick(w.edMyVersion, Qt::Key_Tab);
    EXPECT_EQ(my->ServerVersion(), QStringLiteral("4.1.0"));
    EXPECT_EQ(w.edMyVersion->text(), QStringLiteral("4.1.0"));

    // Entry 2 matches dialect 11 in the table above and gives the MSSQL provider with its version
    // combo.
    w.cbSyntaxProvider->setCurrentIndex(2);
    auto *ms = qobject_cast<TacMSSQLSyntaxProvider *>(w.SyntaxProvider());
    ASSERT_NE(ms, nullptr);
    // The first version item maps to SQL7. The pointer comparison that follows shows that only the
    // version changed and the provider object was kept.
    w.cbMSVersion->setCurrentIndex(0);
    EXPECT_EQ(ms->ServerVersion, TMSSQLServerVersion::SQL7);
    EXPECT_EQ(w.SyntaxProvider(), ms) << "a version change keeps the provider";

    // No entry selected: Universal.
    w.cbSyntaxProvider->setCurrentIndex(-1);
    EXPECT_NE(qobject_cast<TacUniversalSyntaxProvider *>(w.SyntaxProvider()), nullptr);
    EXPECT_EQ(w.cbSyntaxProvider->currentIndex(), 0);
    EXPECT_TRUE(w.pnlServerVersion->isHidden());
}

TEST_F(QueryBuilderWindow, CancelEscapeAndOkDecideWhatGoesBack)
{
    // Lowercase on purpose: the window reformats it on load, so a returned text equal to this one
    // proves the caller's text came back unchanged.
    const QString given = QStringLiteral("select name from customers");
    // Cancel and Escape return the given text, even after the designer
    // rewrote it.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        const QString result = runBuilder(demoRecord(), given, [&](TfmAQBuilder &w) {
            // The designer rewrites the text on load into uppercase keywords with one clause per
            // line and two-space indents.
            EXPECT_EQ(w.EditorText(), QStringLiteral("SELECT\n  name\nFROM\n  customers"));
            // Adding a table changes the editor text. The Cancel and Escape results must still
            // equal the caller's original text, not the rewritten one.
            ASSERT_GE(w.QueryBuilder->addObject(objectIndex(w, QStringLiteral("orders"))), 0);
            EXPECT_TRUE(w.EditorText().contains(QStringLiteral("orders")));
            // Escape is sent to the designer widget, while Cancel is a button click; both have to
            // reject the window.
            if (escape)
                QTest::keyClick(w.QueryBuilder, Qt::Key_Escape);
            else
                QTest::mouseClick(w.CancelBtn, Qt::LeftButton);
        });
        EXPECT_EQ(result, given);
    }

    // Enter in the editor ends the window with OK and the editor's text.
    const QString typed = runBuilder(demoRecord(), given, [&](TfmAQBuilder &w) {
        QsciScintilla *se = w.editSQL->smEditor;
        se->setFocus(Qt::OtherFocusReason);
        // Moves the caret to the end of the document so the typed clause is appended after
        // "customers".
        se->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(se, QStringLiteral(" WHERE customer_id > 1"));
        QTest::keyClick(se, Qt::Key_Return);
        // Return accepts the window at once, so it is already hidden when the key press returns.
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(typed, QStringLiteral("SELECT\n  name\nFROM\n  customers WHERE customer_id > 1"))
        << typed.toStdString();
    // Loading, designing, cancelling and accepting in the runs above raise no box at all.
    EXPECT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(QueryBuilderWindow, DesignerChangesReachTheEditorAndTheDataPage)
{
    const QString result =
        runBuilder(demoRecord(), QStringLiteral("select * from customers"), [&](TfmAQBuilder &w) {
            // At least five objects are loaded from the demo database before the test changes
            // anything.
            EXPECT_TRUE(w.QueryBuilder->MetadataContainer().objects().size() >= 5);
            EXPECT_FALSE(w.QueryBuilder->WorkOffline());
            // addObject returns the index of the new box, and addLink joins box 0 (customers) to
            // it on customer_id.
            const int orders = w.QueryBuilder->addObject(objectIndex(w, QStringLiteral("orders")));
            ASSERT_GE(orders, 0);
            w.QueryBuilder->addLink(Link{0, QStringLiteral("customer_id"), orders,
                                         QStringLiteral("customer_id"), JoinKind::Inner});
            // The join reaches the editor at once, with the new table's name in double quotes.
            EXPECT_TRUE(w.EditorText().contains(QStringLiteral(
                "INNER JOIN \"orders\" ON customers.customer_id = \"orders\".customer_id")))
                << w.EditorText().toStdString();
            EXPECT_TRUE(w.EditorChanged());

            // The data page runs the statement.
            w.pcMain->setCurrentWidget(w.tsData);
            // Switching to the data page runs the editor's statement; IsRun and a non-null Dataset
            // show that it was opened.
            ASSERT_TRUE(w.IsRun());
            ASSERT_NE(w.Dataset(), nullptr);
            // The join's row count is taken straight from the file with an independent query, so
            // the grid's row count is checked against the database and not against the window's
            // own result.
            const int joined =
                lv::test::sqliteRows(demo(), QStringLiteral("select count(*) from customers c, "
                                                            "orders o where c.customer_id = "
                                                            "o.customer_id"))
                    .value(0)
                    .value(0)
                    .toInt();
            EXPECT_GT(joined, 0);
            EXPECT_EQ(w.DBGridEh1->model()->rowCount(), joined);
            EXPECT_GT(w.VG->model()->rowCount(), 0) << "the vertical grid shows the fields";
            // OK returns the editor text as it stands, including the join the designer wrote.
            QTest::mouseClick(w.OKBtn, Qt::LeftButton);
        });
    // SQLite names are quoted, as everywhere in the program
    EXPECT_TRUE(result.contains(QStringLiteral("INNER JOIN \"orders\""))) << result.toStdString();
    EXPECT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(QueryBuilderWindow, NonSelectTextSleepsAndAsksBeforeItIsReplaced)
{
    runBuilder(demoRecord(), QStringLiteral("select * from customers"), [&](TfmAQBuilder &w) {
        QsciScintilla *se = w.editSQL->smEditor;
        se->setFocus(Qt::OtherFocusReason);
        // Selecting all first means the typed statement replaces the loaded SELECT completely.
        se->selectAll(true);
        QTest::keyClicks(se, QStringLiteral("delete from orders"));
        // Typing only marks the editor text as changed; the designer is not yet told about it.
        EXPECT_TRUE(w.SQLChanged());
        // Leaving the editor loads its text: the designer sleeps.
        w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(w.SQLChanged());
        EXPECT_TRUE(w.QueryBuilder->Sleeping());
        EXPECT_EQ(w.EditorText(), QStringLiteral("delete from orders"));

        w.pcMain->setCurrentWidget(w.tsData);
        EXPECT_FALSE(w.IsRun());
        // The data page refuses to run the loaded statement and says so in exactly this text,
        // compared character for character.
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Cannot execute  Non-Select statement.")});
        w.pcMain->setCurrentWidget(w.tsQuery);

        // A visual change asks first; No keeps the loaded text.
        requests.clear();
        answer = QMessageBox::No;
        // With No, addObject returns a negative index and the loaded statement stays in the
        // editor.
        EXPECT_LT(w.QueryBuilder->addObject(objectIndex(w, QStringLiteral("orders"))), 0);
        EXPECT_EQ(messages(),
                  QStringList{QStringLiteral("Replace Loaded SQL by the new SELECT query?")});
        EXPECT_EQ(w.EditorText(), QStringLiteral("delete from orders"));
        answer = QMessageBox::Yes;
        // With Yes, the table is added, the designer wakes, and a new SELECT replaces the loaded
        // statement.
        EXPECT_GE(w.QueryBuilder->addObject(objectIndex(w, QStringLiteral("orders"))), 0);
        EXPECT_FALSE(w.QueryBuilder->Sleeping());
        EXPECT_TRUE(w.EditorText().startsWith(QStringLiteral("SELECT")));
    });
}

TEST_F(QueryBuilderWindow, AParseErrorIsShownAndTheCaretGoesToIt)
{
    runBuilder(demoRecord(), QStringLiteral("select * from customers"), [&](TfmAQBuilder &w) {
        QsciScintilla *se = w.editSQL->smEditor;
        se->setFocus(Qt::OtherFocusReason);
        se->selectAll(true);
        // The comma before "from" is what the parser rejects; "from" starts at index 13 of this
        // single line.
        const QString bad = QStringLiteral("select name, from customers");
        QTest::keyClicks(se, bad);
        // Leaving the editor loads the text; the parse failure shows up as a single critical box
        // that names the unexpected token.
        w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(requests[0].text.contains(QStringLiteral("\"from\"")))
            << requests[0].text.toStdString();
        int line = -1, index = -1;
        se->getCursorPosition(&line, &index);
        // The caret is placed on the token the parser rejected, so with the text above the index
        // is 13.
        EXPECT_EQ(index, bad.indexOf(QStringLiteral("from")));
        // Focus returns to the editor so the user can correct the text in place.
        EXPECT_TRUE(se->hasFocus());
        EXPECT_EQ(w.EditorText(), bad) << "the text stays for mending";
    });
}

TEST_F(QueryBuilderWindow, OfflineTwiceAndOnlineWithoutAProvider)
{
    runBuilder(demoRecord(), QStringLiteral("select * from customers"), [&](TfmAQBuilder &w) {
        // Running the data page first means the connection has been used before the offline
        // switch.
        w.pcMain->setCurrentWidget(w.tsData);
        ASSERT_TRUE(w.IsRun());
        w.pcMain->setCurrentWidget(w.tsQuery);
        // The button starts released although the designer is online.
        EXPECT_FALSE(w.sbConnect->isChecked());
        // Two full rounds show that going online and offline again works after the first switch,
        // and that the offline box is not repeated.
        for (int round = 0; round < 2; ++round) {
            w.sbConnect->trigger(); // online
            EXPECT_TRUE(w.sbConnect->isChecked());
            EXPECT_FALSE(w.QueryBuilder->WorkOffline());
            w.sbConnect->trigger(); // offline
            EXPECT_FALSE(w.sbConnect->isChecked());
            EXPECT_TRUE(w.QueryBuilder->WorkOffline());
            // Going offline also closes the metadata provider's connection.
            EXPECT_FALSE(w.MetadataProvider()->Connected());
        }
        EXPECT_EQ(messages(), QStringList{OfflineMessage}) << "shown the first time only";
        // Every object's fields were read before the connection closed.
        const TacMetadataContainer &container = w.QueryBuilder->MetadataContainer();
        const int customers = objectIndex(w, QStringLiteral("customers"));
        ASSERT_GE(customers, 0);
        // The field list of each object has to be in the container before the connection closes,
        // because offline nothing more can be read.
        EXPECT_TRUE(container.objects()[customers].fieldsLoaded);

        // Offline, the data page releases the last result and runs nothing.
        w.pcMain->setCurrentWidget(w.tsData);
        // Offline, the data page drops the last result and runs nothing, so Dataset is null
        // afterwards.
        EXPECT_FALSE(w.IsRun());
        EXPECT_EQ(w.Dataset(), nullptr);
    });

    // Cleared so only the box raised by the window below is compared.
    requests.clear();
    // Built with an empty connection record, so there is no provider; the designer starts offline.
    TfmAQBuilder w(nullptr, BuilderDialect::Universal, nullptr, {}, TReaderConnection());
    EXPECT_TRUE(w.QueryBuilder->WorkOffline());
    // Asking to go online without a provider raises an explanatory box instead. The window stays
    // offline and the button stays released.
    w.sbConnect->trigger();
    EXPECT_EQ(messages(), QStringList{QStringLiteral(
                              "You have no Database Connection (Metadata was loaded from XML "
                              "file)")});
    EXPECT_TRUE(w.QueryBuilder->WorkOffline());
    EXPECT_FALSE(w.sbConnect->isChecked());
}

TEST_F(QueryBuilderWindow, F7InTheWorkspaceBuildsOnTheEditorText)
{
    const QString argument = QStringLiteral("REPOSITORY,") + folder();
    // The data module is built with the same REPOSITORY argument as the main window, so both use
    // this test's folder.
    TMdm mdm(nullptr, QStringList{QStringLiteral("lumivane"), argument},
             QStringLiteral("/nonexistent"));
    TMFrm window(argument, QDir(folder()).filePath(QStringLiteral("Lumivane.ini")));
    window.FormShow();
    // Sized before showing, so the workspace frame has room for its editor when it is exposed.
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TSqlFrm *frame = window.SqlFrm1;
    ASSERT_NE(frame, nullptr);
    // The user types the statement into the workspace editor.
    frame->se->clear();
    frame->se->setFocus();
    QTest::keyClicks(frame->se, QStringLiteral("select * from products"));
    ASSERT_EQ(frame->se->text(), QStringLiteral("select * from products"));

    // Cancel leaves the editor as it was.
    bool shown = false;
    QObject scope;
    // Empty until onBuilder fills it in. The poll runs only after onBuilder has armed it, so it
    // never calls an empty function.
    std::function<void(TfmAQBuilder &)> user;
    // The same polling as runBuilder. It is repeated here because the main window, not the test,
    // calls the entry routine when F7 is pressed.
    std::function<void()> poll = [&] {
        auto *w = qobject_cast<TfmAQBuilder *>(QApplication::activeModalWidget());
        if (!w) {
            QTimer::singleShot(10, &scope, poll);
            return;
        }
        shown = true;
        activate(w);
        user(*w);
        if (w->isVisible())
            w->reject();
    };
    // Clears `shown` and arms the poll before each F7 press, so each `shown` check refers to that
    // press alone.
    auto onBuilder = [&](const std::function<void(TfmAQBuilder &)> &u) {
        shown = false;
        user = u;
        QTimer::singleShot(0, &scope, poll);
    };
    onBuilder([&](TfmAQBuilder &w) {
        EXPECT_EQ(w.EditorText(), QStringLiteral("SELECT\n  *\nFROM\n  products"));
        w.QueryBuilder->addObject(objectIndex(w, QStringLiteral("orders")));
        // Escape sent to the window itself must cancel like Cancel does, even after a table was
        // added.
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    // The main window is activated again before each press; keys go only to the active window.
    activate(&window);
    frame->se->setFocus(Qt::OtherFocusReason);
    // F7 opens the builder modally on the editor's text. The check right after relies on the key
    // press returning only once the builder has closed.
    QTest::keyClick(frame->se, Qt::Key_F7);
    ASSERT_TRUE(shown) << messages().join(u'|').toStdString();
    // The workspace editor keeps the user's unformatted text after a cancelled builder.
    EXPECT_EQ(frame->se->text(), QStringLiteral("select * from products"));

    onBuilder([&](TfmAQBuilder &w) {
        w.pcMain->setCurrentWidget(w.tsData);
        // The data page shows as many rows as the products table has in the file.
        EXPECT_EQ(w.DBGridEh1->model()->rowCount(),
                  lv::test::sqliteRows(demo(), QStringLiteral("select count(*) from products"))
                      .value(0)
                      .value(0)
                      .toInt());
        w.pcMain->setCurrentWidget(w.tsQuery);
        QTest::mouseClick(w.OKBtn, Qt::LeftButton);
    });
    activate(&window);
    frame->se->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(frame->se, Qt::Key_F7);
    ASSERT_TRUE(shown);
    // After OK, the builder's formatted text replaces the workspace editor's text.
    EXPECT_EQ(frame->se->text(), QStringLiteral("SELECT\n  *\nFROM\n  products"));
    EXPECT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
}

// A connection string naming Excel gets ANSI SQL/92 with every name quoted;
// the ADO stand-in reaches the file through its ODBC driver.
TEST_F(QueryBuilderWindow, AnExcelConnectionQuotesEveryName)
{
    // Needs a SQLite driver for ODBC from the test services.
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DRIVER");
    // The driver list of the test services, for this test only.
    struct OdbcIni {
        // Remembers whether the variable was set at all; isNull tells an unset variable from an
        // empty one, so the destructor can restore exactly the earlier state.
        QByteArray saved = qgetenv("ODBCSYSINI");
        OdbcIni() { qputenv("ODBCSYSINI", sv("ODBCSYSINI").toUtf8()); }
        ~OdbcIni()
        {
            if (saved.isNull())
                qunsetenv("ODBCSYSINI");
            else
                qputenv("ODBCSYSINI", saved);
        }
    } odbcIni;
    // A copy of the demo database under a name that puts Excel into the connection string. The
    // demo file itself is left as it was.
    const QString book = QDir(folder()).filePath(QStringLiteral("Excel-book.sqlite"));
    ASSERT_TRUE(QFile::copy(demo(), book));
    TReaderConnection r;
    r.ConnectionType = dsODBC;
    // An ODBC connection string that names the test driver and the copied file.
    r.Server = QStringLiteral("Driver=%1;Database=%2").arg(sv("ODBC_SQLITE_DRIVER"), book);
    const QString result =
        runBuilder(r, QStringLiteral("select name from customers"), [&](TfmAQBuilder &w) {
            // The connection selects the ANSI SQL/92 provider, which is entry 1, the same entry
            // dialect 0 selected in the controls test.
            EXPECT_NE(qobject_cast<TacSQL92SyntaxProvider *>(w.SyntaxProvider()), nullptr);
            EXPECT_EQ(w.cbSyntaxProvider->currentIndex(), 1);
            EXPECT_TRUE(w.EditorText().contains(QStringLiteral("FROM\n  \"customers\"")))
                << w.EditorText().toStdString();
            w.pcMain->setCurrentWidget(w.tsData);
            EXPECT_TRUE(w.IsRun());
            EXPECT_GT(w.DBGridEh1->model()->rowCount(), 0);
            // Return on the grid accepts the window. If it had not, the window would be rejected
            // and the unquoted given text returned, so the check on the result below would fail.
            QTest::keyClick(w.DBGridEh1, Qt::Key_Return);
        });
    EXPECT_TRUE(result.contains(QStringLiteral("FROM\n  \"customers\""))) << result.toStdString();
    EXPECT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
}

// Through the SSH test server: the host key is asked about with its
// fingerprint, the tables are listed and the statement runs.
TEST_F(QueryBuilderWindow, ServersThroughTheSshTunnelListTablesAndRun)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    struct Engine {
        const char *name;
        const char *prefix;
        TReaderConnection record;
        const char *driver;
    };
    // Only engines whose port service is configured are tried; at least one has to be available.
    std::vector<Engine> engines;
    if (lv::test::serviceValue("PG_PORT"))
        engines.push_back({"PostgreSQL", "PG", lv::test::postgresRecord(), "QPSQL"});
    if (lv::test::serviceValue("MARIADB_PORT"))
        engines.push_back({"MariaDB", "MARIADB", lv::test::mariadbRecord(), "QMYSQL"});
    ASSERT_FALSE(engines.empty());
    const QString table = QStringLiteral("qb_window_items");
    int asked = 0;
    for (Engine &e : engines) {
        SCOPED_TRACE(e.name);
        // The table the builder is to find, made by a client of its own.
        const QString conn = QStringLiteral("qb-window-%1").arg(QLatin1String(e.name));
        {
            // The handle is created inside this block, so it is gone before removeDatabase is
            // called; Qt warns when a connection is still in use at removal.
            QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(e.driver), conn);
            db.setHostName(e.record.Server);
            db.setPort(e.record.Port);
            db.setDatabaseName(e.record.DataBase);
            db.setUserName(e.record.UserName);
            db.setPassword(e.record.Password);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            // Not asserted: the table may not exist yet.
            q.exec(QStringLiteral("drop table if exists %1").arg(table));
            ASSERT_TRUE(q.exec(
                QStringLiteral("create table %1 (id integer, label varchar(20))").arg(table)));
            ASSERT_TRUE(
                q.exec(QStringLiteral("insert into %1 values (1, 'one'), (2, 'two')").arg(table)));
        }
        QSqlDatabase::removeDatabase(conn);

        // The engine's own record with the SSH server fields filled in from the test services, so
        // the builder has to reach the database through the tunnel.
        TReaderConnection r = e.record;
        r.TLS = 2;
        r.SSHServer = sv("SSH_HOST");
        r.SSHPort = sv("SSH_PORT").toInt();
        r.SSHUserName = sv("SSH_USER");
        r.SSHPassword = sv("SSH_PASSWORD");
        r.SSHAuthenticationKind = 0;
        r.SSHConnectionKind = 0;
        requests.clear();
        // Yes trusts the host key the first time it is asked about.
        answer = QMessageBox::Yes;
        runBuilder(r, QStringLiteral("select * from ") + table, [&](TfmAQBuilder &w) {
            // The window has a tunnel and it is running while the window is open.
            ASSERT_NE(w.sshTunnel(), nullptr);
            EXPECT_TRUE(w.sshTunnel()->isActive());
            EXPECT_GE(objectIndex(w, table), 0);
            w.pcMain->setCurrentWidget(w.tsData);
            ASSERT_TRUE(w.IsRun());
            // The grid holds exactly the two rows inserted above.
            EXPECT_EQ(w.DBGridEh1->model()->rowCount(), 2);
        });
        // Summed over all engines: only the first engine should be asked about the key, because
        // accepting it stores the key for the later ones.
        asked += int(requests.size());
        // Every question about the key shows the server's SHA256 fingerprint from the test
        // services.
        for (const lv::PromptRequest &p : requests)
            EXPECT_TRUE(p.text.contains(sv("SSH_HOST_KEY_SHA256"))) << p.text.toStdString();
    }
    // Asked when first seen, then known from the user's store.
    EXPECT_EQ(asked, 1);
    // Accepting stored exactly one key for this host and port.
    EXPECT_EQ(lv::ssh::HostKeyStore().keys(sv("SSH_HOST"), sv("SSH_PORT").toInt()).size(), 1);
}

// A failure while the window is built shows no window and leaves no tunnel:
// a refused host key, a changed host key, and a database that refuses the
// login behind a running tunnel.
TEST_F(QueryBuilderWindow, AFailureDuringConstructionReleasesTheTunnel)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    LV_REQUIRE_SERVICE("PG_PORT");
    TReaderConnection r = lv::test::postgresRecord();
    r.TLS = 2;
    r.SSHServer = sv("SSH_HOST");
    r.SSHPort = sv("SSH_PORT").toInt();
    r.SSHUserName = sv("SSH_USER");
    r.SSHPassword = sv("SSH_PASSWORD");
    // Unlike the test above, this connection kind uses a local listening port, which SSHListenPort
    // fixes below.
    r.SSHConnectionKind = 1;
    // A local port that is free now, so the forward's listener can be looked
    // for afterwards.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    r.SSHListenPort = probe.serverPort();
    probe.close();
    const QString host = sv("SSH_HOST");
    const int port = sv("SSH_PORT").toInt();
    // True when something accepts connections on the tunnel's local port within 500 ms.
    auto listening = [&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(r.SSHListenPort));
        return s.waitForConnected(500);
    };

    // Refusing the unknown key makes the entry routine throw after one question, and nothing is
    // stored.
    answer = QMessageBox::No;
    EXPECT_THROW(ShowQueryBuilder(r, QStringLiteral("select 1")), std::exception);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(lv::ssh::HostKeyStore().keys(host, port).isEmpty());

    // A different key stored for this host and port makes the server's real key a changed key.
    lv::ssh::HostKeyStore().add(
        host, port,
        lv::ssh::HostKey{QStringLiteral("ssh-ed25519"),
                         QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIBq3hMqKcMZcMUoXW9dV4DXsNuPUF8qH3"
                                        "a5NMxxJcWaf")});
    answer = QMessageBox::Yes;
    // Even with Yes as the answer, a changed key fails without a new box; `requests` is not
    // cleared, so the count stays at 1.
    EXPECT_THROW(ShowQueryBuilder(r, QStringLiteral("select 1")), std::exception);
    EXPECT_EQ(requests.size(), 1) << "a changed key is refused without asking";
    // Removing the stored key makes the server's key unknown again for the next attempt.
    lv::ssh::HostKeyStore().remove(host, port);

    // With the key unknown again, it is asked about (the second box) and trusted. The tunnel then
    // runs, but the database refuses the login, so construction still throws.
    r.Password = QStringLiteral("not the password");
    EXPECT_THROW(ShowQueryBuilder(r, QStringLiteral("select 1")), std::exception);
    EXPECT_EQ(requests.size(), 2) << "the real key was asked about and trusted";
    // The tunnel's listener must be gone after the failure; a connection on its port must not
    // succeed.
    EXPECT_FALSE(listening()) << "the tunnel's listener is gone";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QueryBuilderWindow, DataPageCommandsWorkOnTheResult)
{
    const QString count = QStringLiteral("select count(*) from products");
    // Counts rows straight from the file, so every change made through the grid is checked where
    // it was stored.
    auto stored = [&] { return lv::test::sqliteRows(demo(), count).value(0).value(0).toInt(); };
    const int before = stored();
    runBuilder(demoRecord(), QStringLiteral("select * from products"), [&](TfmAQBuilder &w) {
        w.pcMain->setCurrentWidget(w.tsData);
        ASSERT_TRUE(w.IsRun());
        lv::DataSet *d = w.Dataset();
        QAbstractItemModel *grid = w.DBGridEh1->model();
        ASSERT_EQ(grid->rowCount(), before);

        // Ins adds a row; Post writes it.
        w.DBGridEh1->setFocus(Qt::OtherFocusReason);
        // Insert on the focused grid starts a new row and puts the dataset into edit mode.
        QTest::keyClick(w.DBGridEh1, Qt::Key_Insert);
        ASSERT_TRUE(d->inEditMode());
        // recNo counts from 1, while the grid rows count from 0.
        const int row = d->recNo() - 1;
        grid->setData(grid->index(row, 0), 99);
        grid->setData(grid->index(row, 1), QStringLiteral("Ruler"));
        grid->setData(grid->index(row, 2), 1.25);
        // Post writes the new row, so the file holds one row more.
        w.acPost->trigger();
        EXPECT_FALSE(d->inEditMode());
        EXPECT_EQ(stored(), before + 1);

        // The vertical grid and the search panel follow their toggles.
        w.acVertical->trigger();
        EXPECT_TRUE(w.VG->isHidden());
        w.acVertical->trigger();
        EXPECT_FALSE(w.VG->isHidden());
        w.acSearch->trigger();
        EXPECT_FALSE(w.SearchPanel->isHidden());
        // Searching for "LAMP" leaves one row; turning the search off restores all rows, including
        // the one just inserted.
        QTest::keyClicks(w.edGridSearch, QStringLiteral("LAMP"));
        EXPECT_EQ(grid->rowCount(), 1);
        w.acSearch->trigger();
        EXPECT_EQ(grid->rowCount(), before + 1);

        // Ctrl+Del asks first; Cancel keeps the row.
        ASSERT_TRUE(d->locate({QStringLiteral("product_id")}, {99}));
        w.DBGridEh1->setFocus(Qt::OtherFocusReason);
        answer = QMessageBox::Cancel;
        // Ctrl+Del asks before deleting; Cancel leaves the file unchanged, and the same keys with
        // Ok remove the row.
        QTest::keyClick(w.DBGridEh1, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Delete record?")});
        EXPECT_EQ(stored(), before + 1);
        answer = QMessageBox::Ok;
        QTest::keyClick(w.DBGridEh1, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(stored(), before);

        // F5 reads the result again.
        QTest::keyClick(w.DBGridEh1, Qt::Key_F5);
        EXPECT_TRUE(d->active());
        EXPECT_EQ(w.DBGridEh1->model()->rowCount(), before);
    });
}

TEST_F(QueryBuilderWindow, LargeIconsShowCaptionsOnTallerBars)
{
    // A global setting; it is restored at the end so later tests see its earlier value.
    const bool saved = LargeToolbarIcons;
    // The tools module holds the pictures.
    std::unique_ptr<TdmTools> tools;
    // The icon module is created only when none exists, and the unique_ptr destroys it again at
    // the end of the test.
    if (!dmTools)
        tools = std::make_unique<TdmTools>();
    for (bool large : {true, false}) {
        SCOPED_TRACE(large);
        // Set before each window is built, because the window takes its toolbar sizes at
        // construction.
        LargeToolbarIcons = large;
        TfmAQBuilder w(nullptr, BuilderDialect::Universal, nullptr, {}, TReaderConnection());
        w.show();
        auto *refresh = qobject_cast<QToolButton *>(w.tbData->widgetForAction(w.acRefresh));
        ASSERT_NE(refresh, nullptr);
        EXPECT_EQ(w.UseLargeIcons(), large);
        // Large: 63×52 buttons with text under the icon, a 58-high bar in a 60-high dock. Small:
        // 24×24 icon-only buttons, a 28-high bar in a 30-high dock.
        EXPECT_EQ(refresh->size(), large ? QSize(63, 52) : QSize(24, 24));
        EXPECT_EQ(refresh->toolButtonStyle(),
                  large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        EXPECT_EQ(w.pnlDataDock->height(), large ? 60 : 30);
        EXPECT_EQ(w.tbData->height(), large ? 58 : 28);
        // The embedded SQL editor follows the same setting.
        EXPECT_EQ(w.editSQL->UseLargeIcons(), large);
    }
    LargeToolbarIcons = saved;
}

TEST_F(QueryBuilderWindow, TopPanelCommandsDriveTheDesigner)
{
    // Built without a connection, with the PostgreSql dialect.
    TfmAQBuilder w(nullptr, BuilderDialect::PostgreSql, nullptr, {}, TReaderConnection());
    w.show();
    w.SetEditorText(QStringLiteral("select a from t"));
    // Loaded explicitly because no focus change happens here to load the text.
    w.LoadEditorIntoDesigner();

    // A derived table shows up in the text as a SubQuery.
    w.sbAddDerivedTable->trigger();
    EXPECT_TRUE(w.EditorText().contains(QStringLiteral("SubQuery"), Qt::CaseInsensitive))
        << w.EditorText().toStdString();
    // Copying the union part duplicates it, so the text has two SubQuery mentions joined by UNION.
    w.sbCopyUnionSubquery->trigger();
    EXPECT_EQ(w.EditorText().count(QStringLiteral("SubQuery"), Qt::CaseInsensitive), 2)
        << w.EditorText().toStdString();
    EXPECT_TRUE(w.EditorText().contains(QStringLiteral("UNION"))) << w.EditorText().toStdString();
    // Adding a union part brings the root to three parts.
    w.sbAddUnionSubquery->trigger();
    EXPECT_EQ(w.QueryBuilder->query().root().parts.size(), 3);

    EXPECT_FALSE(w.sbShowQueryTree->isChecked());
    // The button starts unchecked; triggering it shows the query tree both in the options and on
    // screen.
    w.sbShowQueryTree->trigger();
    EXPECT_TRUE(w.QueryBuilder->queryTreeOptions().TreeVisible);
    EXPECT_FALSE(w.QueryBuilder->queryTreePane()->isHidden());
}

TEST_F(QueryBuilderWindow, AResultThatCannotOpenIsShownAndTheWindowStays)
{
    // The table does not exist, so the statement fails when the data page opens it.
    runBuilder(demoRecord(), QStringLiteral("select * from no_such_table"), [&](TfmAQBuilder &w) {
        w.pcMain->setCurrentWidget(w.tsData);
        EXPECT_FALSE(w.IsRun());
        EXPECT_EQ(w.Dataset(), nullptr);
        // Exactly one critical box, naming the missing table. There is no dataset, and the window
        // stays open so the text can be fixed.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(requests[0].text.contains(QStringLiteral("no_such_table")))
            << requests[0].text.toStdString();
        EXPECT_TRUE(w.isVisible());
    });
}

namespace {

// The row of the metadata tree that shows `name`.
QModelIndex treeRow(MetadataTreePane *tree, const QString &name)
{
    // Recursive exact match from the first top-level row, stopping at the first hit. An empty list
    // gives an invalid index, which callers check with isValid.
    const QModelIndexList found =
        tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                             Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

} // namespace

TEST_F(QueryBuilderWindow, EnterCommitsCellsAndAddsTablesEscapeInTheEditorCancels)
{
    const QString given = QStringLiteral("select name from customers");
    const QString result = runBuilder(demoRecord(), given, [&](TfmAQBuilder &w) {
        // A cell editor of the columns pane: Enter commits the alias.
        ColumnsPane *pane = w.QueryBuilder->columnsPane();
        pane->setFocus(Qt::TabFocusReason);
        pane->setCurrentIndex(pane->model()->index(0, ColumnsModel::Alias));
        // F2 opens the cell's editor, which then has focus.
        QTest::keyClick(pane, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor, pane) << "F2 opens the cell's editor";
        QTest::keyClicks(editor, QStringLiteral("who"));
        // Return commits the alias to the cell. It must not also accept the window.
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the queued commit and the editor's closing run before the window and the text are
        // checked.
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isVisible()) << "Enter in a cell ended the window";
        EXPECT_TRUE(w.EditorText().contains(QStringLiteral("AS \"who\"")))
            << w.EditorText().toStdString();

        // Enter in the metadata tree adds the table; the tree stays open
        // where it was.
        MetadataTreePane *tree = w.QueryBuilder->metadataTreePane();
        const QModelIndex orders = treeRow(tree, QStringLiteral("orders"));
        ASSERT_TRUE(orders.isValid());
        tree->setFocus(Qt::TabFocusReason);
        tree->setCurrentIndex(orders);
        // The table's group row, which has to be expanded before the key press so the check
        // afterwards means something.
        const QModelIndex group = orders.parent();
        ASSERT_TRUE(group.isValid());
        ASSERT_TRUE(tree->isExpanded(group));
        const QString groupCaption = group.data().toString();
        // Return on a table row adds that table to the design; the window stays open.
        QTest::keyClick(tree, Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isVisible()) << "Enter in the tree ended the window";
        EXPECT_TRUE(w.EditorText().contains(QStringLiteral("orders")))
            << w.EditorText().toStdString();
        // Looked up again because the tree may be rebuilt after the addition. Its group caption,
        // expanded state and current row have to come back as they were.
        const QModelIndex after = treeRow(tree, QStringLiteral("orders"));
        ASSERT_TRUE(after.isValid());
        EXPECT_EQ(after.parent().data().toString(), groupCaption);
        EXPECT_TRUE(tree->isExpanded(after.parent())) << "the tree folded back";
        EXPECT_EQ(tree->currentIndex(), after);
        // a second table keeps it so as well
        const QModelIndex customers = treeRow(tree, QStringLiteral("customers"));
        tree->setCurrentIndex(customers);
        QTest::keyClick(tree, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(tree->isExpanded(treeRow(tree, QStringLiteral("customers")).parent()));

        // Escape in the SQL text editor cancels the window.
        QsciScintilla *se = w.editSQL->smEditor;
        se->setFocus(Qt::OtherFocusReason);
        // Escape in the SQL editor rejects the window; the result below equals the given text
        // despite the alias and the added tables.
        QTest::keyClick(se, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible()) << "Escape in the editor did not cancel";
    });
    EXPECT_EQ(result, given);
    EXPECT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(QueryBuilderWindow, ChecksFollowTheColumnsAfterADialectSwitch)
{
    runBuilder(demoRecord(), QStringLiteral("select customers.name from customers"),
               [&](TfmAQBuilder &w) {
                   // DB2, the last entry, chosen with the keyboard
                   w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
                   // End selects the last entry of the syntax list.
                   QTest::keyClick(w.cbSyntaxProvider, Qt::Key_End);
                   ASSERT_NE(qobject_cast<TacDB2SyntaxProvider *>(w.SyntaxProvider()), nullptr);

                   DesignPane *pane = w.QueryBuilder->designPane();
                   ASSERT_EQ(pane->boxes().size(), 1u);
                   BoxItem *box = pane->boxes()[0];
                   // The row of the name field in the customers box; it is not row 0.
                   const int nameRow = int(box->rows().indexOf(QStringLiteral("name")));
                   ASSERT_GT(nameRow, 0);
                   EXPECT_TRUE(box->isChecked(nameRow)) << "the column shows unchecked";

                   // Space on the checked field unticks it: one column less, none added
                   pane->setFocus(Qt::TabFocusReason);
                   // Tab from the pane selects the one box.
                   QTest::keyClick(pane, Qt::Key_Tab); // the box
                   // Fetched again after each change, because the pane's boxes can be rebuilt.
                   box = pane->boxes()[0];
                   ASSERT_TRUE(box->isSelected());
                   // Down moves the box's current row until it reaches the name field.
                   while (box->currentRow() < nameRow)
                       QTest::keyClick(pane, Qt::Key_Down);
                   // Space on a checked field unticks it, which removes the only column and adds
                   // none.
                   QTest::keyClick(pane, Qt::Key_Space);
                   const SubQuery &q = w.QueryBuilder->query().root().parts[0].query;
                   EXPECT_EQ(q.columns.size(), 0) << w.EditorText().toStdString();
                   // and ticked again: one column
                   box = pane->boxes()[0];
                   while (box->currentRow() < nameRow)
                       QTest::keyClick(pane, Qt::Key_Down);
                   // Space again ticks the field and restores exactly one column.
                   QTest::keyClick(pane, Qt::Key_Space);
                   EXPECT_EQ(w.QueryBuilder->query().root().parts[0].query.columns.size(), 1);
                   EXPECT_TRUE(pane->boxes()[0]->isChecked(nameRow));
               });
}

TEST_F(QueryBuilderWindow, ASyntaxThatCannotWriteTheLimitSaysSo)
{
    runBuilder(
        demoRecord(), QStringLiteral("select customers.name from customers limit 3"),
        [&](TfmAQBuilder &w) {
            // The initial SQLite syntax keeps the limit, and loading raises no box.
            ASSERT_TRUE(w.EditorText().contains(QStringLiteral("LIMIT 3"), Qt::CaseInsensitive))
                << w.EditorText().toStdString();
            ASSERT_TRUE(requests.isEmpty()) << messages().join(u'|').toStdString();
            // ANSI SQL/92, the second entry, chosen with the keyboard
            w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
            // Home then Down selects entry 1, ANSI SQL/92.
            QTest::keyClick(w.cbSyntaxProvider, Qt::Key_Home);
            QTest::keyClick(w.cbSyntaxProvider, Qt::Key_Down);
            // That syntax cannot write the limit, so it is dropped from the text and one box
            // reports the lost "3 rows".
            EXPECT_FALSE(w.EditorText().contains(QStringLiteral("LIMIT"), Qt::CaseInsensitive));
            ASSERT_EQ(requests.size(), 1) << messages().join(u'|').toStdString();
            EXPECT_TRUE(requests[0].text.contains(QStringLiteral("3 rows")))
                << requests[0].text.toStdString();
        });
}

TEST_F(QueryBuilderWindow, AsleepTheDiagramSaysItNoLongerMatchesTheText)
{
    runBuilder(demoRecord(), QStringLiteral("select * from customers"), [&](TfmAQBuilder &w) {
        // The note exists from the start but stays hidden while the designer is awake.
        QLabel *note = w.QueryBuilder->sleepNote();
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isVisible());
        QsciScintilla *se = w.editSQL->smEditor;
        se->setFocus(Qt::OtherFocusReason);
        se->selectAll(true);
        QTest::keyClicks(se, QStringLiteral("delete from orders"));
        // Leaving the editor loads the typed statement; since it is not a SELECT, the designer
        // sleeps and the note shows.
        w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w.QueryBuilder->Sleeping());
        EXPECT_TRUE(note->isVisible()) << "the old diagram stands without a word";
        // The old diagram, with its one box, stays in place while the designer sleeps.
        EXPECT_EQ(w.QueryBuilder->designPane()->boxes().size(), 1u);

        // a SELECT typed again wakes it and the note goes
        se->setFocus(Qt::OtherFocusReason);
        se->selectAll(true);
        QTest::keyClicks(se, QStringLiteral("select * from orders"));
        // Leaving the editor again loads the new SELECT, which wakes the designer and hides the
        // note.
        w.cbSyntaxProvider->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(w.QueryBuilder->Sleeping());
        EXPECT_FALSE(note->isVisible());
    });
}
