// The ODBC connection builder: the user picks an installed driver, answers
// the settings that driver asks for, and gets back a complete connection
// string that the driver has accepted.
//
// unixODBC drivers cannot show a window of their own when asked to complete
// a connection string, so the settings are asked here, through the prompt
// interface: first as the driver lists them while browsing a connection
// (SQLBrowseConnect), else as its set-up library describes them
// (odbcinst's properties), else the common keywords SERVER, PORT, DATABASE,
// UID and PWD. The answers are then completed by the driver itself
// (SQLDriverConnect) and the string it hands back is what the dialog keeps.
#pragma once

#include "DgUn.h"

#include <QString>
#include <QStringList>

class QListWidget;
class QPlainTextEdit;

class TODBCDlgFrm : public TDlgFrm {
    Q_OBJECT

public:
    explicit TODBCDlgFrm(QWidget *parent = nullptr);
    ~TODBCDlgFrm() override;

    QListWidget *DriversLb = nullptr;
    QPlainTextEdit *ConnectionMemo = nullptr;

    // The memo's string with the password the driver accepted, which the
    // memo does not show.
    QString connectionString() const;

    void FormShow();
    // Builds a connection string with the selected driver (double click).
    void DriversLbChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList m_hiddenItems;
};

// The builder while it is shown; null otherwise.
extern TODBCDlgFrm *ODBCDlgFrm;

// Shows the builder modally: after OK its connection string, otherwise
// Initial unchanged.
QString ShowOdbcBuilder(const QString &Initial);

namespace lv {

// One setting a driver asks for while a connection string is built.
struct OdbcKeyword {
    QString name;
    QString label; // what to ask; the name when the driver gives none
    QString value; // default or current value
    QStringList choices;
    bool required = false;
    bool password = false;
    bool fileName = false;
};

// Parses the "KEY:Label=?;*KEY2:Label2={a,b}" text of SQLBrowseConnect ("*"
// marks an optional keyword).
QList<OdbcKeyword> parseBrowseKeywords(const QString &text);

// The settings that a driver's set-up library describes (empty when it has
// none), without the data source's own name, description and driver.
QList<OdbcKeyword> odbcSetupKeywords(const QString &driver);

// Removes the items named Key (any case) from a connection string and
// returns the value of the first, unbraced; a null string when there is none.
QString takeConnectionItem(QString &connection, const QString &key);

} // namespace lv
