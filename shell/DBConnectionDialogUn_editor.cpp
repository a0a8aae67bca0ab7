// The connection editor as the workspace uses it for its new, edit and clone
// commands: the dialog filled from a repository row and read back after OK.
#include "DBConnectionDialogUn.h"

#include "SqlUn.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>

namespace {

class RepositoryConnectionEditor : public lv::ConnectionEditor {
public:
    explicit RepositoryConnectionEditor(QWidget *owner) : m_dialog(new TDBConnectionDlgFrm(owner))
    {}
    // The owner may have freed the dialog already.
    ~RepositoryConnectionEditor() override { delete m_dialog; }

    void setStamps(const QString &created, const QString &createdBy, const QString &changed,
                   const QString &changedBy) override
    {
        m_dialog->CreatedLbl->setText(created);
        m_dialog->CreatedBy->setText(createdBy);
        m_dialog->UpdatedLbl->setText(changed);
        m_dialog->UpdatedBy->setText(changedBy);
    }
    void setConnectionName(const QString &name) override
    {
        m_name = name;
        m_dialog->NameEdt->setText(name);
    }
    QString connectionName() const override { return m_dialog->NameEdt->text(); }
    void setComments(const QString &comments) override { m_dialog->setComments(comments); }
    QString comments() const override { return m_dialog->Comments(); }
    void setRepositoryMode() override
    {
        QComboBox *kinds = m_dialog->ConnectionTypeCombo;
        const int jdbc = kinds->findData(TDBConnectionDlgFrm::imageOfType(dsJDBC));
        if (jdbc >= 0)
            kinds->removeItem(jdbc);
        m_dialog->PC->setTabVisible(m_dialog->PC->indexOf(m_dialog->tsUserFields), false);
    }
    void SetConnection(const TReaderConnection &connection) override
    {
        m_dialog->setConnection(connection);
        // The row's name is the connection's name.
        if (!m_name.isEmpty())
            m_dialog->NameEdt->setText(m_name);
    }
    TReaderConnection GetConnection() const override { return m_dialog->Connection(); }
    void setNewConnection(bool isNew) override { m_dialog->NewConnection = isNew; }
    bool execute() override { return m_dialog->exec() == QDialog::Accepted; }

private:
    QPointer<TDBConnectionDlgFrm> m_dialog;
    QString m_name;
};

} // namespace

std::unique_ptr<lv::ConnectionEditor> MakeConnectionEditor(QWidget *owner)
{
    return std::make_unique<RepositoryConnectionEditor>(owner);
}
