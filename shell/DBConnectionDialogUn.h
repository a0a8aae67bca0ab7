// The connection editor: one database connection's kind, name, server or
// file, database, login, port, TLS or SSH settings and kind-specific
// options. It shows only the fields the chosen kind uses, lists servers and
// databases, tests the connection, builds connection strings and previews the
// connection's tables. It never touches the repository: the caller writes
// Connection in, shows the dialog modally and reads Connection after OK.
#pragma once

#include "VelTypes.h"

#include <QComboBox>
#include <QDialog>
#include <QWidget>

#include <memory>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TTextEditorFrame;

namespace lv {
class ConnectionEditor;

// A combo box that says when its list is about to drop down and when its
// text is double-clicked, and whose list can be switched off (typed text
// only).
class ConnectionComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ConnectionComboBox(QWidget *parent = nullptr);
    void setListShown(bool shown);
    bool listShown() const { return m_listShown; }
    void showPopup() override;

signals:
    void aboutToDropDown();
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_listShown = true;
};

// A file name with a button that opens the file chooser.
class FileNameEdit : public QWidget {
    Q_OBJECT
public:
    explicit FileNameEdit(QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    // "Description|pattern;pattern|..." as the kinds give it.
    void setFilter(const QString &filter) { m_filter = filter; }
    QString filter() const { return m_filter; }
    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

private:
    void browse();
    QLineEdit *m_edit = nullptr;
    QToolButton *m_button = nullptr;
    QString m_filter;
};

} // namespace lv

class TDBConnectionDlgFrm : public QDialog {
    Q_OBJECT

public:
    explicit TDBConnectionDlgFrm(QWidget *parent = nullptr);
    ~TDBConnectionDlgFrm() override;

    // Writing keeps the whole record and fills the controls from it; reading
    // gives the kept record with the fields the dialog edits taken from the
    // controls.
    TReaderConnection Connection() const;
    void setConnection(const TReaderConnection &Value);

    // Only chooses the caption's first word ("New " or "Edit ").
    bool NewConnection = false;

    // The image index of the selected connection kind; while no item is
    // selected, that of the record's own kind (-1 when it has none).
    int selectedImage() const;
    // The kind's item text ("PostgreSQL").
    static QString kindText(TDataSourceType Type);
    // The comments as the editor holds them.
    QString Comments() const;
    void setComments(const QString &Text);
    // The image index that stands for a connection kind (-1 when none).
    static int imageOfType(TDataSourceType Type);
    static TDataSourceType typeOfImage(int Image);

    // Handlers, public so the workspace and tests can run them.
    void FormShow();
    void ConnectionTypeComboCloseUp();
    void cbServerChange();
    void cbServerExit();
    void DatabaseEdDropDown();
    void cbDBSecurityChange();
    void rbLocalPFClick();
    void OKBtnClick();
    void tbTestConnectionClick();
    void tbBuildConnectionStringClick();
    void btnBrowseDataClick();
    void btnOdbcAdminClick();
    void btnBDEClick();

    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QTabWidget *PC = nullptr;
    QWidget *tsGeneric = nullptr;
    QWidget *opComments = nullptr;
    QWidget *tsUserFields = nullptr;
    TTextEditorFrame *c = nullptr; // comments
    QToolButton *tbBuildConnectionString = nullptr;
    QToolButton *btnBDE = nullptr;
    QToolButton *btnOdbcAdmin = nullptr;
    QToolButton *btnBrowseData = nullptr;
    QToolButton *tbTestConnection = nullptr;
    QComboBox *ConnectionTypeCombo = nullptr;
    QLineEdit *NameEdt = nullptr;
    QLabel *ServerLbl = nullptr;
    lv::ConnectionComboBox *cbServer = nullptr;
    QLabel *ConStringLbl = nullptr;
    QPlainTextEdit *mOleDbConnection = nullptr;
    QLabel *feLbl = nullptr;
    lv::FileNameEdit *fe = nullptr;
    QLabel *DatabaseLbl = nullptr;
    lv::ConnectionComboBox *DatabaseEd = nullptr;
    QToolButton *sbRefreshDatabases = nullptr;
    QLabel *PortLbl = nullptr;
    QSpinBox *sePort = nullptr;
    QLabel *ConnectAsLbl = nullptr;
    QComboBox *cbConnectAs = nullptr;
    QWidget *PasswordPanel = nullptr;
    QLabel *UserLbl = nullptr;
    QLineEdit *UserEdt = nullptr;
    QLabel *PasswordLbl = nullptr;
    QLineEdit *PasswordEdt = nullptr;
    QCheckBox *chkAskForPassword = nullptr;
    QCheckBox *cbAnsiDriver = nullptr;
    QLabel *BDELbl = nullptr;
    QTableWidget *BDEVLE = nullptr;
    QLabel *ParametersLbl = nullptr;
    QLineEdit *AdditionalParametersEdt = nullptr;
    QWidget *LowerPanel = nullptr;
    QLabel *DBSecurityLbl = nullptr;
    QComboBox *cbDBSecurity = nullptr;
    QCheckBox *cbUseUnicode = nullptr;
    QCheckBox *cbUseTextMode = nullptr;
    QCheckBox *cbUseCompression = nullptr;
    QLabel *TimeOutLbl = nullptr;
    QSpinBox *seTimeOut = nullptr;
    QStackedWidget *pcAdv = nullptr;
    QWidget *tsSSL = nullptr;
    QWidget *tsSSH = nullptr;
    lv::FileNameEdit *feSSLKey = nullptr;
    lv::FileNameEdit *feSSLCert = nullptr;
    lv::FileNameEdit *SSLCASert = nullptr;
    // The three TLS files, shown "Via SSL" and "Via SSH".
    QWidget *tsTLSFiles = nullptr;
    QRadioButton *rbPassword = nullptr;
    QRadioButton *rbPublicKey = nullptr;
    QLineEdit *SSHServerEdit = nullptr;
    QSpinBox *seSSHPort = nullptr;
    QLineEdit *SSHUserNameEdit = nullptr;
    QLineEdit *SSHPasswordEdit = nullptr;
    QRadioButton *rbDirect = nullptr;
    QRadioButton *rbLocalPF = nullptr;
    QLabel *ListenPortLbl = nullptr;
    QSpinBox *seListenPort = nullptr;
    QLabel *CreatedLbl = nullptr;
    QLabel *CreatedBy = nullptr;
    QLabel *UpdatedLbl = nullptr;
    QLabel *UpdatedBy = nullptr;
    QLineEdit *USER_FIELD_Edt[10] = {};

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The connection page: its tool buttons, the field rows (kind, server
    // and database; login; parameters), the lower panel and its signals.
    void buildGeneralPage();
    QHBoxLayout *buildGeneralTools();
    void buildServerFields();
    void buildLoginPanel();
    void buildParameterFields();
    void connectGeneralPage();
    // Puts a label and its field on the next row of m_fields; a field
    // without a label spans both columns.
    void addFieldRow(QLabel *l, QWidget *w);
    void buildLowerPanel(QWidget *page);
    void buildSslPage();
    void buildSshPage();
    void buildCommentsAndUserFields();
    void alignLabels();
    void showKind(bool loadServers);
    // The record as the controls hold it, with the typed password even when
    // it is asked for at connect time: what a test or a listing uses.
    TReaderConnection workingConnection() const;
    void setBdeLines(const QStringList &lines);
    QStringList bdeLines() const;
    bool shown(const QWidget *w) const;

    TReaderConnection m_connection;
    QGridLayout *m_fields = nullptr;
    int m_fieldRow = 0; // the next free row of m_fields while building
    bool m_filling = false;
    bool m_typing = false;
};

// The editor that the workspace's new, edit and clone commands show.
std::unique_ptr<lv::ConnectionEditor> MakeConnectionEditor(QWidget *owner);
