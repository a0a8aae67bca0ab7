// The connection editor's behaviour: the fields of each kind, the server and
// database lists, the test, the builders and the table preview.
#include "DBConnectionDialogUn.h"

#include "ODBCDlgUn.h"
#include "TableBrowserUn.h"
#include "VelTools.h"
#include "gui/Prompt.h"
#include "impDMun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Picks the file chooser's filter for a kind; None also hides the file box and its label.
enum class FileFilter { None, InterBase, AllFiles };

// What one kind shows.
struct KindView {
    // showKind hides the server box and its label when this is null, but still sets the label's
    // text to "Server Name:".
    const char *serverLabel = nullptr; // null: no server box
    bool serverList = true;            // false: typed text only
    bool serverLabelShown = true;
    bool memo = false;
    FileFilter file = FileFilter::None;
    bool database = false;
    bool port = false;
    bool user = false;
    bool password = false;
    bool connectAs = false;
    bool ansiDriver = false;
    bool useUnicode = false;
    bool textMode = false;
    bool compression = false;
    bool security = false;
    bool parameters = false;
    bool bde = false;
};

// Maps a kind's image index to the controls it shows. An unknown index gives a default KindView
// with every flag false and no server box. For example, 4 (PostgreSQL) shows a typed host,
// database, port, user, password, Unicode, text mode and security.
KindView viewOf(int image)
{
    KindView v;
    switch (image) {
    case 0: // Oracle
        v.serverLabel = "Tns Name:";
        v.user = v.password = v.connectAs = true;
        break;
    case 1: // SQL Server
        v.serverLabel = "Server Name:";
        v.database = v.user = v.password = true;
        break;
    case 2: // ODBC
        v.serverLabel = "ODBC DSN:";
        v.user = v.password = v.ansiDriver = true;
        break;
    case 3: // MySQL
        v.serverLabel = "Host Name:";
        // serverListKind gives no source for this kind, so the host is typed and the box's list
        // stays switched off.
        v.serverList = false;
        v.database = v.port = v.user = v.password = true;
        v.useUnicode = v.compression = v.security = true;
        break;
    case 4: // PostgreSQL
        v.serverLabel = "Host Name:";
        v.serverList = false;
        v.database = v.port = v.user = v.password = true;
        v.useUnicode = v.textMode = v.security = true;
        break;
    case 5: // InterBase/Firebird
        v.file = FileFilter::InterBase;
        v.user = v.password = v.useUnicode = true;
        break;
    case 6: // OLE DB
        v.memo = true;
        break;
    case 7: // SQLite
        v.file = FileFilter::AllFiles;
        v.useUnicode = true;
        break;
    case 8: // SQL Server CE
        v.file = FileFilter::AllFiles;
        v.password = true;
        break;
    case 9: // JDBC
        v.memo = v.user = v.password = true;
        break;
    case 10: // BDE
        v.serverLabel = "Driver:";
        // The driver box shows without its label. OKBtnClick names the driver in its message by
        // checking image 10 itself, not by reading this text.
        v.serverLabelShown = false;
        v.bde = true;
        break;
    case 11: // MongoDB
        v.serverLabel = "Host Name:";
        v.serverList = false;
        v.database = v.port = v.user = v.password = true;
        v.parameters = v.useUnicode = v.security = true;
        break;
    default:
        break;
    }
    return v;
}

// The server list's source for a kind; empty when the box keeps its items.
QString serverListKind(int image)
{
    // Only kinds 0, 1, 2 and 10 have a list that showKind fetches through GetServersList. The
    // empty result for every other kind leaves the box's items as they are.
    switch (image) {
    case 0:
        return QStringLiteral("ORACLE");
    case 1:
        return QStringLiteral("SQL SERVER");
    case 2:
        return QStringLiteral("ODBC");
    case 10:
        return QStringLiteral("BDE");
    default:
        return {};
    }
}

// Replaces a box's items, keeping what is typed in it.
void replaceItems(QComboBox *box, QStringList items)
{
    // The typed text is read before clear() wipes it, and written back after the refill. The
    // blocker keeps the box's signals from firing for the clear and the refill. The list arrives
    // by value, so sorting it leaves the caller's copy unchanged.
    const QString text = box->currentText();
    const QSignalBlocker block(box);
    items.sort(Qt::CaseInsensitive);
    box->clear();
    box->addItems(items);
    box->setEditText(text);
}

// Runs one operation that may throw and shows its message in the error box.
template <typename Operation> bool guarded(QWidget *parent, Operation &&operation)
{
    // Shows a wait cursor while the operation runs. The message stays null unless a std::exception
    // is caught; a caught exception with empty text is shown as "Unknown error".
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    try {
        operation();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (message.isNull())
        return true;
    lv::Prompt::error(parent, message.isEmpty() ? QStringLiteral("Unknown error") : message);
    return false;
}

// Returns the global module and tells the user when it is absent; every caller here stops on null.
TimpDM *importModule(QWidget *parent)
{
    if (!impDM)
        lv::Prompt::error(parent, QStringLiteral("The import data module is not running."));
    return impDM;
}

} // namespace

// Spontaneous show events come from the window system, such as a restore after minimising. Only
// the dialog's own show runs FormShow, so servers are not listed again on each restore.
void TDBConnectionDlgFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TDBConnectionDlgFrm::FormShow()
{
    showKind(true);
}

void TDBConnectionDlgFrm::ConnectionTypeComboCloseUp()
{
    showKind(true);
}

// Returns at once when neither the combo nor the record gives a kind (-1). Otherwise it sets each
// control's visibility from viewOf, then the buttons, the security pages, the server list and the
// caption.
void TDBConnectionDlgFrm::showKind(bool loadServers)
{
    const int image = selectedImage();
    if (image < 0)
        return;
    const KindView v = viewOf(image);

    ConStringLbl->setText(QStringLiteral("Connection String:"));
    ServerLbl->setText(v.serverLabel ? QString::fromLatin1(v.serverLabel)
                                     : QStringLiteral("Server Name:"));
    cbServer->setListShown(v.serverList);

    cbServer->setVisible(v.serverLabel != nullptr);
    ServerLbl->setVisible(v.serverLabel != nullptr && v.serverLabelShown);
    mOleDbConnection->setVisible(v.memo);
    ConStringLbl->setVisible(v.memo);
    // JDBC (9) shows the memo together with the login, and its memo is capped at 60 pixels; every
    // other kind lets the memo grow.
    mOleDbConnection->setMaximumHeight(image == 9 ? 60 : QWIDGETSIZE_MAX);
    fe->setVisible(v.file != FileFilter::None);
    feLbl->setVisible(v.file != FileFilter::None);
    if (v.file == FileFilter::InterBase)
        fe->setFilter(QStringLiteral(
            "Interbase and Firebird Databases|*.gdb;*.ib;*.fdb|All files (*.*)|*.*"));
    else if (v.file == FileFilter::AllFiles)
        fe->setFilter(QStringLiteral("All files (*.*)|*.*"));
    // The database box's parent is hidden with it, so the box and its refresh button vanish
    // together.
    DatabaseEd->parentWidget()->setVisible(v.database);
    DatabaseEd->setVisible(v.database);
    sbRefreshDatabases->setVisible(v.database);
    DatabaseLbl->setVisible(v.database);
    sePort->setVisible(v.port);
    PortLbl->setVisible(v.port);
    // The panel shows when either field shows; SQL Server CE (8), for example, shows only the
    // password and the ask-for-password box.
    PasswordPanel->setVisible(v.user || v.password);
    UserEdt->setVisible(v.user);
    UserLbl->setVisible(v.user);
    PasswordEdt->setVisible(v.password);
    PasswordLbl->setVisible(v.password);
    chkAskForPassword->setVisible(v.password);
    cbConnectAs->setVisible(v.connectAs);
    ConnectAsLbl->setVisible(v.connectAs);
    cbAnsiDriver->setVisible(v.ansiDriver);
    BDEVLE->setVisible(v.bde);
    BDELbl->setVisible(v.bde);
    AdditionalParametersEdt->setVisible(v.parameters);
    ParametersLbl->setVisible(v.parameters);
    LowerPanel->setVisible(!v.bde);
    cbDBSecurity->setVisible(v.security);
    DBSecurityLbl->setVisible(v.security);
    cbUseUnicode->setVisible(v.useUnicode);
    cbUseTextMode->setVisible(v.textMode);
    cbUseCompression->setVisible(v.compression);
    // No kind shows the timeout.
    seTimeOut->setVisible(false);
    TimeOutLbl->setVisible(false);

    // Only the buttons that apply to the kind show.
    tbBuildConnectionString->setEnabled(image == 2 || image == 6);
    tbBuildConnectionString->setVisible(image == 2 || image == 6);
    btnOdbcAdmin->setVisible(image == 2 || image == 6);
    btnBDE->setVisible(image == 10);
    btnBrowseData->setEnabled(image != 9);

    // This call must follow the security box's visibility above, because it uses
    // shown(cbDBSecurity). Kinds without security therefore hide the SSH page and the TLS files.
    cbDBSecurityChange();

    if (loadServers) {
        // Lets the dialog repaint its new layout before the server listing, which may take a
        // while.
        QCoreApplication::processEvents();
        const QString kind = serverListKind(image);
        if (!kind.isEmpty()) {
            // With no import module, the listing is skipped without a message, unlike the handlers
            // that use importModule.
            if (TimpDM *dm = impDM) {
                QStringList servers;
                if (guarded(this, [&] { dm->GetServersList(kind, servers); })) {
                    m_filling = true;
                    replaceItems(cbServer, servers);
                    m_filling = false;
                }
            }
        }
    }

    // For example, a new connection of kind 4 gets the caption "New PostgreSQL connection
    // properties".
    setWindowTitle((NewConnection ? QStringLiteral("New ") : QStringLiteral("Edit ")) +
                   kindText(typeOfImage(image)) + QStringLiteral(" connection properties"));
    // Sets the listen port's enabled state to match the forwarding choice now loaded.
    rbLocalPFClick();
}

void TDBConnectionDlgFrm::cbDBSecurityChange()
{
    // Index 0 means no extra security. Index 1 ("Via SSL") shows only the TLS files, because pcAdv
    // stays hidden. Any higher index, say 2, shows the SSH page as well as the TLS files.
    const int index = cbDBSecurity->currentIndex();
    // A hidden box's leftover index counts as no extra security.
    const bool advanced = shown(cbDBSecurity) && index > 0;
    // The SSH page for "Via SSH"; the TLS files for either way, since both
    // check the server's certificate.
    pcAdv->setVisible(advanced && index != 1);
    if (advanced)
        pcAdv->setCurrentWidget(index == 1 ? tsSSL : tsSSH);
    tsTLSFiles->setVisible(advanced);
}

void TDBConnectionDlgFrm::rbLocalPFClick()
{
    // The listen port can be edited only while local port forwarding is chosen.
    const bool forwarding = rbLocalPF->isChecked();
    ListenPortLbl->setEnabled(forwarding);
    seListenPort->setEnabled(forwarding);
}

void TDBConnectionDlgFrm::cbServerChange()
{
    // A driver picked from the list, not each key typed, reads the driver's
    // parameters.
    if (selectedImage() == 10 && !m_typing && !cbServer->currentText().isEmpty()) {
        if (TimpDM *dm = importModule(this)) {
            QStringList parameters;
            if (guarded(this, [&] { dm->GetBDEParameters(workingConnection(), parameters); }))
                setBdeLines(parameters);
        }
    }
    // Any server change empties the database list, because that list belonged to the previous
    // server. DatabaseEdDropDown then fetches it again because the count is 0.
    replaceItems(DatabaseEd, {});
}

void TDBConnectionDlgFrm::cbServerExit()
{
    // Lists the databases of the server that the controls describe. If the call throws, the old
    // list stays. If it reports an error message instead, the list is still replaced and the
    // message is shown afterwards.
    TimpDM *dm = importModule(this);
    if (!dm)
        return;
    QStringList databases;
    QString error;
    const TReaderConnection record = workingConnection();
    if (!guarded(this, [&] { dm->GetListOfDataBasesR(record, databases, error); }))
        return;
    replaceItems(DatabaseEd, databases);
    if (!error.isEmpty())
        lv::Prompt::error(this, error);
}

void TDBConnectionDlgFrm::DatabaseEdDropDown()
{
    // Fetches only when the list is empty, so an open list is not fetched again on each drop-down.
    if (DatabaseEd->count() == 0)
        cbServerExit();
}

void TDBConnectionDlgFrm::OKBtnClick()
{
    // Only the first failing check is reported, and only fields that are shown count. For example,
    // SQLite (7) with an empty file reports the database name even when the connection name is
    // also empty.
    const int image = selectedImage();
    QString message;
    if (shown(fe) && fe->text().isEmpty())
        message = QStringLiteral("Please Fill in the Database name");
    else if (shown(mOleDbConnection) && mOleDbConnection->toPlainText().isEmpty())
        message = QStringLiteral("Please Fill in Connection string");
    else if (NameEdt->text().isEmpty())
        message = QStringLiteral("Please Fill in Connection Name");
    else if (shown(cbServer) && cbServer->currentText().isEmpty())
        message = image == 10 ? QStringLiteral("Please Fill in driver name")
                              : QStringLiteral("Please Fill in server name");
    else if (image == 10 && BDEVLE->rowCount() == 0)
        message = QStringLiteral("Please Fill in BDE Parameters");
    else if (shown(DatabaseEd) && DatabaseEd->currentText().isEmpty())
        message = QStringLiteral("Please Fill in database name");
    if (!message.isEmpty()) {
        lv::Prompt::error(this, message);
        return;
    }
    // Only closes with OK; the caller reads the record through Connection().
    accept();
}

void TDBConnectionDlgFrm::tbTestConnectionClick()
{
    TimpDM *dm = importModule(this);
    if (!dm)
        return;
    // The test uses the typed password even when the record asks for the password at connect time.
    const TReaderConnection record = workingConnection();
    if (guarded(this, [&] { dm->TestRConnection(record); }))
        lv::Prompt::information(this, QStringLiteral("Connected!"));
}

void TDBConnectionDlgFrm::tbBuildConnectionStringClick()
{
    // The button is enabled only for ODBC and OLE DB, so OLE DB is the kind that reaches the plain
    // text prompt below.
    if (ConnectionTypeCombo->currentText() == QLatin1String("ODBC")) {
        // What the user typed into the box comes back when the builder is
        // cancelled.
        QString built = ShowOdbcBuilder(cbServer->currentText());
        // The login goes into the login fields, where the password is kept
        // enciphered; the string itself is stored as it is.
        const QString user = lv::takeConnectionItem(built, QStringLiteral("UID"));
        if (!user.isEmpty())
            UserEdt->setText(user);
        // Both keys are read in this order, so when both are present the "Password" value ends up
        // in the field.
        for (const QString &key : {QStringLiteral("PWD"), QStringLiteral("Password")}) {
            const QString password = lv::takeConnectionItem(built, key);
            if (!password.isEmpty())
                PasswordEdt->setText(password);
        }
        cbServer->setEditText(built);
        return;
    }
    QString text = mOleDbConnection->toPlainText();
    if (lv::Prompt::text(this, QStringLiteral("Connection String"),
                         QStringLiteral("Connection String:"), text))
        mOleDbConnection->setPlainText(text);
}

void TDBConnectionDlgFrm::btnBrowseDataClick()
{
    // Macros are expanded before the browser connects. If listing the tables throws, the browser
    // is never shown.
    TTableBrowserFrm browser(this);
    TReaderConnection record = workingConnection();
    // A password typed here is the one to use; asking again would be wrong.
    if (!record.Password.isEmpty())
        record.AskForPassword = false;
    browser.setConnection(ExpandConnectionMacros(record));
    if (!guarded(this, [&] { browser.UpdateTablesList(); }))
        return;
    browser.exec();
    // Returns the dialog to its first page once the browser closes.
    PC->setCurrentIndex(0);
}

void TDBConnectionDlgFrm::btnOdbcAdminClick()
{
    QString where;
    // These are the unixODBC locations. For example, ODBCSYSINI=/etc shows "Drivers:
    // /etc/odbcinst.ini", while ODBCINI is shown as it stands.
    const QByteArray sys = qgetenv("ODBCSYSINI");
    const QByteArray user = qgetenv("ODBCINI");
    if (!sys.isEmpty())
        where += QStringLiteral("\nDrivers: ") + QString::fromLocal8Bit(sys) +
                 QStringLiteral("/odbcinst.ini");
    if (!user.isEmpty())
        where += QStringLiteral("\nData sources: ") + QString::fromLocal8Bit(user);
    lv::Prompt::information(
        this, QStringLiteral("The ODBC Data Source Administrator is not available on this "
                             "platform. ODBC drivers and data sources are set up in the "
                             "unixODBC files odbcinst.ini and odbc.ini (see \"odbcinst -j\").") +
                  where);
}

void TDBConnectionDlgFrm::btnBDEClick()
{
    // Shows whatever text RunBdeAdministrator returns.
    lv::Prompt::information(this, RunBdeAdministrator());
}
