#include "ODBCDlgUn.h"

#include "VelOdbc.h"
#include "VelTools.h"
#include "gui/Prompt.h"

#include "os/libs/OdbcInst.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

TODBCDlgFrm *ODBCDlgFrm = nullptr;

namespace {

const QString kCaption = QStringLiteral("ODBC Connection Builder");

// Set-up property types that are not asked for.
bool isAsked(int promptType)
{
    return promptType != ODBCINST_PROMPTTYPE_LABEL && promptType != ODBCINST_PROMPTTYPE_HIDDEN;
}

// The data source's own entries, which a connection string does not carry.
bool isDataSourceEntry(const QString &name)
{
    static const QStringList entries{
        QStringLiteral("Name"),     QStringLiteral("Description"), QStringLiteral("Driver"),
        QStringLiteral("Driver64"), QStringLiteral("Setup"),       QStringLiteral("Setup64"),
        QStringLiteral("Trace"),    QStringLiteral("TraceFile"),   QStringLiteral("DSN"),
        QStringLiteral("FileDSN"),  QStringLiteral("SaveFile")};
    return entries.contains(name, Qt::CaseInsensitive);
}

QString braced(QString driver)
{
    driver.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QStringLiteral("DRIVER={") + driver + QLatin1Char('}');
}

// The items of a connection string, split at each ';' outside braces.
QStringList connectionItems(const QString &text)
{
    QStringList items;
    int depth = 0;
    QString item;
    for (const QChar c : text) {
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && depth > 0)
            --depth;
        if (c == QLatin1Char(';') && depth == 0) {
            items.append(item.trimmed());
            item.clear();
        } else {
            item.append(c);
        }
    }
    items.append(item.trimmed());
    items.removeAll(QString());
    return items;
}

// What a driver hands back may list every keyword it knows, most of them
// empty, and an empty DSN in place of the driver (SQLite's does): such a
// string cannot be used to connect again. Empty items are left out and the
// driver is named when nothing names it.
QString usableConnectionString(const QString &completed, const QString &driver)
{
    QStringList kept;
    bool named = false;
    for (const QString &item : connectionItems(completed)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0 || item.mid(eq + 1).trimmed().isEmpty())
            continue;
        const QString key = item.left(eq).trimmed();
        named |= key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0 ||
                 key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0 ||
                 key.compare(QLatin1String("FILEDSN"), Qt::CaseInsensitive) == 0;
        kept.append(item);
    }
    if (!named)
        kept.prepend(braced(driver));
    return kept.join(QLatin1Char(';'));
}

QString diagnostics(const lv::OdbcDbcHandle &dbc)
{
    QString text;
    OdbcDiagText(SQL_HANDLE_DBC, dbc.get(), text);
    return text.trimmed();
}

// Asks the user for each keyword; appends "NAME=value" for each answer the
// driver needs. False when the user cancelled.
bool askKeywords(QWidget *parent, const QString &driver, const QList<lv::OdbcKeyword> &keywords,
                 QStringList &attributes)
{
    const QString title = driver + QStringLiteral(" settings");
    for (const lv::OdbcKeyword &k : keywords) {
        QString value = k.password ? QString() : k.value;
        if (k.fileName) {
            value = lv::Prompt::openFileName(parent, k.label, k.value);
            if (value.isEmpty() && k.required)
                return false;
        } else {
            QString label = k.label + QLatin1Char(':');
            if (!k.choices.isEmpty())
                label +=
                    QStringLiteral(" (") + k.choices.join(QStringLiteral(", ")) + QLatin1Char(')');
            if (!lv::Prompt::text(parent, title, label, value, k.password))
                return false;
        }
        // An optional setting left at the driver's own default stays out of
        // the string; the driver fills it in itself.
        if (value.isEmpty() || (!k.required && !k.password && value == k.value))
            continue;
        attributes.append(k.name + QLatin1Char('=') + lv::odbcValue(value));
    }
    return true;
}

// Browses a connection with the driver: it names what it still needs, the
// user answers, until the driver connects. True with the driver's complete
// connection string; false with an empty error when the driver cannot
// browse (or the user cancelled: then cancelled is set).
bool browseConnection(QWidget *parent, const QString &driver, QString &complete, QString &error,
                      bool &cancelled)
{
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString allocError;
    if (!OdbcAllocHandles(env, dbc, allocError))
        return false;
    QByteArray in = braced(driver).toUtf8();
    for (int round = 0; round < 16; ++round) {
        std::vector<SQLCHAR> out(4096);
        SQLSMALLINT outLength = 0;
        const SQLRETURN rc = lv::libs::odbc::SQLBrowseConnect(
            dbc.get(), reinterpret_cast<SQLCHAR *>(in.data()), SQLSMALLINT(in.size()), out.data(),
            SQLSMALLINT(out.size()), &outLength);
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(out.data()),
                                               qBound(0, int(outLength), int(out.size()) - 1));
        if (SQL_SUCCEEDED(rc)) {
            complete = text;
            lv::libs::odbc::SQLDisconnect(dbc.get());
            return true;
        }
        if (rc != SQL_NEED_DATA) {
            // A driver that cannot browse says so on its first answer.
            if (round > 0)
                error = diagnostics(dbc);
            return false;
        }
        QStringList attributes;
        if (!askKeywords(parent, driver, lv::parseBrowseKeywords(text), attributes)) {
            cancelled = true;
            lv::libs::odbc::SQLDisconnect(dbc.get());
            return false;
        }
        if (attributes.isEmpty()) {
            lv::libs::odbc::SQLDisconnect(dbc.get());
            return false;
        }
        in = attributes.join(QLatin1Char(';')).toUtf8();
    }
    lv::libs::odbc::SQLDisconnect(dbc.get());
    return false;
}

// Lets the driver complete a connection string and returns the whole of
// what it hands back. The settings were asked for already, so the driver is
// not asked to prompt: unixODBC's prompting loads a window plugin that
// does not exist here (it crashes the driver manager or fails with IM008 and
// hides the driver's own error).
bool completeConnection(const QString &input, QString &complete, QString &error)
{
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    if (!OdbcAllocHandles(env, dbc, error))
        return false;
    // A buffer of 1,024 characters serves nearly every driver; a longer
    // string is asked for again in full rather than cut.
    SQLSMALLINT size = 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<SQLWCHAR> out(size_t(size) + 1, 0);
        SQLSMALLINT outLength = 0;
        const SQLRETURN rc = lv::libs::odbc::SQLDriverConnectW(
            dbc.get(), nullptr, const_cast<SQLWCHAR *>(lv::odbcText(input)), SQL_NTS, out.data(),
            size, &outLength, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            error = diagnostics(dbc);
            return false;
        }
        lv::libs::odbc::SQLDisconnect(dbc.get());
        if (outLength < size || attempt == 1) {
            complete = QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data()),
                                          qBound(0, int(outLength), int(size) - 1));
            return true;
        }
        size = SQLSMALLINT(qMin(int(outLength) + 1, 32766));
    }
    return false;
}

} // namespace

namespace lv {

QList<OdbcKeyword> parseBrowseKeywords(const QString &text)
{
    QList<OdbcKeyword> result;
    for (const QString &item : connectionItems(text)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QString key = item.left(eq).trimmed();
        QString value = item.mid(eq + 1).trimmed();
        OdbcKeyword k;
        k.required = !key.startsWith(QLatin1Char('*'));
        if (!k.required)
            key.remove(0, 1);
        const int colon = key.indexOf(QLatin1Char(':'));
        k.name = colon < 0 ? key : key.left(colon);
        k.label = colon < 0 ? key : key.mid(colon + 1);
        if (value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}')))
            k.choices = value.mid(1, value.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        k.password = k.name.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
                     k.name.contains(QLatin1String("password"), Qt::CaseInsensitive);
        result.append(k);
    }
    return result;
}

QString takeConnectionItem(QString &connection, const QString &key)
{
    QString value;
    QStringList kept;
    for (const QString &item : connectionItems(connection)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq > 0 && item.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            if (value.isNull()) {
                QString v = item.mid(eq + 1).trimmed();
                if (v.startsWith(QLatin1Char('{')) && v.endsWith(QLatin1Char('}'))) {
                    v = v.mid(1, v.size() - 2);
                    v.replace(QStringLiteral("}}"), QStringLiteral("}"));
                }
                value = v.isNull() ? QStringLiteral("") : v;
            }
            continue;
        }
        kept.append(item);
    }
    if (!value.isNull())
        connection = kept.join(QLatin1Char(';'));
    return value;
}

QList<OdbcKeyword> odbcSetupKeywords(const QString &driver)
{
    namespace odbcinst = lv::libs::odbcinst;
    try {
        odbcinst::library().require();
    } catch (const lv::os::LibraryError &) {
        return {}; // the driver's settings are then typed by hand
    }
    QByteArray name = driver.toUtf8();
    HODBCINSTPROPERTY first = nullptr;
    if (odbcinst::ODBCINSTConstructProperties(name.data(), &first) != ODBCINST_SUCCESS || !first)
        return {};
    QList<OdbcKeyword> result;
    for (HODBCINSTPROPERTY p = first; p; p = p->pNext) {
        OdbcKeyword k;
        k.name = QString::fromUtf8(p->szName);
        if (k.name.isEmpty() || isDataSourceEntry(k.name) || !isAsked(p->nPromptType))
            continue;
        k.label = k.name;
        k.value = QString::fromUtf8(p->szValue);
        k.password = p->nPromptType == ODBCINST_PROMPTTYPE_TEXTEDIT_PASSWORD ||
                     k.name.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
                     k.name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
        k.fileName = p->nPromptType == ODBCINST_PROMPTTYPE_FILENAME;
        if (p->nPromptType == ODBCINST_PROMPTTYPE_LISTBOX ||
            p->nPromptType == ODBCINST_PROMPTTYPE_COMBOBOX) {
            for (char **d = p->aPromptData; d && *d; ++d)
                k.choices.append(QString::fromUtf8(*d));
        }
        result.append(k);
    }
    // The set-up library is often the driver itself, which the driver
    // manager keeps loaded: unloading it here leaves the driver manager with
    // a dangling handle and crashes the next connection, so it stays loaded.
    first->hDLL = nullptr;
    odbcinst::ODBCINSTDestructProperties(&first);
    return result;
}

} // namespace lv

TODBCDlgFrm::TODBCDlgFrm(QWidget *parent) : TDlgFrm(parent)
{
    setObjectName(QStringLiteral("ODBCDlgFrm"));
    setWindowTitle(kCaption);
    auto *layout = new QVBoxLayout(Panel2);
    auto *driversLabel = new QLabel(QStringLiteral("Instaled ODBC Drivers:"), Panel2);
    DriversLb = new QListWidget(Panel2);
    DriversLb->setObjectName(QStringLiteral("DriversLb"));
    DriversLb->setToolTip(QStringLiteral("Double click to create a connection string"));
    driversLabel->setBuddy(DriversLb);
    auto *memoLabel = new QLabel(QStringLiteral("Connection String:"), Panel2);
    ConnectionMemo = new QPlainTextEdit(Panel2);
    ConnectionMemo->setObjectName(QStringLiteral("ConnectionMemo"));
    memoLabel->setBuddy(ConnectionMemo);
    layout->addWidget(driversLabel);
    layout->addWidget(DriversLb, 2);
    layout->addWidget(memoLabel);
    layout->addWidget(ConnectionMemo, 1);
    resize(480, 380);

    connect(DriversLb, &QListWidget::itemDoubleClicked, this, [this] { DriversLbChange(); });
}

TODBCDlgFrm::~TODBCDlgFrm()
{
    if (ODBCDlgFrm == this)
        ODBCDlgFrm = nullptr;
}

void TODBCDlgFrm::showEvent(QShowEvent *event)
{
    TDlgFrm::showEvent(event);
    FormShow();
}

void TODBCDlgFrm::FormShow()
{
    DriversLb->clear();
    QStringList drivers;
    QString error;
    try {
        OdbcListDrivers(drivers, error);
    } catch (const std::exception &) {
        // No driver manager: the list stays as far as it was filled.
    }
    DriversLb->addItems(drivers);
}

void TODBCDlgFrm::DriversLbChange()
{
    const QListWidgetItem *item = DriversLb->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString driver = item->text();
    try {
        OdbcLoadApi();
    } catch (const std::exception &) {
        return;
    }
    QString input;
    QString error;
    bool cancelled = false;
    QString browsed;
    if (browseConnection(this, driver, browsed, error, cancelled)) {
        input = browsed.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive)
                    ? browsed
                    : braced(driver) + QLatin1Char(';') + browsed;
    } else if (cancelled) {
        return;
    } else if (!error.isEmpty()) {
        lv::Prompt::error(this, QStringLiteral("The driver did not accept the settings: ") + error);
        return;
    } else {
        QList<lv::OdbcKeyword> keywords = lv::odbcSetupKeywords(driver);
        if (keywords.isEmpty()) {
            // The keywords that ODBC itself defines (UID, PWD) and those
            // that network drivers share.
            const auto add = [&](const char *name, const char *label, bool password = false) {
                lv::OdbcKeyword k;
                k.name = QString::fromLatin1(name);
                k.label = QString::fromLatin1(label);
                k.password = password;
                keywords.append(k);
            };
            add("SERVER", "Server");
            add("PORT", "Port");
            add("DATABASE", "Database");
            add("UID", "User name");
            add("PWD", "Password", true);
        }
        QStringList attributes{braced(driver)};
        if (!askKeywords(this, driver, keywords, attributes))
            return;
        input = attributes.join(QLatin1Char(';'));
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString complete;
    const bool ok = completeConnection(input, complete, error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // The driver's own words; they never carry the string itself.
        lv::Prompt::error(this, QStringLiteral("The driver did not accept the settings: ") + error);
        return;
    }
    // The password stays out of sight; it is added back to the string the
    // builder hands over.
    QString shown = usableConnectionString(complete, driver);
    m_hiddenItems.clear();
    for (const char *key : {"PWD", "Password"}) {
        const QString value = lv::takeConnectionItem(shown, QLatin1String(key));
        if (!value.isNull())
            m_hiddenItems.append(QLatin1String(key) + QLatin1Char('=') + lv::odbcValue(value));
    }
    ConnectionMemo->setPlainText(shown);
}

QString TODBCDlgFrm::connectionString() const
{
    const QString text = ConnectionMemo->toPlainText().trimmed();
    if (text.isEmpty() || m_hiddenItems.isEmpty())
        return ConnectionMemo->toPlainText();
    // A password typed into the memo by hand wins.
    QString probe = text;
    if (!lv::takeConnectionItem(probe, QStringLiteral("PWD")).isNull() ||
        !lv::takeConnectionItem(probe, QStringLiteral("Password")).isNull())
        return ConnectionMemo->toPlainText();
    QString result = text;
    if (!result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    return result + m_hiddenItems.join(QLatin1Char(';'));
}

QString ShowOdbcBuilder(const QString &Initial)
{
    auto dialog = std::make_unique<TODBCDlgFrm>();
    ODBCDlgFrm = dialog.get();
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QString result = accepted ? dialog->connectionString() : Initial;
    dialog.reset();
    return result;
}
