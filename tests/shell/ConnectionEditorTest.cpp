// The connection editor and the ODBC connection builder with real widgets:
// the fields of each kind, the record written in and read back, the
// connection test, the database list and the table preview against the test
// servers and files, and connection strings built with the test run's ODBC
// drivers.
#include <gtest/gtest.h>

#include "DBConnectionDialogUn.h"
#include "ODBCDlgUn.h"
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "TextEditorFrameUn.h"
#include "VelTools.h"
#include "gui/Prompt.h"
#include "impDMun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Returns the named test-service setting, or an empty string when it is absent, so records can be
// filled without checks.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// Answers every prompt and keeps what was asked.
struct Answers {
    // Every request in the order it arrived, messages and questions alike.
    QList<lv::PromptRequest> asked;
    // Typed answers by the prompt's label; others are accepted as offered.
    QMap<QString, QString> typed;
    QString file; // answer to file choosers
    // When set, text prompts report not accepted, as a user's Cancel would.
    bool cancelText = false;

    // Each call records the request and answers with OK. A file chooser is accepted only when file
    // is set, and gets file as its value. A text prompt gets the answer typed under its prompt
    // text, or else its initialPath as offered. For example, typed {"Server:" -> "h"} answers the
    // Server: prompt with h.
    lv::PromptHandler handler()
    {
        return [this](const lv::PromptRequest &r) {
            asked.append(r);
            lv::PromptAnswer a;
            a.button = QMessageBox::Ok;
            if (r.kind == lv::PromptRequest::Kind::OpenFile) {
                a.accepted = !file.isEmpty();
                a.value = file;
            } else if (r.kind == lv::PromptRequest::Kind::Text) {
                a.accepted = !cancelText;
                a.value = typed.value(r.text, r.initialPath);
            }
            return a;
        };
    }
    // Only Message requests, that is the dialog's notices and errors, in order; questions and file
    // choosers are left out.
    QStringList messages() const
    {
        QStringList m;
        for (const lv::PromptRequest &r : asked)
            if (r.kind == lv::PromptRequest::Kind::Message)
                m.append(r.text);
        return m;
    }
};

// Each test runs with its own configuration folder under a temporary directory, with the tools set
// up after that folder exists.
class ConnectionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path(QStringLiteral("cfg"))));
        QDir().mkpath(path(QStringLiteral("cfg")));
        lv::initializeTools();
    }
    void TearDown() override
    {
        // Some tests point the global impDM at a TimpDM on their stack; clearing it here keeps the
        // next test from reaching an object that is gone.
        impDM = nullptr;
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A dialog showing a record, as the workspace shows it.
    std::unique_ptr<TDBConnectionDlgFrm> shownWith(const TReaderConnection &r)
    {
        // setConnection comes before show, so the widgets already match the record's kind.
        // processEvents lets layout and queued updates settle before a test reads what is visible.
        auto d = std::make_unique<TDBConnectionDlgFrm>();
        d->setConnection(r);
        d->show();
        QApplication::processEvents();
        return d;
    }

    QTemporaryDir m_dir;
};

// A blank record of one kind, so each test states only the settings it needs.
TReaderConnection ofType(TDataSourceType type)
{
    TReaderConnection r;
    r.ConnectionType = type;
    return r;
}

// The test server's PostgreSQL record with a description filled in, since OK refuses a record
// without a name.
TReaderConnection pgRecord()
{
    TReaderConnection r = lv::test::postgresRecord();
    r.Description = QStringLiteral("pg");
    return r;
}

// The same for the MariaDB test server.
TReaderConnection mariaRecord()
{
    TReaderConnection r = lv::test::mariadbRecord();
    r.Description = QStringLiteral("maria");
    return r;
}

// True when the named child exists and would be visible once the dialog is shown. isVisibleTo
// answers for the dialog rather than the screen. A missing name fails the test and counts as
// hidden.
bool shown(const TDBConnectionDlgFrm &d, const char *name)
{
    auto *w = d.findChild<QWidget *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w && w->isVisibleTo(&d);
}

} // namespace

TEST_F(ConnectionEditor, EachKindShowsItsFields)
{
    // Controls whose visibility depends on the kind, in this order.
    const char *controls[] = {"cbServer",
                              "ServerLbl",
                              "mOleDbConnection",
                              "fe",
                              "DatabaseEd",
                              "sePort",
                              "UserEdt",
                              "PasswordEdt",
                              "chkAskForPassword",
                              "cbConnectAs",
                              "cbAnsiDriver",
                              "BDEVLE",
                              "AdditionalParametersEdt",
                              "cbDBSecurity",
                              "cbUseUnicode",
                              "cbUseTextMode",
                              "cbUseCompression",
                              "LowerPanel"};
    struct Case {
        TDataSourceType type;
        const char *visible; // one letter per control above: 1 shown, 0 hidden
        const char *serverLabel;
        bool build;
        bool browse;
        const char *caption;
    };
    const Case cases[] = {
        {dsOracle, "110000111100000001", "Tns Name:", false, true,
         "Edit Oracle Database connection properties"},
        {dsSqlServer, "110010111000000001", "Server Name:", false, true, nullptr},
        {dsODBC, "110000111010000001", "ODBC DSN:", true, true, nullptr},
        {dsMySql, "110011111000011011", "Host Name:", false, true, nullptr},
        {dsPostgreSQL, "110011111000011101", "Host Name:", false, true,
         "Edit PostgreSQL connection properties"},
        {dsInterbase, "000100111000001001", nullptr, false, true, nullptr},
        {dsOleDb, "001000000000000001", nullptr, true, true, nullptr},
        {dsSqLite, "000100000000001001", nullptr, false, true, nullptr},
        {dsSqlServerCE, "000100011000000001", nullptr, false, true, nullptr},
        {dsJDBC, "001000111000000001", nullptr, false, false, nullptr},
        {dsBDE, "100000000001000000", nullptr, false, true, nullptr},
        {dsMongoDB, "110011111000111001", "Host Name:", false, true, nullptr},
    };
    // Each case lists, one letter per entry in controls, which of the eighteen controls show. For
    // dsSqLite, 000100000000001001 has 1 at positions 3, 14 and 17, so only fe, cbUseUnicode and
    // LowerPanel are shown.
    for (const Case &c : cases) {
        // The trace names the kind by its image, so a failure tells which case broke.
        SCOPED_TRACE(TDBConnectionDlgFrm::imageOfType(c.type));
        auto d = shownWith(ofType(c.type));
        EXPECT_EQ(d->Connection().ConnectionType, c.type);
        QString got;
        // The actual pattern is built in the same order as controls, so one comparison shows every
        // mismatch at once.
        for (const char *name : controls)
            got += shown(*d, name) ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(got, QLatin1String(c.visible));
        if (c.serverLabel) {
            EXPECT_EQ(d->ServerLbl->text(), QLatin1String(c.serverLabel));
        }
        EXPECT_EQ(d->tbBuildConnectionString->isEnabled(), c.build);
        EXPECT_EQ(d->btnBrowseData->isEnabled(), c.browse);
        EXPECT_FALSE(shown(*d, "seTimeOut"));
        // Host names are typed; the other server boxes offer a list.
        EXPECT_EQ(d->cbServer->listShown(), !QByteArray(c.serverLabel).startsWith("Host"));
        if (c.caption) {
            EXPECT_EQ(d->windowTitle(), QLatin1String(c.caption));
        }
    }

    // A dialog never given a record is titled Properties. With NewConnection set before
    // setConnection, the title says New instead of Edit, and the file box filters Interbase and
    // Firebird extensions.
    auto d = std::make_unique<TDBConnectionDlgFrm>();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Properties"));
    d->NewConnection = true;
    d->setConnection(ofType(dsInterbase));
    d->show();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("New Interbase/Firebird connection properties"));
    EXPECT_EQ(d->fe->filter(), QStringLiteral("Interbase and Firebird Databases|*.gdb;*.ib;"
                                              "*.fdb|All files (*.*)|*.*"));
    // Both passwords, for the database and for SSH, are typed hidden.
    EXPECT_EQ(d->PasswordEdt->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->SSHPasswordEdit->echoMode(), QLineEdit::Password);
}

// The Connect combo picks the security page: index 2 shows the SSH page, 1 the SSL page, and 0
// hides the pages. Switching to a kind without the combo hides both, yet TLS keeps its value of 2.
TEST_F(ConnectionEditor, SecurityPagesFollowTheConnectChoiceAndTheKind)
{
    TReaderConnection r = ofType(dsMySql);
    // TLS 2 starts on the SSH page; SSHConnectionKind 0 leaves the listen port off until local
    // port forwarding is picked.
    r.TLS = 2;
    r.SSHConnectionKind = 0;
    auto d = shownWith(r);
    EXPECT_TRUE(shown(*d, "pcAdv"));
    EXPECT_EQ(d->pcAdv->currentWidget(), d->tsSSH);
    EXPECT_FALSE(d->seListenPort->isEnabled());
    d->rbLocalPF->setChecked(true);
    EXPECT_TRUE(d->seListenPort->isEnabled());
    d->cbDBSecurity->setCurrentIndex(1);
    EXPECT_EQ(d->pcAdv->currentWidget(), d->tsSSL);
    d->cbDBSecurity->setCurrentIndex(0);
    EXPECT_FALSE(shown(*d, "pcAdv"));
    d->cbDBSecurity->setCurrentIndex(2);

    // SQL Server has no "Connect:", so no page either; the choice is kept.
    d->ConnectionTypeCombo->setCurrentIndex(1);
    // Setting the index alone does not change the kind; the close-up handler applies index 1, SQL
    // Server, as picking from the list would.
    d->ConnectionTypeComboCloseUp();
    EXPECT_FALSE(shown(*d, "cbDBSecurity"));
    EXPECT_FALSE(shown(*d, "pcAdv"));
    EXPECT_EQ(d->Connection().TLS, 2);
    EXPECT_EQ(d->Connection().ConnectionType, dsSqlServer);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Microsoft SQL Server connection properties"));
}

TEST_F(ConnectionEditor, TheCertificateAuthorityShowsWithEitherSecureWay)
{
    // A server that requires TLS is verified against the authority in both
    // ways of connecting (and gets the client's certificate), so "Via SSH"
    // shows the TLS files too.
    TReaderConnection r = pgRecord();
    r.TLS = 0;
    r.SSLCACert.clear();
    auto d = shownWith(r);
    EXPECT_FALSE(shown(*d, "SSLCASert"));
    // Index 2 is the SSH way and 1 is TLS. The CA, key and certificate boxes show with both, while
    // the SSH port shows only with 2.
    for (int way : {2, 1}) {
        SCOPED_TRACE(way);
        d->cbDBSecurity->setCurrentIndex(way);
        for (const char *name : {"SSLCASert", "SSLCALbl", "feSSLKey", "feSSLCert"})
            EXPECT_TRUE(shown(*d, name)) << name;
        EXPECT_EQ(shown(*d, "seSSHPort"), way == 2);
    }
    // Typed in the SSH way, kept in the record.
    d->cbDBSecurity->setCurrentIndex(2);
    // The CA box is a file chooser; the keys go to its inner line edit, and Connection() reads the
    // text straight back into SSLCACert.
    QLineEdit *ca = d->SSLCASert->edit();
    ca->setFocus();
    QTest::keyClicks(ca, QStringLiteral("/etc/run/ca.pem"));
    EXPECT_EQ(d->Connection().SSLCACert, QStringLiteral("/etc/run/ca.pem"));
    EXPECT_EQ(d->Connection().TLS, 2);
    d->cbDBSecurity->setCurrentIndex(0);
    EXPECT_FALSE(shown(*d, "SSLCASert"));
}

namespace {

// A record with every setting set, those the dialog shows and those it does
// not.
TReaderConnection fullRecord()
{
    TReaderConnection full;
    full.Description = QStringLiteral("Sales");
    full.ConnectionID = 42;
    full.ReaderID = 7;
    full.TablesMask = QStringLiteral("ORD%");
    full.UseTablesMask = true;
    full.Directory = QStringLiteral("/data");
    full.TimeOut = 33;
    full.SelectStatement = QStringLiteral("select 1");
    full.SourceFile = QStringLiteral("/srv/source.csv");
    full.Server = QStringLiteral("db.example.test");
    full.DataBase = QStringLiteral("sales");
    full.UserName = QStringLiteral("clerk");
    // The password holds ; { and }, characters with meaning in connection strings, so the round
    // trip shows it comes back unchanged.
    full.Password = QStringLiteral("s3cret;{x}");
    full.Port = 5433;
    full.TLS = 2;
    full.Compress = true;
    full.TextMode = true;
    full.AnsiDriver = true;
    full.SSLKey = QStringLiteral("/k.pem");
    full.SSLCert = QStringLiteral("/c.pem");
    full.SSLCACert = QStringLiteral("/ca.pem");
    full.OraConnectAs = ocaSYSOPER;
    // The BDE parameters include a bare key and an empty value, which must come back exactly as
    // stored.
    full.BDEParameters = QStringLiteral("SERVER NAME=x,USER NAME=y,BARE,EMPTY=");
    full.SSHServer = QStringLiteral("jump");
    full.SSHPort = 2222;
    full.SSHUserName = QStringLiteral("tunnel");
    full.SSHPassword = QStringLiteral("pw2");
    full.SSHAuthenticationKind = 1;
    full.SSHConnectionKind = 1;
    full.SSHListenPort = 15432;
    full.AdditionalParameters = QStringLiteral("authSource=admin");
    full.ProxyPassword = QStringLiteral("proxy");
    full.Client_Secret = QStringLiteral("secret");
    // The dialog never shows tmp, yet it must survive the round trip.
    full.tmp = QStringLiteral("kept");

    return full;
}

} // namespace

// For each kind the record goes in and comes back through Connection(). Fields the dialog does not
// show stay as they were, and only the listed changes differ. For example, SQLite copies DataBase
// into SourceFile, and Interbase also clears Server.
TEST_F(ConnectionEditor, RecordRoundTripKeepsWhatTheDialogDoesNotShow)
{
    const TReaderConnection full = fullRecord();
    struct Case {
        TDataSourceType type;
        std::function<void(TReaderConnection &)> expected;
    };
    const Case cases[] = {
        {dsPostgreSQL, {}},
        {dsMySql, {}},
        {dsOracle, [](TReaderConnection &) {}},
        // Files: the file box carries the database, in both fields.
        {dsSqLite, [](TReaderConnection &r) { r.SourceFile = r.DataBase; }},
        {dsInterbase,
         [](TReaderConnection &r) {
             r.SourceFile = r.DataBase;
             r.Server.clear();
         }},
        // The BDE's driver is in the server box; the server stays as it was.
        {dsBDE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TDBConnectionDlgFrm::imageOfType(c.type));
        TReaderConnection in = full;
        in.ConnectionType = c.type;
        in.UseUnicode = true;
        if (c.type == dsBDE)
            in.BDEDriver = QStringLiteral("PARADOX");
        auto d = shownWith(in);
        TReaderConnection expected = in;
        if (c.expected)
            c.expected(expected);
        // "Use Unicode" is only kept where it is offered.
        expected.UseUnicode = c.type != dsOracle && c.type != dsBDE;
        const TReaderConnection out = d->Connection();
        EXPECT_EQ(out.Server, expected.Server);
        EXPECT_EQ(out.BDEDriver, expected.BDEDriver);
        EXPECT_EQ(out.DataBase, expected.DataBase);
        EXPECT_EQ(out.SourceFile, expected.SourceFile);
        EXPECT_EQ(out.BDEParameters, expected.BDEParameters);
        EXPECT_EQ(out.UseUnicode, expected.UseUnicode);
        // TimeOut has no visible box for any kind (seTimeOut is hidden in every case above), yet
        // 33 must come back.
        EXPECT_EQ(out.TimeOut, 33);
        // The field checks above name the first mismatch; this comparison also covers every other
        // field.
        EXPECT_TRUE(out == expected);
    }

    // Edits come back; asking for the password at connect time drops it.
    TReaderConnection pgFull = full;
    pgFull.ConnectionType = dsPostgreSQL;
    auto d = shownWith(pgFull);
    d->NameEdt->setText(QStringLiteral("Renamed"));
    d->sePort->setValue(6543);
    // Checking the box leaves the text in the password box, but Connection() then returns an empty
    // password; the SSH and proxy passwords are untouched.
    d->chkAskForPassword->setChecked(true);
    EXPECT_FALSE(d->PasswordEdt->text().isEmpty());
    TReaderConnection out = d->Connection();
    EXPECT_EQ(out.Description, QStringLiteral("Renamed"));
    EXPECT_EQ(out.Port, 6543);
    EXPECT_TRUE(out.AskForPassword);
    EXPECT_TRUE(out.Password.isEmpty());
    EXPECT_EQ(out.SSHPassword, QStringLiteral("pw2"));
    EXPECT_EQ(out.ProxyPassword, QStringLiteral("proxy"));

    // OLE DB: the memo is the server; a kind the combo lacks keeps the
    // selection.
    TReaderConnection ole = ofType(dsOleDb);
    ole.Server = QStringLiteral("Provider=MSDASQL.1;DSN=x");
    d = shownWith(ole);
    // For OLE DB the memo shows and edits Server directly.
    EXPECT_EQ(d->mOleDbConnection->toPlainText(), ole.Server);
    d->mOleDbConnection->setPlainText(QStringLiteral("Provider=MSDASQL.1;DSN=y"));
    EXPECT_EQ(d->Connection().Server, QStringLiteral("Provider=MSDASQL.1;DSN=y"));
}

// Choices the dialog offers no item for: a kind the list lacks, and stored
// values the boxes lack.
TEST_F(ConnectionEditor, ChoicesTheBoxesLackAreKept)
{
    // With JDBC removed from the combo, the kind has no item. A PostgreSQL record goes in first,
    // so the JDBC record must replace a real selection.
    auto d = std::make_unique<TDBConnectionDlgFrm>();
    // A kind the list lacks is kept and named; only picking another kind
    // changes it.
    d->ConnectionTypeCombo->removeItem(d->ConnectionTypeCombo->findText(QStringLiteral("JDBC")));
    d->setConnection(pgRecord());
    TReaderConnection jdbc = ofType(dsJDBC);
    jdbc.Server = QStringLiteral("jdbc:postgresql://db/x");
    jdbc.UserName = QStringLiteral("clerk");
    d->setConnection(jdbc);
    d->NewConnection = false;
    d->show();
    QApplication::processEvents();
    EXPECT_EQ(d->Connection().ConnectionType, dsJDBC);
    EXPECT_EQ(d->Connection().Server, jdbc.Server);
    EXPECT_EQ(d->Connection().UserName, QStringLiteral("clerk"));
    // With no item to select, the combo shows the kind's name as its placeholder.
    EXPECT_EQ(d->ConnectionTypeCombo->placeholderText(), QStringLiteral("JDBC"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit JDBC connection properties"));
    d->NameEdt->setText(QStringLiteral("j"));
    // OK must not replace the kind with whatever the combo holds.
    d->OKBtn->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Connection().ConnectionType, dsJDBC);
    const int pg = d->ConnectionTypeCombo->findText(QStringLiteral("PostgreSQL"));
    d->ConnectionTypeCombo->setCurrentIndex(pg);
    // activated is emitted by hand, as a user's pick would emit it, because setCurrentIndex does
    // not emit activated.
    emit d->ConnectionTypeCombo->activated(pg);
    EXPECT_EQ(d->Connection().ConnectionType, dsPostgreSQL);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit PostgreSQL connection properties"));

    // A stored choice that the boxes have no item for is kept, not lost.
    TReaderConnection odd = ofType(dsPostgreSQL);
    // TLS 3 and connect-as 5 have no items in their boxes; both must come back unchanged.
    odd.TLS = 3;
    odd.OraConnectAs = ToraConnectAs(5);
    d = shownWith(odd);
    EXPECT_EQ(d->Connection().TLS, 3);
    EXPECT_EQ(int(d->Connection().OraConnectAs), 5);
}

// OK checks the shown fields and reports only the first missing one as a critical message, leaving
// the dialog open. The "file first" case shows the database file is checked before the name.
// Complete records close with Accepted and ask nothing.
TEST_F(ConnectionEditor, OkChecksTheShownFieldsInOrder)
{
    struct Case {
        const char *name;
        TReaderConnection record;
        const char *message; // null: the dialog closes with OK
    };
    // Every case starts with a name, so only the field under test is missing unless the lambda
    // clears the name too.
    auto with = [](TDataSourceType type, std::function<void(TReaderConnection &)> f) {
        TReaderConnection r = ofType(type);
        r.Description = QStringLiteral("name");
        f(r);
        return r;
    };
    const Case cases[] = {
        {"SQLite without a file", with(dsSqLite, [](auto &) {}),
         "Please Fill in the Database name"},
        {"OLE DB without a string", with(dsOleDb, [](auto &) {}),
         "Please Fill in Connection string"},
        {"no name", with(dsPostgreSQL, [](auto &r) { r.Description.clear(); }),
         "Please Fill in Connection Name"},
        {"SQL Server without a server", with(dsSqlServer, [](auto &) {}),
         "Please Fill in server name"},
        {"BDE without a driver", with(dsBDE, [](auto &) {}), "Please Fill in driver name"},
        {"BDE without parameters",
         with(dsBDE, [](auto &r) { r.BDEDriver = QStringLiteral("PARADOX"); }),
         "Please Fill in BDE Parameters"},
        {"MySQL without a database", with(dsMySql, [](auto &r) { r.Server = QStringLiteral("h"); }),
         "Please Fill in database name"},
        {"file first", with(dsSqLite, [](auto &r) { r.Description.clear(); }),
         "Please Fill in the Database name"},
        {"complete MySQL",
         with(dsMySql,
              [](auto &r) {
                  r.Server = QStringLiteral("h");
                  r.DataBase = QStringLiteral("d");
              }),
         nullptr},
        {"complete SQLite", with(dsSqLite, [](auto &r) { r.DataBase = QStringLiteral("/f"); }),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        lv::ScopedPromptHandler scope(answers.handler());
        auto d = shownWith(c.record);
        d->OKBtn->click();
        if (c.message) {
            EXPECT_EQ(answers.messages(), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(answers.asked.value(0).icon, QMessageBox::Critical);
            EXPECT_TRUE(d->isVisible());
        } else {
            EXPECT_TRUE(answers.asked.isEmpty());
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->result(), QDialog::Accepted);
        }
    }
}

// The ODBC administrator and BDE buttons only show a notice: the first points to odbcinst.ini, the
// second says it is not available.
TEST_F(ConnectionEditor, AdministratorButtonsSayTheyAreNotHere)
{
    Answers answers;
    lv::ScopedPromptHandler scope(answers.handler());
    auto d = shownWith(ofType(dsODBC));
    d->btnOdbcAdmin->click();
    d->btnBDE->click();
    ASSERT_EQ(answers.messages().size(), 2);
    EXPECT_TRUE(answers.messages().at(0).contains(QLatin1String("odbcinst.ini")));
    // Message order follows the clicks: the ODBC notice first, then the BDE one.
    EXPECT_TRUE(answers.messages().at(1).contains(QLatin1String("not available")));
    // "Connect as" takes no typed keys.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("S"));
    // Index 0 is the kind whose row in the visibility table shows cbConnectAs. An S key sent to
    // the box must leave the choice at 0.
    d->ConnectionTypeCombo->setCurrentIndex(0);
    d->ConnectionTypeComboCloseUp();
    QApplication::sendEvent(d->cbConnectAs, &key);
    EXPECT_EQ(d->cbConnectAs->currentIndex(), 0);
}

TEST_F(ConnectionEditor, ConnectionTestSucceedsOrShowsTheStacksMessage)
{
    // All four services are needed. Without them the test is skipped by the macro.
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    LV_REQUIRE_SERVICE("FIREBIRD_PORT");
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    TimpDM dm;
    // The dialog reaches the data module through the global impDM; TearDown clears it before dm is
    // destroyed.
    impDM = &dm;

    {
        // Builds a SQLite file holding a table whose name has a space, so the browser must later
        // list it quoted.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
        db.setDatabaseName(path(QStringLiteral("test.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("create table \"Order Lines\" (id integer)"));
        db.close();
    }
    // The connection is removed only after db has left its scope, since QSqlDatabase keeps it in
    // use while a handle to it exists.
    QSqlDatabase::removeDatabase(QStringLiteral("mk"));

    TReaderConnection sqlite = ofType(dsSqLite);
    sqlite.DataBase = path(QStringLiteral("test.sqlite"));
    TReaderConnection firebird = ofType(dsInterbase);
    // The Firebird record carries its server path in DataBase, the file box's field.
    firebird.DataBase = sv("FIREBIRD_DSN");
    firebird.UserName = sv("FIREBIRD_USER");
    firebird.Password = sv("FIREBIRD_PASSWORD");
    TReaderConnection odbc = ofType(dsODBC);
    odbc.Server = sv("ODBC_SQLITE_DSN");

    struct Case {
        const char *name;
        TReaderConnection record;
        const char *message; // null: "Connected!"
    };
    // Takes the record by value, so each case keeps its own copy with the wrong password.
    auto bad = [](TReaderConnection r) {
        r.Password += QStringLiteral("wrong");
        return r;
    };
    const Case cases[] = {
        {"PostgreSQL", pgRecord(), nullptr},
        {"PostgreSQL bad password", bad(pgRecord()), "password"},
        {"MariaDB", mariaRecord(), nullptr},
        {"MariaDB bad password", bad(mariaRecord()), "Access denied"},
        {"Firebird from the file box", firebird, nullptr},
        {"SQLite", sqlite, nullptr},
        {"ODBC data source", odbc, nullptr},
        {"ODBC unknown source",
         [&] {
             // Invoked at once so the case holds a ready record; the DSN name is one the driver
             // manager has no entry for.
             TReaderConnection r = odbc;
             r.Server = QStringLiteral("lv_no_such_dsn");
             return r;
         }(),
         "SQLConnect Failed:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        lv::ScopedPromptHandler scope(answers.handler());
        auto d = shownWith(c.record);
        d->tbTestConnection->click();
        // Exactly one message per click; the join lists all of them if more appear.
        ASSERT_EQ(answers.messages().size(), 1) << answers.messages().join('|').toStdString();
        const lv::PromptRequest &r = answers.asked.last();
        if (!c.message) {
            EXPECT_EQ(r.text, QStringLiteral("Connected!"));
            EXPECT_EQ(r.icon, QMessageBox::Information);
        } else {
            EXPECT_EQ(r.icon, QMessageBox::Critical);
            EXPECT_TRUE(r.text.contains(QLatin1String(c.message), Qt::CaseInsensitive))
                << r.text.toStdString();
            // Records without a password skip this check, since an empty string is found in any
            // text.
            if (!c.record.Password.isEmpty()) {
                EXPECT_FALSE(r.text.contains(c.record.Password)) << r.text.toStdString();
            }
        }
    }

    // The table browser lists the connection's tables, quoted for SQL.
    Answers answers;
    lv::ScopedPromptHandler scope(answers.handler());
    auto d = shownWith(sqlite);
    QStringList listed;
    // Queued before the click, so it runs while the browser is up. It copies the list, then
    // rejects the browser.
    QTimer::singleShot(0, [&] {
        auto *preview = d->findChild<QDialog *>(QStringLiteral("TableBrowserFrm"));
        // If no browser is found, listed stays empty and the comparison below fails.
        if (!preview)
            return;
        auto *list = preview->findChild<QListWidget *>(QStringLiteral("lbTablesList"));
        for (int i = 0; list && i < list->count(); ++i)
            listed.append(list->item(i)->text());
        preview->reject();
    });
    d->btnBrowseData->click();
    EXPECT_EQ(listed, QStringList{QStringLiteral("\"Order Lines\"")});
    EXPECT_TRUE(answers.asked.isEmpty());
}

// Refreshing fills the database list from the server while the typed name stays. Editing the
// server empties the list, and the drop-down fills it again.
TEST_F(ConnectionEditor, DatabaseListOfARealServer)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    TimpDM dm;
    impDM = &dm;
    Answers answers;
    lv::ScopedPromptHandler scope(answers.handler());

    for (const TReaderConnection &r : {pgRecord(), mariaRecord()}) {
        SCOPED_TRACE(r.Description.toStdString());
        auto d = shownWith(r);
        d->DatabaseEd->setEditText(QStringLiteral("typed"));
        d->sbRefreshDatabases->click();
        QStringList items;
        for (int i = 0; i < d->DatabaseEd->count(); ++i)
            items.append(d->DatabaseEd->itemText(i));
        // The record's own database must be among those the server lists.
        EXPECT_TRUE(items.contains(r.DataBase)) << items.join(',').toStdString();
        EXPECT_EQ(d->DatabaseEd->currentText(), QStringLiteral("typed"));
        // A different server empties the list; dropping it down fills it again.
        d->cbServer->setEditText(r.Server + QStringLiteral(" "));
        // A trailing space is enough to count as another server.
        EXPECT_EQ(d->DatabaseEd->count(), 0);
        d->cbServer->setEditText(r.Server);
        d->DatabaseEdDropDown();
        EXPECT_GT(d->DatabaseEd->count(), 0);
    }
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.messages().join('|').toStdString();

    // A refused login is shown, with no password in it.
    TReaderConnection bad = mariaRecord();
    bad.Password = QStringLiteral("not-the-password");
    auto d = shownWith(bad);
    // Leaving the server box fetches the list at once, so the refused login shows its error here.
    d->cbServerExit();
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages().at(0).contains(QLatin1String("Access denied")));
    EXPECT_FALSE(answers.messages().at(0).contains(bad.Password));
}

// The ODBC kind fills the server box with the data source names, sorted without regard to case.
TEST_F(ConnectionEditor, OdbcServerListComesFromTheDataSources)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    TimpDM dm;
    impDM = &dm;
    auto d = shownWith(ofType(dsODBC));
    QStringList items;
    for (int i = 0; i < d->cbServer->count(); ++i)
        items.append(d->cbServer->itemText(i));
    EXPECT_TRUE(items.contains(sv("ODBC_SQLITE_DSN"))) << items.join(',').toStdString();
    QStringList sorted = items;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(items, sorted);
}

// The string uses the ODBC browse-connect form: * marks a keyword as optional, a name before a
// colon has its label after it, braces list choices, and ? means no value yet. So SERVER is
// required with two choices, PWD is optional and marked as a password, and DATABASE has no label,
// so its label is its name.
TEST(OdbcBuilder, BrowseKeywordsAreParsed)
{
    const QList<lv::OdbcKeyword> k = lv::parseBrowseKeywords(
        QStringLiteral("SERVER:Server={HOST1,HOST2\\SQLEXPRESS};UID:Login ID=?;*PWD:Password=?;"
                       "*DATABASE=?"));
    ASSERT_EQ(k.size(), 4);
    EXPECT_EQ(k[0].name, QStringLiteral("SERVER"));
    EXPECT_EQ(k[0].choices,
              QStringList({QStringLiteral("HOST1"), QStringLiteral("HOST2\\SQLEXPRESS")}));
    EXPECT_TRUE(k[0].required);
    EXPECT_EQ(k[1].label, QStringLiteral("Login ID"));
    EXPECT_FALSE(k[2].required);
    EXPECT_TRUE(k[2].password);
    EXPECT_EQ(k[3].name, QStringLiteral("DATABASE"));
    EXPECT_EQ(k[3].label, QStringLiteral("DATABASE"));
}

namespace {

// Runs the builder, picks a driver and double-clicks it, then leaves with OK
// or Cancel; returns what ShowOdbcBuilder gave back and the memo's text.
struct BuilderRun {
    // What ShowOdbcBuilder returned.
    QString result;
    // The memo's text just before leaving.
    QString memo;
    // Every driver the builder listed.
    QStringList drivers;
};

BuilderRun runBuilder(const QString &initial, const QString &driver, bool ok,
                      std::function<void(TODBCDlgFrm &)> before = {})
{
    BuilderRun run;
    // Queued before ShowOdbcBuilder, so it runs inside its modal loop while the global ODBCDlgFrm
    // points at the open builder. before runs after the drivers are read and before the pick.
    QTimer::singleShot(0, [&] {
        TODBCDlgFrm *f = ODBCDlgFrm;
        if (!f)
            return;
        for (int i = 0; i < f->DriversLb->count(); ++i)
            run.drivers.append(f->DriversLb->item(i)->text());
        if (before)
            before(*f);
        const auto found = f->DriversLb->findItems(driver, Qt::MatchExactly);
        if (!found.isEmpty()) {
            f->DriversLb->setCurrentItem(found.first());
            // Called by hand after the pick, as a change in the list would, so the memo is built
            // from the chosen driver.
            f->DriversLbChange();
        }
        run.memo = f->ConnectionMemo->toPlainText();
        if (ok)
            f->OKBtn->click();
        else
            f->reject();
    });
    run.result = ShowOdbcBuilder(initial);
    // The global is cleared once the builder returns, so later runs see no stale form.
    EXPECT_EQ(ODBCDlgFrm, nullptr);
    return run;
}

} // namespace

// The SQLite driver names its own keywords; the file chooser supplies the database. OK returns
// exactly the memo, Cancel returns the string that came in, and OK with an empty memo returns an
// empty string.
TEST_F(ConnectionEditor, OdbcBuilderCompletesWithTheDriversKeywords)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DATABASE");
    const QString database = sv("ODBC_SQLITE_DATABASE");

    // SQLite's set-up library names its settings; the database is a file.
    Answers answers;
    // The answer to the file chooser, which the builder uses to ask for the database file.
    answers.file = database;
    {
        lv::ScopedPromptHandler scope(answers.handler());
        // The initial kept is replaced, since OK returns the built memo.
        const BuilderRun run = runBuilder(QStringLiteral("kept"), sv("ODBC_SQLITE_DRIVER"), true);
        EXPECT_TRUE(run.drivers.contains(sv("ODBC_PG_DRIVER")))
            << run.drivers.join(',').toStdString();
        // OK hands back exactly what the memo shows.
        EXPECT_EQ(run.result, run.memo);
        EXPECT_TRUE(run.result.startsWith(QStringLiteral("DRIVER={SQLite3}"), Qt::CaseInsensitive))
            << run.result.toStdString();
        EXPECT_TRUE(run.result.contains(database)) << run.result.toStdString();
        // The driver lists every keyword it knows, mostly empty; those stay out.
        EXPECT_FALSE(run.result.contains(QLatin1String("=;"))) << run.result.toStdString();
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join('|').toStdString();
    }
    // Shows the database came from a file chooser, not from a typed prompt.
    bool askedForFile = false;
    for (const lv::PromptRequest &r : answers.asked)
        askedForFile |= r.kind == lv::PromptRequest::Kind::OpenFile;
    EXPECT_TRUE(askedForFile);

    // The string that came back connects.
    {
        TimpDM dm;
        TReaderConnection r = ofType(dsODBC);
        Answers again;
        again.file = database;
        lv::ScopedPromptHandler scope(again.handler());
        // An empty initial string, so only the driver's keywords make up the result.
        r.Server = runBuilder(QString(), sv("ODBC_SQLITE_DRIVER"), true).result;
        // TestRConnection throws on a failed connect, so passing means the built string works.
        EXPECT_NO_THROW(dm.TestRConnection(r));
    }

    // Cancel gives back what came in, even with a built string in the memo.
    {
        Answers again;
        again.file = database;
        lv::ScopedPromptHandler scope(again.handler());
        const BuilderRun run =
            runBuilder(QStringLiteral("DSN=before"), sv("ODBC_SQLITE_DRIVER"), false);
        // The memo was filled by the driver pick, yet Cancel still returns DSN=before.
        EXPECT_FALSE(run.memo.isEmpty());
        EXPECT_EQ(run.result, QStringLiteral("DSN=before"));
    }
    // OK with an empty memo gives an empty string.
    EXPECT_EQ(runBuilder(QStringLiteral("x"), QString(), true).result, QString());
}

// A driver that names no keywords of its own gets the common ones asked as text prompts, each
// answered from the test service settings by its label.
TEST_F(ConnectionEditor, OdbcBuilderAsksTheCommonKeywordsOfADriverWithoutSetup)
{
    LV_REQUIRE_SERVICE("ODBC_MARIADB_DRIVER");
    const QString driver = sv("ODBC_MARIADB_DRIVER");
    Answers answers;
    answers.typed = {{QStringLiteral("Server:"), sv("MARIADB_HOST")},
                     {QStringLiteral("Port:"), sv("MARIADB_PORT")},
                     {QStringLiteral("Database:"), sv("MARIADB_DATABASE")},
                     {QStringLiteral("User name:"), sv("MARIADB_USER")},
                     {QStringLiteral("Password:"), sv("MARIADB_PASSWORD")}};
    {
        lv::ScopedPromptHandler scope(answers.handler());
        const BuilderRun run = runBuilder(QString(), driver, true);
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join('|').toStdString();
        EXPECT_TRUE(run.result.contains(QLatin1String("DRIVER={") + driver + QLatin1Char('}'),
                                        Qt::CaseInsensitive))
            << run.result.toStdString();
        EXPECT_TRUE(run.result.contains(sv("MARIADB_PORT"))) << run.result.toStdString();
        // The memo never shows the password; the string handed over has it.
        EXPECT_FALSE(run.memo.contains(sv("MARIADB_PASSWORD"))) << run.memo.toStdString();
        EXPECT_TRUE(run.result.contains(sv("MARIADB_PASSWORD")));
    }
    // The password is asked for hidden and never offered back in the clear.
    bool hidden = false;
    // Only the Password: prompt decides: it must be a password prompt with no initial value
    // offered.
    for (const lv::PromptRequest &r : answers.asked)
        if (r.text == QLatin1String("Password:"))
            hidden = r.password && r.initialPath.isEmpty();
    EXPECT_TRUE(hidden);

    // A refused login shows the driver's words and leaves the memo alone.
    Answers refused = answers;
    // Keeps the typed answers but drops the first run's requests, so the message count covers this
    // run only.
    refused.asked.clear();
    refused.typed[QStringLiteral("Password:")] = QStringLiteral("not-the-password");
    lv::ScopedPromptHandler scope(refused.handler());
    // The memo is set before the driver is picked. A refused login leaves it as it was, so OK
    // returns DSN=typed.
    const BuilderRun run = runBuilder(QString(), driver, true, [](TODBCDlgFrm &f) {
        f.ConnectionMemo->setPlainText(QStringLiteral("DSN=typed"));
    });
    EXPECT_EQ(run.result, QStringLiteral("DSN=typed"));
    ASSERT_EQ(refused.messages().size(), 1);
    EXPECT_TRUE(refused.messages().at(0).contains(QLatin1String("Access denied")))
        << refused.messages().at(0).toStdString();
    EXPECT_FALSE(refused.messages().at(0).contains(QLatin1String("not-the-password")));
}

// The build button opens the ODBC builder. Cancel leaves the typed server text, while OK takes the
// memo but moves UID and PWD into the login fields. The braced PWD value {p;w}}} ends at the last
// brace, and the doubled }} inside stands for one, giving p;w}.
TEST_F(ConnectionEditor, BuildButtonPutsTheBuiltStringIntoTheServerBox)
{
    Answers answers;
    // Answers the OLE DB case at the end, where the build button asks for the string as text.
    answers.typed = {{QStringLiteral("Connection String:"), QStringLiteral("Provider=X;A=1")}};
    lv::ScopedPromptHandler scope(answers.handler());

    TReaderConnection odbc = ofType(dsODBC);
    odbc.Server = QStringLiteral("stored_dsn");
    auto d = shownWith(odbc);
    d->cbServer->setEditText(QStringLiteral("typed_dsn"));
    // Cancelling the builder leaves what the user typed.
    QTimer::singleShot(0, [] {
        // Runs inside the builder's modal loop; rejecting must leave the server box alone.
        if (ODBCDlgFrm)
            ODBCDlgFrm->reject();
    });
    d->tbBuildConnectionString->click();
    EXPECT_EQ(d->cbServer->currentText(), QStringLiteral("typed_dsn"));
    QTimer::singleShot(0, [] {
        // The memo is set, then OK is clicked, so the dialog gets this string back.
        if (ODBCDlgFrm) {
            ODBCDlgFrm->ConnectionMemo->setPlainText(
                QStringLiteral("DRIVER={SQLite3};UID=clerk;Database=/x;PWD={p;w}}}"));
            ODBCDlgFrm->OKBtn->click();
        }
    });
    d->tbBuildConnectionString->click();
    // The login moves into the login fields, so the password is stored
    // enciphered and never as part of the string.
    EXPECT_EQ(d->Connection().Server, QStringLiteral("DRIVER={SQLite3};Database=/x"));
    // UID leaves the string and becomes the user name.
    EXPECT_EQ(d->Connection().UserName, QStringLiteral("clerk"));
    EXPECT_EQ(d->Connection().Password, QStringLiteral("p;w}"));

    // OLE DB strings are edited in place.
    d = shownWith(ofType(dsOleDb));
    // For OLE DB, the button asks a Connection String: text prompt, answered above, and writes the
    // answer into the memo.
    d->tbBuildConnectionString->click();
    EXPECT_EQ(d->mOleDbConnection->toPlainText(), QStringLiteral("Provider=X;A=1"));
}

TEST_F(ConnectionEditor, LaidOutWithAlignedFieldsAndOnlyTheButtonsThatApply)
{
    // A new connection starts as a kind this platform reaches; the kinds it
    // cannot reach are marked.
    TDBConnectionDlgFrm fresh;
    // A fresh dialog starts as PostgreSQL, and the combo's current item agrees.
    EXPECT_EQ(fresh.selectedImage(), TDBConnectionDlgFrm::imageOfType(dsPostgreSQL));
    // Each kind this platform cannot reach is still listed, but its text is marked.
    for (TDataSourceType unavailable : {dsOracle, dsSqlServerCE, dsBDE}) {
        const int item =
            fresh.ConnectionTypeCombo->findData(TDBConnectionDlgFrm::imageOfType(unavailable));
        EXPECT_TRUE(fresh.ConnectionTypeCombo->itemText(item).endsWith(
            QStringLiteral("(not available on Linux)")))
            << item;
    }
    EXPECT_EQ(fresh.ConnectionTypeCombo->findText(QStringLiteral("PostgreSQL")),
              fresh.ConnectionTypeCombo->currentIndex());

    struct Case {
        TDataSourceType type;
        bool build, odbcAdmin, bde;
    };
    // Build shows for ODBC and OLE DB, with the ODBC administrator beside it, and the BDE button
    // shows only for BDE; the test button shows for every kind.
    const Case cases[] = {
        {dsSqLite, false, false, false}, {dsPostgreSQL, false, false, false},
        {dsODBC, true, true, false},     {dsOleDb, true, true, false},
        {dsBDE, false, false, true},     {dsMySql, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        auto d = shownWith(ofType(c.type));
        EXPECT_EQ(shown(*d, "tbBuildConnectionString"), c.build);
        EXPECT_EQ(shown(*d, "btnOdbcAdmin"), c.odbcAdmin);
        EXPECT_EQ(shown(*d, "btnBDE"), c.bde);
        EXPECT_TRUE(shown(*d, "tbTestConnection"));
    }

    // Every field starts at the same x, the login and the lower panel's
    // ones included.
    TReaderConnection maria = ofType(dsMySql);
    // TLS 2 shows the SSH page, so its server and user boxes can be measured too.
    maria.TLS = 2;
    auto d = shownWith(maria);
    d->resize(640, 700);
    QApplication::processEvents();
    // The x of a widget's left edge in the dialog's coordinates, so nesting in panels does not
    // matter.
    const auto left = [&](QWidget *w) { return w->mapTo(d.get(), QPoint(0, 0)).x(); };
    const int x = left(d->NameEdt);
    for (QWidget *w : std::initializer_list<QWidget *>{
             d->ConnectionTypeCombo, d->cbServer, d->DatabaseEd, d->sePort, d->UserEdt,
             d->PasswordEdt, d->chkAskForPassword, d->cbDBSecurity, d->cbUseUnicode,
             d->SSHServerEdit, d->SSHUserNameEdit})
        EXPECT_EQ(left(w), x) << w->objectName().toStdString();
    // A box for typed text only has no drop-down button beside it.
    EXPECT_FALSE(d->cbServer->listShown());
    // The line edit fills the combo but for at most 6 pixels of frame, leaving no room for an
    // arrow.
    EXPECT_GE(d->cbServer->lineEdit()->width(), d->cbServer->width() - 6);

    // The comments page is the text editor frame, printed as "Comments".
    ASSERT_NE(d->c, nullptr);
    EXPECT_EQ(d->c->PrintTitle(), QStringLiteral("Comments"));
    // Comments keep the text with its line break.
    d->setComments(QStringLiteral("line one\nline two"));
    EXPECT_EQ(d->Comments(), QStringLiteral("line one\nline two"));
}

// Enter in the builder's memo closes the builder with OK, and the typed text goes whole into the
// server box and the record.
TEST_F(ConnectionEditor, EnterInTheBuilderMemoClosesItWithoutALineBreak)
{
    Answers answers;
    lv::ScopedPromptHandler scope(answers.handler());
    auto d = shownWith(ofType(dsODBC));
    QTimer::singleShot(0, [] {
        // Runs inside the builder's modal loop; without a builder there is nothing to type into.
        if (!ODBCDlgFrm)
            return;
        ODBCDlgFrm->ConnectionMemo->setFocus();
        QTest::keyClicks(ODBCDlgFrm->ConnectionMemo, QStringLiteral("DSN=typed"));
        QTest::keyClick(ODBCDlgFrm->ConnectionMemo, Qt::Key_Return);
    });
    d->tbBuildConnectionString->click();
    EXPECT_EQ(d->cbServer->currentText(), QStringLiteral("DSN=typed"));
    EXPECT_EQ(d->Connection().Server, QStringLiteral("DSN=typed"));
}

// With ask-for-password set, Connection() holds no password. Yet the password box keeps the
// record's text, so the connection test and the browser both use it and ask nothing.
TEST_F(ConnectionEditor, AskForPasswordTestsAndBrowsesWithTheTypedPassword)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    TimpDM dm;
    impDM = &dm;
    TReaderConnection pg = pgRecord();
    pg.AskForPassword = true;
    Answers answers;
    lv::ScopedPromptHandler scope(answers.handler());
    auto d = shownWith(pg);
    ASSERT_TRUE(d->chkAskForPassword->isChecked());
    EXPECT_TRUE(d->Connection().Password.isEmpty()) << "never stored";

    // One message only: the password came from the box, not from a prompt.
    d->tbTestConnection->click();
    EXPECT_EQ(answers.messages(), QStringList{QStringLiteral("Connected!")});

    answers.asked.clear();
    // The browser must be visible when found, not only present, before it is closed.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto *preview = d->findChild<QDialog *>(QStringLiteral("TableBrowserFrm"))) {
            opened = preview->isVisible();
            preview->reject();
        }
    });
    d->btnBrowseData->click();
    EXPECT_TRUE(opened);
    for (const lv::PromptRequest &r : answers.asked)
        ADD_FAILURE() << "asked: " << r.text.toStdString();
    EXPECT_TRUE(d->Connection().Password.isEmpty());
}

// Testing against a missing SQLite file must fail and leave no file behind, both directly and
// through the SQLite ODBC driver when it is configured. In CI a missing driver is a failure.
TEST_F(ConnectionEditor, ConnectionTestCreatesNoDatabaseFile)
{
    TimpDM dm;
    impDM = &dm;
    const QString missing = path(QStringLiteral("x.db"));
    std::vector<std::pair<const char *, TReaderConnection>> records;
    TReaderConnection sqlite = ofType(dsSqLite);
    sqlite.DataBase = missing;
    records.emplace_back("SQLite", sqlite);
    // The optional is empty when the driver is not configured for this run.
    if (auto driver = lv::test::serviceValue("ODBC_SQLITE_DRIVER")) {
        TReaderConnection odbc = ofType(dsODBC);
        odbc.Server = QStringLiteral("DRIVER={%1};Database=%2").arg(*driver, missing);
        records.emplace_back("SQLite through ODBC", odbc);
    } else if (qEnvironmentVariable("CI") == QLatin1String("true")) {
        ADD_FAILURE() << "the ODBC service is not running";
    }
    for (const auto &[name, record] : records) {
        SCOPED_TRACE(name);
        Answers answers;
        lv::ScopedPromptHandler scope(answers.handler());
        auto d = shownWith(record);
        d->tbTestConnection->click();
        // The one request is the critical message from the failed test.
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_EQ(answers.asked[0].icon, QMessageBox::Critical)
            << answers.asked[0].text.toStdString();
        // SQLite creates a missing file on open by default, so the test connect must open it
        // without creating it.
        EXPECT_FALSE(QFile::exists(missing));
    }
}
