/*
 * Builds the connection properties dialog: a "Connection Parameters" page, a comments page and a
 * page of ten user fields. It also defines two helper widgets: an editable combo box that can hide
 * its list, and a line edit with a browse button. setConnection keeps the record in m_connection
 * and loads it into the widgets while m_filling is set. workingConnection and Connection then read
 * the widgets back over a copy of that record, so values no widget holds come back unchanged. The
 * chosen kind is the combo item's image index from kKinds, and that index decides which widget the
 * server and database are read from and written to.
 */
#include "DBConnectionDialogUn.h"

#include "DMToolsUn.h"
#include "TextEditorFrameUn.h"
#include "gui/Prompt.h"
#include "strings/StringList.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

#include <array>

namespace {

// The kinds the editor offers: image index, item text, connection type.
struct KindItem {
    // The value stored as the combo item's data; setConnection and workingConnection compare it
    // against fixed numbers, so a kind's image must not change.
    int image;
    const char *text;
    TDataSourceType type;
    bool available; // false: stored and edited, but no connection here
};
// The order here is the order of the combo items; imageOfType, typeOfImage and kindText search it
// from the start and return the first match, so a type or image listed twice is found only at its
// first entry.
constexpr std::array<KindItem, 12> kKinds{{
    {0, "Oracle Database", dsOracle, false},
    {1, "Microsoft SQL Server", dsSqlServer, true},
    {2, "ODBC", dsODBC, true},
    {3, "MySQL/MariaDB", dsMySql, true},
    {4, "PostgreSQL", dsPostgreSQL, true},
    {5, "Interbase/Firebird", dsInterbase, true},
    {6, "OleDB(ADO)", dsOleDb, true},
    {7, "SQLite", dsSqLite, true},
    {8, "Microsoft SQL Server CE", dsSqlServerCE, false},
    {9, "JDBC", dsJDBC, true},
    {10, "BDE", dsBDE, false},
    {11, "MongoDB", dsMongoDB, true},
}};

// What a new connection starts as.
constexpr int kDefaultImage = 4;
// Appended to the item text of every kind whose available flag is false.
const QString kNotAvailable = QStringLiteral(" (not available on Linux)");

// Whether a key edits the box's text (as opposed to moving in its list).
bool isTypedKey(const QKeyEvent *e)
{
    // Only a key whose text starts with a printable character counts as typed; arrows, Enter and
    // Tab give empty or control text and so still reach the box.
    return !e->text().isEmpty() && e->text().at(0).isPrint();
}

// The object name is optional; labels made without one stay unnamed.
QLabel *label(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

QSpinBox *portBox(const char *name, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // 0 to 65535 is the range of a TCP port number.
    s->setRange(0, 65535);
    return s;
}

QToolButton *toolButton(const char *name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

namespace lv {

ConnectionComboBox::ConnectionComboBox(QWidget *parent) : QComboBox(parent)
{
    // NoInsert keeps Enter from appending the typed text as a new item, so the list holds only
    // what code puts into it.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The filter goes on the line edit, not the box, because an editable box's double clicks reach
    // its line edit.
    lineEdit()->installEventFilter(this);
}

void ConnectionComboBox::setListShown(bool shown)
{
    // Returning on an unchanged state avoids resetting the minimum height and the stylesheet for
    // nothing.
    if (m_listShown == shown)
        return;
    m_listShown = shown;
    // A box for typed text only: no arrow, no list, no empty button where
    // the arrow was, and as high as the boxes around it.
    if (!shown)
        setMinimumHeight(sizeHint().height());
    else
        setMinimumHeight(0);
    setStyleSheet(shown ? QString()
                        : QStringLiteral("QComboBox { padding-right: 0px; }"
                                         "QComboBox::drop-down { width: 0px; border: none; }"
                                         "QComboBox::down-arrow { image: none; width: 0px; }"));
}

void ConnectionComboBox::showPopup()
{
    // With the list hidden a popup request does nothing: no signal and no popup.
    if (!m_listShown)
        return;
    // Emitted before the popup opens, so a listener can fill the list that is about to show.
    emit aboutToDropDown();
    QComboBox::showPopup();
}

bool ConnectionComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonDblClick)
        emit doubleClicked();
    // The base filter still runs, so the double click is handled as usual after the signal.
    return QComboBox::eventFilter(watched, event);
}

FileNameEdit::FileNameEdit(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("..."));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // Focus given to this widget, for example through a label's buddy, goes on to the line edit.
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &FileNameEdit::browse);
}

QString FileNameEdit::text() const
{
    return m_edit->text();
}

void FileNameEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

void FileNameEdit::browse()
{
    // The tooltip serves as the dialog's caption and the current text as its starting name; the
    // filter goes through dialogFilter only when one has been set.
    const QString chosen = Prompt::openFileName(
        this, toolTip(), m_edit->text(), m_filter.isEmpty() ? QString() : dialogFilter(m_filter));
    // A cancelled dialog returns an empty name, which leaves the text as it was.
    if (!chosen.isEmpty())
        m_edit->setText(chosen);
}

} // namespace lv

TDBConnectionDlgFrm::TDBConnectionDlgFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DBConnectionDlgFrm"));
    setWindowTitle(QStringLiteral("Properties"));
    auto *outer = new QVBoxLayout(this);

    PC = new QTabWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    outer->addWidget(PC, 1);
    // The general page is built before the comments and user fields, so the tabs read Connection
    // Parameters, Comments, User Fields.
    buildGeneralPage();
    buildCommentsAndUserFields();

    auto *created = new QGridLayout;
    created->addWidget(label(QStringLiteral("Created"), this), 0, 0);
    CreatedLbl = label(QString(), this, "CreatedLbl");
    CreatedBy = label(QString(), this, "CreatedBy");
    created->addWidget(CreatedLbl, 0, 1);
    created->addWidget(CreatedBy, 0, 2);
    created->addWidget(label(QStringLiteral("Updated"), this), 1, 0);
    UpdatedLbl = label(QString(), this, "UpdatedLbl");
    UpdatedBy = label(QString(), this, "UpdatedBy");
    created->addWidget(UpdatedLbl, 1, 1);
    created->addWidget(UpdatedBy, 1, 2);
    // Column 2 takes the spare width, so the date column stays as wide as its text and the user
    // name follows it.
    created->setColumnStretch(2, 1);
    outer->addLayout(created);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &TDBConnectionDlgFrm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 620);

    // Nothing is shown for a kind until one is chosen; a new connection
    // starts as one this platform connects to.
    ConnectionTypeCombo->setCurrentIndex(ConnectionTypeCombo->findData(kDefaultImage));
    // Runs only after every grid exists, since it reads the label column of each one.
    alignLabels();
    showKind(false);
    setWindowTitle(QStringLiteral("Properties"));
}

TDBConnectionDlgFrm::~TDBConnectionDlgFrm() = default;

void TDBConnectionDlgFrm::buildGeneralPage()
{
    tsGeneric = new QWidget(PC);
    tsGeneric->setObjectName(QStringLiteral("tsGeneric"));
    PC->addTab(tsGeneric, QStringLiteral("Connection Parameters"));
    auto *page = new QVBoxLayout(tsGeneric);

    // Top to bottom: the tool row, the field grid, the lower panel, then a stretch that takes any
    // extra height below the fields.
    page->addLayout(buildGeneralTools());

    m_fields = new QGridLayout;
    // m_fieldRow is the next free row of m_fields; addFieldRow and buildParameterFields advance
    // it, so the order of the build calls below is the order of the rows.
    m_fieldRow = 0;
    page->addLayout(m_fields);
    buildServerFields();
    buildLoginPanel();
    buildParameterFields();

    buildLowerPanel(tsGeneric);
    page->addWidget(LowerPanel);
    page->addStretch(1);

    // Runs last because it connects widgets that the build steps above create.
    connectGeneralPage();
}

QHBoxLayout *TDBConnectionDlgFrm::buildGeneralTools()
{
    auto *tools = new QHBoxLayout;
    tbBuildConnectionString = toolButton("tbBuildConnectionString", QStringLiteral("Build"),
                                         QStringLiteral("Build Connection String"), tsGeneric);
    btnBDE =
        toolButton("btnBDE", QStringLiteral("BDE"), QStringLiteral("BDE Administrator"), tsGeneric);
    btnOdbcAdmin = toolButton("btnOdbcAdmin", QStringLiteral("ODBC"),
                              QStringLiteral("ODBC Data Source Administrator"), tsGeneric);
    btnBrowseData = toolButton("btnBrowseData", QStringLiteral("Browse"),
                               QStringLiteral("Browse Data"), tsGeneric);
    tbTestConnection = toolButton("tbTestConnection", QStringLiteral("Test Connection"),
                                  QStringLiteral("Test Connection"), tsGeneric);
    // The order of this list is the order of the buttons from left to right.
    for (QToolButton *b :
         {tbBuildConnectionString, btnBDE, btnOdbcAdmin, btnBrowseData, tbTestConnection})
        tools->addWidget(b);
    tools->addStretch(1);
    return tools;
}

void TDBConnectionDlgFrm::addFieldRow(QLabel *l, QWidget *w)
{
    // With a label, the label becomes w's buddy so its shortcut focuses w. Without one, w spans
    // both columns, as the login panel does, since it holds its own labels.
    if (l) {
        l->setBuddy(w);
        m_fields->addWidget(l, m_fieldRow, 0);
        m_fields->addWidget(w, m_fieldRow, 1);
    } else {
        m_fields->addWidget(w, m_fieldRow, 0, 1, 2);
    }
    ++m_fieldRow;
}

void TDBConnectionDlgFrm::buildServerFields()
{
    ConnectionTypeCombo = new QComboBox(tsGeneric);
    ConnectionTypeCombo->setObjectName(QStringLiteral("ConnectionTypeCombo"));
    for (const KindItem &k : kKinds) {
        // Each item's data is the kind's image. Unavailable kinds get a suffix and a tooltip but
        // can still be picked, so their records can be edited.
        ConnectionTypeCombo->addItem(
            QString::fromLatin1(k.text) + (k.available ? QString() : kNotAvailable), k.image);
        if (!k.available)
            ConnectionTypeCombo->setItemData(ConnectionTypeCombo->count() - 1,
                                             QStringLiteral("Kept and edited, but this platform "
                                                            "cannot connect to it"),
                                             Qt::ToolTipRole);
    }
    addFieldRow(label(QStringLiteral("Connection Type:"), tsGeneric), ConnectionTypeCombo);

    NameEdt = new QLineEdit(tsGeneric);
    NameEdt->setObjectName(QStringLiteral("NameEdt"));
    addFieldRow(label(QStringLiteral("Connection Name:"), tsGeneric), NameEdt);

    ServerLbl = label(QStringLiteral("Server Name:"), tsGeneric, "ServerLbl");
    cbServer = new lv::ConnectionComboBox(tsGeneric);
    cbServer->setObjectName(QStringLiteral("cbServer"));
    addFieldRow(ServerLbl, cbServer);

    ConStringLbl = label(QStringLiteral("Connection String:"), tsGeneric, "ConStringLbl");
    mOleDbConnection = new QPlainTextEdit(tsGeneric);
    mOleDbConnection->setObjectName(QStringLiteral("mOleDbConnection"));
    mOleDbConnection->setTabChangesFocus(true);
    addFieldRow(ConStringLbl, mOleDbConnection);

    feLbl = label(QStringLiteral("Database:"), tsGeneric, "feLbl");
    fe = new lv::FileNameEdit(tsGeneric);
    fe->setObjectName(QStringLiteral("fe"));
    fe->setToolTip(QStringLiteral("Source File"));
    addFieldRow(feLbl, fe);

    DatabaseLbl = label(QStringLiteral("Database:"), tsGeneric, "DatabaseLbl");
    // The database box and its refresh button share one row widget, so one field row holds both.
    auto *databaseRow = new QWidget(tsGeneric);
    auto *databaseLayout = new QHBoxLayout(databaseRow);
    databaseLayout->setContentsMargins(0, 0, 0, 0);
    DatabaseEd = new lv::ConnectionComboBox(databaseRow);
    DatabaseEd->setObjectName(QStringLiteral("DatabaseEd"));
    DatabaseEd->setToolTip(QStringLiteral("Double click to refresh"));
    sbRefreshDatabases = toolButton("sbRefreshDatabases", QStringLiteral("Refresh"),
                                    QStringLiteral("Refresh list of databases"), databaseRow);
    databaseLayout->addWidget(DatabaseEd, 1);
    databaseLayout->addWidget(sbRefreshDatabases);
    addFieldRow(DatabaseLbl, databaseRow);

    PortLbl = label(QStringLiteral("Port:"), tsGeneric, "PortLbl");
    sePort = portBox("sePort", tsGeneric);
    sePort->setToolTip(QStringLiteral("Port"));
    addFieldRow(PortLbl, sePort);

    ConnectAsLbl = label(QStringLiteral("Connect as:"), tsGeneric, "ConnectAsLbl");
    cbConnectAs = new QComboBox(tsGeneric);
    cbConnectAs->setObjectName(QStringLiteral("cbConnectAs"));
    cbConnectAs->addItems(
        {QStringLiteral("Normal"), QStringLiteral("SYSDBA"), QStringLiteral("SYSOPER")});
    // The dialog filters this box's keys; see eventFilter.
    cbConnectAs->installEventFilter(this);
    addFieldRow(ConnectAsLbl, cbConnectAs);
}

void TDBConnectionDlgFrm::buildLoginPanel()
{
    PasswordPanel = new QWidget(tsGeneric);
    PasswordPanel->setObjectName(QStringLiteral("PasswordPanel"));
    auto *login = new QGridLayout(PasswordPanel);
    login->setContentsMargins(0, 0, 0, 0);
    UserLbl = label(QStringLiteral("User Name:"), PasswordPanel, "UserLbl");
    UserEdt = new QLineEdit(PasswordPanel);
    UserEdt->setObjectName(QStringLiteral("UserEdt"));
    PasswordLbl = label(QStringLiteral("Password:"), PasswordPanel, "PasswordLbl");
    PasswordEdt = new QLineEdit(PasswordPanel);
    PasswordEdt->setObjectName(QStringLiteral("PasswordEdt"));
    PasswordEdt->setEchoMode(QLineEdit::Password);
    chkAskForPassword = new QCheckBox(QStringLiteral("Ask For password"), PasswordPanel);
    chkAskForPassword->setObjectName(QStringLiteral("chkAskForPassword"));
    UserLbl->setBuddy(UserEdt);
    PasswordLbl->setBuddy(PasswordEdt);
    login->addWidget(UserLbl, 0, 0);
    login->addWidget(UserEdt, 0, 1);
    login->addWidget(PasswordLbl, 1, 0);
    login->addWidget(PasswordEdt, 1, 1);
    login->addWidget(chkAskForPassword, 2, 1);
    // The whole login panel is one full-width row of the field grid.
    addFieldRow(nullptr, PasswordPanel);
}

void TDBConnectionDlgFrm::buildParameterFields()
{
    cbAnsiDriver = new QCheckBox(QStringLiteral("Ansi Driver"), tsGeneric);
    cbAnsiDriver->setObjectName(QStringLiteral("cbAnsiDriver"));
    // Sits in column 1 with no label, in a row of its own, through the post-increment.
    m_fields->addWidget(cbAnsiDriver, m_fieldRow++, 1);

    BDELbl = label(QStringLiteral("Parameters:"), tsGeneric, "BDELbl");
    BDEVLE = new QTableWidget(0, 2, tsGeneric);
    BDEVLE->setObjectName(QStringLiteral("BDEVLE"));
    BDEVLE->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    BDEVLE->horizontalHeader()->setStretchLastSection(true);
    BDEVLE->verticalHeader()->hide();
    addFieldRow(BDELbl, BDEVLE);

    ParametersLbl = label(QStringLiteral("Parameters:"), tsGeneric, "ParametersLbl");
    AdditionalParametersEdt = new QLineEdit(tsGeneric);
    AdditionalParametersEdt->setObjectName(QStringLiteral("AdditionalParametersEdt"));
    addFieldRow(ParametersLbl, AdditionalParametersEdt);

    TimeOutLbl = label(QStringLiteral("Time out:"), tsGeneric, "TimeOutLbl");
    seTimeOut = new QSpinBox(tsGeneric);
    seTimeOut->setObjectName(QStringLiteral("seTimeOut"));
    seTimeOut->setRange(0, 1000000);
    addFieldRow(TimeOutLbl, seTimeOut);
}

void TDBConnectionDlgFrm::connectGeneralPage()
{
    // activated fires only on the user's choice, not on the setCurrentIndex calls in the
    // constructor and setConnection.
    connect(ConnectionTypeCombo, &QComboBox::activated, this,
            &TDBConnectionDlgFrm::ConnectionTypeComboCloseUp);
    // editTextChanged also fires for setEditText, so m_filling stops this handler while
    // setConnection fills the box; m_typing is set only while cbServerChange runs for a typed
    // change.
    connect(cbServer, &QComboBox::editTextChanged, this, [this] {
        if (m_filling)
            return;
        m_typing = true;
        cbServerChange();
        m_typing = false;
    });
    // The BDE parameters are read once a driver is picked, not at every key.
    connect(cbServer, &QComboBox::textActivated, this, [this] {
        if (!m_filling)
            cbServerChange();
    });
    // The refresh button and a double click on the database box both run cbServerExit.
    connect(sbRefreshDatabases, &QToolButton::clicked, this, &TDBConnectionDlgFrm::cbServerExit);
    connect(DatabaseEd, &lv::ConnectionComboBox::doubleClicked, this,
            &TDBConnectionDlgFrm::cbServerExit);
    connect(DatabaseEd, &lv::ConnectionComboBox::aboutToDropDown, this,
            &TDBConnectionDlgFrm::DatabaseEdDropDown);
    connect(tbTestConnection, &QToolButton::clicked, this,
            &TDBConnectionDlgFrm::tbTestConnectionClick);
    connect(tbBuildConnectionString, &QToolButton::clicked, this,
            &TDBConnectionDlgFrm::tbBuildConnectionStringClick);
    connect(btnBrowseData, &QToolButton::clicked, this, &TDBConnectionDlgFrm::btnBrowseDataClick);
    connect(btnOdbcAdmin, &QToolButton::clicked, this, &TDBConnectionDlgFrm::btnOdbcAdminClick);
    connect(btnBDE, &QToolButton::clicked, this, &TDBConnectionDlgFrm::btnBDEClick);
}

void TDBConnectionDlgFrm::buildLowerPanel(QWidget *page)
{
    LowerPanel = new QWidget(page);
    LowerPanel->setObjectName(QStringLiteral("LowerPanel"));
    auto *lower = new QGridLayout(LowerPanel);
    lower->setContentsMargins(0, 0, 0, 0);

    DBSecurityLbl = label(QStringLiteral("Connect:"), LowerPanel, "DBSecurityLbl");
    cbDBSecurity = new QComboBox(LowerPanel);
    cbDBSecurity->setObjectName(QStringLiteral("cbDBSecurity"));
    cbDBSecurity->addItems(
        {QStringLiteral("Directly"), QStringLiteral("Via SSL"), QStringLiteral("Via SSH")});
    DBSecurityLbl->setBuddy(cbDBSecurity);
    lower->addWidget(DBSecurityLbl, 0, 0);
    lower->addWidget(cbDBSecurity, 0, 1, Qt::AlignLeft);

    auto *checks = new QHBoxLayout;
    cbUseUnicode = new QCheckBox(QStringLiteral("Use Unicode"), LowerPanel);
    cbUseUnicode->setObjectName(QStringLiteral("cbUseUnicode"));
    cbUseTextMode = new QCheckBox(QStringLiteral("Use Text Mode"), LowerPanel);
    cbUseTextMode->setObjectName(QStringLiteral("cbUseTextMode"));
    cbUseTextMode->setToolTip(QStringLiteral("Use Text Mode for Import"));
    cbUseCompression = new QCheckBox(QStringLiteral("Use Compression"), LowerPanel);
    cbUseCompression->setObjectName(QStringLiteral("cbUseCompression"));
    checks->addWidget(cbUseUnicode);
    checks->addWidget(cbUseTextMode);
    checks->addWidget(cbUseCompression);
    checks->addStretch(1);
    lower->addLayout(checks, 1, 1);

    pcAdv = new QStackedWidget(LowerPanel);
    pcAdv->setObjectName(QStringLiteral("pcAdv"));
    // The stacked pages span both columns in row 2; buildSslPage puts the TLS files in row 3 below
    // them.
    lower->addWidget(pcAdv, 2, 0, 1, 2);

    // The build order sets the stacked indices: tsSSL is page 0 and tsSSH is page 1.
    buildSslPage();
    buildSshPage();

    // Connected after both pages exist, so the slots never see a missing page.
    connect(cbDBSecurity, &QComboBox::currentIndexChanged, this,
            &TDBConnectionDlgFrm::cbDBSecurityChange);
    // Both buttons of one exclusive pair go to the same slot, so a switch calls it twice: once for
    // the button turning off and once for the one turning on.
    connect(rbDirect, &QRadioButton::toggled, this, &TDBConnectionDlgFrm::rbLocalPFClick);
    connect(rbLocalPF, &QRadioButton::toggled, this, &TDBConnectionDlgFrm::rbLocalPFClick);
}

// The TLS files of a connection. Both secure ways use them: "Via SSL" and
// "Via SSH" alike verify the server's certificate (and present the client's)
// at the end of the tunnel. So they sit under the pages and show with either;
// the SSL page itself holds nothing more.
void TDBConnectionDlgFrm::buildSslPage()
{
    tsSSL = new QWidget(pcAdv);
    tsSSL->setObjectName(QStringLiteral("tsSSL"));
    pcAdv->addWidget(tsSSL);

    // Parented to LowerPanel, not pcAdv, so the TLS files sit outside the stacked pages.
    tsTLSFiles = new QWidget(LowerPanel);
    tsTLSFiles->setObjectName(QStringLiteral("tsTLSFiles"));
    auto *ssl = new QGridLayout(tsTLSFiles);
    ssl->setContentsMargins(0, 0, 0, 0);
    const auto fileRow = [&](int row, const char *name, const QString &text, const QString &hint,
                             const char *labelName) {
        auto *f = new lv::FileNameEdit(tsTLSFiles);
        f->setObjectName(QLatin1String(name));
        f->setToolTip(hint);
        // The filter has a description and a pattern, split by "|".
        f->setFilter(QStringLiteral("All files (*.*)|*.*"));
        auto *l = label(text, tsTLSFiles, labelName);
        // The buddy is the inner line edit, since the FileNameEdit itself only forwards focus.
        l->setBuddy(f->edit());
        ssl->addWidget(l, row, 0);
        ssl->addWidget(f, row, 1);
        return f;
    };
    feSSLKey = fileRow(0, "feSSLKey", QStringLiteral("SSL Key:"),
                       QStringLiteral("SSL Key is the pathname to the key file"), nullptr);
    feSSLCert =
        fileRow(1, "feSSLCert", QStringLiteral("SSL Cert:"),
                QStringLiteral("SSL Cert is the pathname to the certificate file."), nullptr);
    SSLCASert = fileRow(
        2, "SSLCASert", QStringLiteral("SSL CA Cert:"),
        QStringLiteral("SSL CACert is the pathname to the certificate authority file"), "SSLCALbl");
    // The cast relies on LowerPanel's layout being the grid made in buildLowerPanel, so this must
    // run after that layout is set.
    qobject_cast<QGridLayout *>(LowerPanel->layout())->addWidget(tsTLSFiles, 3, 0, 1, 2);
}

// The SSH server, login and forwarding of a connection made "Via SSH".
void TDBConnectionDlgFrm::buildSshPage()
{
    tsSSH = new QWidget(pcAdv);
    tsSSH->setObjectName(QStringLiteral("tsSSH"));
    auto *ssh = new QGridLayout(tsSSH);
    ssh->setContentsMargins(0, 0, 0, 0);
    ssh->addWidget(label(QStringLiteral("Authentication kind:"), tsSSH), 0, 0);
    rbPassword = new QRadioButton(QStringLiteral("Password"), tsSSH);
    rbPassword->setObjectName(QStringLiteral("rbPassword"));
    // Password is checked by default, and public key is disabled, so only setConnection can check
    // it for a stored kind of 1.
    rbPassword->setChecked(true);
    rbPublicKey = new QRadioButton(QStringLiteral("Public key"), tsSSH);
    rbPublicKey->setObjectName(QStringLiteral("rbPublicKey"));
    rbPublicKey->setEnabled(false);
    auto *authRow = new QHBoxLayout;
    authRow->addWidget(rbPassword);
    authRow->addWidget(rbPublicKey);
    ssh->addLayout(authRow, 0, 1);
    SSHServerEdit = new QLineEdit(tsSSH);
    SSHServerEdit->setObjectName(QStringLiteral("SSHServerEdit"));
    seSSHPort = portBox("seSSHPort", tsSSH);
    SSHUserNameEdit = new QLineEdit(tsSSH);
    SSHUserNameEdit->setObjectName(QStringLiteral("SSHUserNameEdit"));
    SSHPasswordEdit = new QLineEdit(tsSSH);
    SSHPasswordEdit->setObjectName(QStringLiteral("SSHPasswordEdit"));
    SSHPasswordEdit->setEchoMode(QLineEdit::Password);
    ssh->addWidget(label(QStringLiteral("SSH Server:"), tsSSH), 1, 0);
    ssh->addWidget(SSHServerEdit, 1, 1);
    ssh->addWidget(label(QStringLiteral("SSH Port:"), tsSSH), 2, 0);
    ssh->addWidget(seSSHPort, 2, 1);
    ssh->addWidget(label(QStringLiteral("User name:"), tsSSH), 3, 0);
    ssh->addWidget(SSHUserNameEdit, 3, 1);
    ssh->addWidget(label(QStringLiteral("Password:"), tsSSH), 4, 0);
    ssh->addWidget(SSHPasswordEdit, 4, 1);
    // The two groups of radio buttons are independent.
    auto *modeBox = new QWidget(tsSSH);
    auto *modeRow = new QHBoxLayout(modeBox);
    modeRow->setContentsMargins(0, 0, 0, 0);
    // Qt makes radio buttons exclusive per parent widget, so giving this pair modeBox as parent
    // keeps it apart from the authentication pair on tsSSH.
    rbDirect = new QRadioButton(QStringLiteral("Direct SSH"), modeBox);
    rbDirect->setObjectName(QStringLiteral("rbDirect"));
    rbDirect->setChecked(true);
    rbLocalPF = new QRadioButton(QStringLiteral("Local Port Forwarding"), modeBox);
    rbLocalPF->setObjectName(QStringLiteral("rbLocalPF"));
    modeRow->addWidget(rbDirect);
    modeRow->addWidget(rbLocalPF);
    ssh->addWidget(modeBox, 5, 1);
    ListenPortLbl = label(QStringLiteral("Listen Port:"), tsSSH, "ListenPortLbl");
    seListenPort = portBox("seListenPort", tsSSH);
    ssh->addWidget(ListenPortLbl, 6, 0);
    ssh->addWidget(seListenPort, 6, 1);
    pcAdv->addWidget(tsSSH);
}

void TDBConnectionDlgFrm::alignLabels()
{
    // One label column for the page, the login panel, the lower panel and
    // the SSL and SSH pages, so that every field starts at the same place.
    const QList<QGridLayout *> grids{m_fields, qobject_cast<QGridLayout *>(PasswordPanel->layout()),
                                     qobject_cast<QGridLayout *>(LowerPanel->layout()),
                                     qobject_cast<QGridLayout *>(tsTLSFiles->layout()),
                                     qobject_cast<QGridLayout *>(tsSSH->layout())};
    // The first pass finds the widest label in column 0 of any grid, and the second pass makes
    // that width every grid's minimum for column 0. For labels 90 and 120 pixels wide, every
    // column 0 becomes at least 120.
    int width = 0;
    // A null grid is skipped by the loop condition; only QLabel widgets count, so check boxes and
    // panels in column 0 do not widen it.
    for (QGridLayout *g : grids)
        for (int r = 0; g && r < g->rowCount(); ++r)
            if (QLayoutItem *item = g->itemAtPosition(r, 0))
                if (auto *l = qobject_cast<QLabel *>(item->widget()))
                    width = std::max(width, l->sizeHint().width());
    // Every grid takes the gap of the field grid, so the fields line up as well as the labels.
    const int spacing = m_fields->horizontalSpacing();
    for (QGridLayout *g : grids) {
        if (!g)
            continue;
        g->setColumnMinimumWidth(0, width);
        g->setHorizontalSpacing(spacing);
        g->setColumnStretch(1, 1);
    }
}

void TDBConnectionDlgFrm::buildCommentsAndUserFields()
{
    opComments = new QWidget(PC);
    opComments->setObjectName(QStringLiteral("opComments"));
    auto *comments = new QVBoxLayout(opComments);
    comments->setContentsMargins(0, 0, 0, 0);
    c = new TTextEditorFrame(opComments);
    c->setObjectName(QStringLiteral("c"));
    comments->addWidget(c);
    PC->addTab(opComments, QStringLiteral("Comments"));

    tsUserFields = new QWidget(PC);
    tsUserFields->setObjectName(QStringLiteral("tsUserFields"));
    auto *fields = new QGridLayout(tsUserFields);
    for (int i = 0; i < 10; ++i) {
        // A two-digit, zero-padded number: i = 0 gives "01" and i = 9 gives "10", so the names run
        // USER_FIELD_01Edt to USER_FIELD_10Edt.
        const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        USER_FIELD_Edt[i] = new QLineEdit(tsUserFields);
        USER_FIELD_Edt[i]->setObjectName(QStringLiteral("USER_FIELD_%1Edt").arg(number));
        auto *l = label(QStringLiteral("User Field %1:").arg(number), tsUserFields);
        l->setBuddy(USER_FIELD_Edt[i]);
        fields->addWidget(l, i, 0);
        fields->addWidget(USER_FIELD_Edt[i], i, 1);
    }
    // Row 10, below the last field, takes the extra height, so the fields stay at the top.
    fields->setRowStretch(10, 1);
    PC->addTab(tsUserFields, QStringLiteral("User Fields"));
}

QString TDBConnectionDlgFrm::Comments() const
{
    return c->smEditor->text();
}

void TDBConnectionDlgFrm::setComments(const QString &Text)
{
    c->smEditor->setText(Text);
}

// Gives -1 for a type missing from kKinds; setConnection treats that as having no item.
int TDBConnectionDlgFrm::imageOfType(TDataSourceType Type)
{
    for (const KindItem &k : kKinds)
        if (k.type == Type)
            return k.image;
    return -1;
}

// Gives dsNone for an image missing from kKinds.
TDataSourceType TDBConnectionDlgFrm::typeOfImage(int Image)
{
    for (const KindItem &k : kKinds)
        if (k.image == Image)
            return k.type;
    return dsNone;
}

int TDBConnectionDlgFrm::selectedImage() const
{
    // With no item chosen, the image comes from the record's stored kind and may be -1; otherwise
    // it is the item's data.
    if (ConnectionTypeCombo->currentIndex() < 0)
        return imageOfType(m_connection.ConnectionType);
    const QVariant image = ConnectionTypeCombo->currentData();
    return image.isValid() ? image.toInt() : -1;
}

QString TDBConnectionDlgFrm::kindText(TDataSourceType Type)
{
    for (const KindItem &k : kKinds)
        if (k.type == Type)
            return QString::fromLatin1(k.text);
    // A kind missing from kKinds is named by its number, for example "Connection kind 42", and
    // shown as the combo's placeholder.
    return QStringLiteral("Connection kind %1").arg(int(Type));
}

bool TDBConnectionDlgFrm::shown(const QWidget *w) const
{
    // Visibility is checked relative to the dialog, so the answer holds before the dialog itself
    // is shown.
    return w->isVisibleTo(this);
}

void TDBConnectionDlgFrm::setBdeLines(const QStringList &lines)
{
    // Clearing first makes repeated calls replace the rows instead of appending.
    BDEVLE->setRowCount(0);
    for (const QString &line : lines) {
        const int row = BDEVLE->rowCount();
        BDEVLE->insertRow(row);
        // Splits at the first "=", so "PATH=a=b" gives the key "PATH" and the value "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        auto *key = new QTableWidgetItem(eq < 0 ? line : line.left(eq));
        // Remembers a line that had no "=", so it comes back as it was.
        key->setData(Qt::UserRole, eq >= 0);
        BDEVLE->setItem(row, 0, key);
        BDEVLE->setItem(row, 1, new QTableWidgetItem(eq < 0 ? QString() : line.mid(eq + 1)));
    }
}

QStringList TDBConnectionDlgFrm::bdeLines() const
{
    QStringList lines;
    for (int row = 0; row < BDEVLE->rowCount(); ++row) {
        const QTableWidgetItem *key = BDEVLE->item(row, 0);
        const QTableWidgetItem *value = BDEVLE->item(row, 1);
        const QString k = key ? key->text() : QString();
        const QString v = value ? value->text() : QString();
        // A row the user added has no mark, so it counts as a line without "=" and is written back
        // as a bare key while its value is empty. For example, "FLAG" comes back as "FLAG", or as
        // "FLAG=1" once a value of 1 is typed.
        const bool hadEquals = key && key->data(Qt::UserRole).toBool();
        if (!hadEquals && v.isEmpty())
            lines.append(k);
        else
            lines.append(k + QLatin1Char('=') + v);
    }
    return lines;
}

void TDBConnectionDlgFrm::setConnection(const TReaderConnection &Value)
{
    // Held for the whole fill, so the server box's text handlers do not run while widgets are
    // loaded.
    m_filling = true;
    m_connection = Value;
    // A kind the list has no item for is kept as it is and named in the
    // empty list's place; picking an item changes the kind.
    // A record of no kind yet (a new row) leaves the kind chosen.
    const int image = imageOfType(Value.ConnectionType);
    const int item = image >= 0 ? ConnectionTypeCombo->findData(image) : -1;
    // The item changes when the record has a kind, or when nothing is chosen yet. For example,
    // dsBDE gives image 10, its item is found, and the placeholder is cleared; a kind missing from
    // the table gives item -1, and the placeholder names it.
    if (Value.ConnectionType != dsNone || ConnectionTypeCombo->currentIndex() < 0) {
        ConnectionTypeCombo->setCurrentIndex(item);
        ConnectionTypeCombo->setPlaceholderText(item >= 0 ? QString()
                                                          : kindText(Value.ConnectionType));
    }
    // Read after the item is set, because it decides which widget gets DataBase below.
    const int shownImage = selectedImage();

    fe->setText(Value.SourceFile);
    mOleDbConnection->setPlainText(Value.Server);
    // For BDE the server box shows the BDE driver; for every other kind it shows the server.
    cbServer->setEditText(Value.ConnectionType == dsBDE ? Value.BDEDriver : Value.Server);
    // Images 7, 8 and 5 (SQLite, SQL Server CE and Interbase/Firebird in kKinds) keep their
    // database as a file. For them DataBase goes into the file box and replaces the SourceFile set
    // above.
    if (shownImage == 7 || shownImage == 8 || shownImage == 5)
        fe->setText(Value.DataBase);
    else
        DatabaseEd->setEditText(Value.DataBase);

    UserEdt->setText(Value.UserName);
    PasswordEdt->setText(Value.Password);
    NameEdt->setText(Value.Description);
    sePort->setValue(Value.Port);
    cbUseUnicode->setChecked(Value.UseUnicode);
    // An out-of-range TLS value leaves no item chosen, and workingConnection then keeps the stored
    // value.
    cbDBSecurity->setCurrentIndex(Value.TLS >= 0 && Value.TLS < cbDBSecurity->count() ? Value.TLS
                                                                                      : -1);
    cbUseCompression->setChecked(Value.Compress);
    feSSLKey->setText(Value.SSLKey);
    feSSLCert->setText(Value.SSLCert);
    SSLCASert->setText(Value.SSLCACert);
    const int connectAs = int(Value.OraConnectAs);
    cbConnectAs->setCurrentIndex(connectAs >= 0 && connectAs < cbConnectAs->count() ? connectAs
                                                                                    : -1);
    lv::StringList bde;
    // BDEParameters is split by lv::StringList into lines, which setBdeLines turns into table
    // rows.
    bde.setDelimitedText(Value.BDEParameters);
    setBdeLines(bde.items());
    cbUseTextMode->setChecked(Value.TextMode);
    chkAskForPassword->setChecked(Value.AskForPassword);
    cbAnsiDriver->setChecked(Value.AnsiDriver);
    SSHServerEdit->setText(Value.SSHServer);
    seSSHPort->setValue(Value.SSHPort);
    SSHUserNameEdit->setText(Value.SSHUserName);
    SSHPasswordEdit->setText(Value.SSHPassword);
    // A stored kind other than 0 or 1 leaves the radio buttons as they were.
    if (Value.SSHAuthenticationKind == 0)
        rbPassword->setChecked(true);
    else if (Value.SSHAuthenticationKind == 1)
        rbPublicKey->setChecked(true);
    if (Value.SSHConnectionKind == 0)
        rbDirect->setChecked(true);
    else if (Value.SSHConnectionKind == 1)
        rbLocalPF->setChecked(true);
    seListenPort->setValue(Value.SSHListenPort);
    AdditionalParametersEdt->setText(Value.AdditionalParameters);
    m_filling = false;
    // The fields follow the kind now, so the record reads back consistently
    // even before the dialog is shown; the server list waits for showing.
    showKind(false);
}

TReaderConnection TDBConnectionDlgFrm::Connection() const
{
    // The password is dropped only when "ask" is checked and its check box is visible for the
    // current kind.
    TReaderConnection r = workingConnection();
    // Asked for at connect time and never stored.
    if (chkAskForPassword->isChecked() && shown(chkAskForPassword))
        r.Password.clear();
    return r;
}

TReaderConnection TDBConnectionDlgFrm::workingConnection() const
{
    // Starts from the stored record, so fields that no widget holds keep their values.
    TReaderConnection r = m_connection;
    const int image = selectedImage();
    // The kind is replaced only when an item is chosen; otherwise the stored kind stays.
    if (ConnectionTypeCombo->currentIndex() >= 0 && image >= 0)
        r.ConnectionType = typeOfImage(image);
    r.SourceFile = fe->text();
    // The server box holds the BDE's driver for BDE connections and the
    // server for the others; its text goes back where it came from.
    if (image == 6 || image == 9)
        r.Server = mOleDbConnection->toPlainText();
    else if (image == 5)
        r.Server.clear();
    else if (image != 10)
        r.Server = cbServer->currentText();
    // Uses the same rule as setConnection, so a file-based database round-trips through the file
    // box.
    r.DataBase = (image == 7 || image == 8 || image == 5) ? fe->text() : DatabaseEd->currentText();
    r.UserName = UserEdt->text();
    r.Password = PasswordEdt->text();
    r.Description = NameEdt->text();
    r.Port = sePort->value();
    r.AnsiDriver = cbAnsiDriver->isChecked();
    // Unicode is stored as on only while its check box is visible for the kind.
    r.UseUnicode = shown(cbUseUnicode) && cbUseUnicode->isChecked();
    // A stored value the box has no item for is kept as it was.
    if (cbDBSecurity->currentIndex() >= 0)
        r.TLS = cbDBSecurity->currentIndex();
    r.Compress = cbUseCompression->isChecked();
    r.SSLKey = feSSLKey->text();
    r.SSLCert = feSSLCert->text();
    r.SSLCACert = SSLCASert->text();
    if (cbConnectAs->currentIndex() >= 0)
        r.OraConnectAs = ToraConnectAs(cbConnectAs->currentIndex());
    if (image == 10)
        r.BDEDriver = cbServer->currentText();
    lv::StringList bde(bdeLines());
    r.BDEParameters = bde.delimitedText();
    r.TextMode = cbUseTextMode->isChecked();
    r.AskForPassword = chkAskForPassword->isChecked();
    r.SSHServer = SSHServerEdit->text();
    r.SSHPort = seSSHPort->value();
    r.SSHUserName = SSHUserNameEdit->text();
    r.SSHPassword = SSHPasswordEdit->text();
    r.AdditionalParameters = AdditionalParametersEdt->text();
    // Any state but rbPassword checked stores 1, as does rbDirect for the connection kind below.
    r.SSHAuthenticationKind = rbPassword->isChecked() ? 0 : 1;
    r.SSHConnectionKind = rbDirect->isChecked() ? 0 : 1;
    r.SSHListenPort = seListenPort->value();
    return r;
}

// Returning true consumes the key; every other event goes to the base filter.
bool TDBConnectionDlgFrm::eventFilter(QObject *watched, QEvent *event)
{
    // "Connect as" is picked from its list only: typed keys are dropped.
    if (watched == cbConnectAs && event->type() == QEvent::KeyPress &&
        isTypedKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}
