// The connection editor behind the workspace's new, edit and clone commands:
// the dialog is filled from the repository row, and what the user confirms
// is written back to the repository (the password never in the clear).
#include <gtest/gtest.h>

#include "DBConnectionDialogUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "gui/Prompt.h"
#include "impDMun.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Does what a user does in the editor once it is shown, then presses OK or
// Cancel; remembers the caption it had.
struct EditorUser {
    std::function<void(TDBConnectionDlgFrm &)> act;
    bool ok = true;
    QString caption;
    bool seen = false;

    // Waits for the dialog to be up (its showing runs the event loop first).
    void arm(int tries = 200)
    {
        QTimer::singleShot(10, [this, tries] {
            auto *d = qobject_cast<TDBConnectionDlgFrm *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) {
                if (tries > 0)
                    arm(tries - 1);
                return;
            }
            seen = true;
            caption = d->windowTitle();
            if (act)
                act(*d);
            if (ok)
                d->OKBtn->click();
            else
                d->CancelBtn->click();
        });
    }
};

void choose(TDBConnectionDlgFrm &d, const QString &kind)
{
    d.ConnectionTypeCombo->setCurrentIndex(d.ConnectionTypeCombo->findText(kind));
    d.ConnectionTypeComboCloseUp();
}

class ConnectionEditorWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        impDM = &m_import;
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        lv::initializeTools(QStringLiteral(LUMIVANE_BIN_DIR));
        lv::test::deliverRepository(m_dir.path());
        lv::setConnectionEditorFactory(MakeConnectionEditor);
        const QString argument = QStringLiteral("REPOSITORY,") + m_dir.path();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        window = std::make_unique<TMFrm>(argument, m_dir.filePath(QStringLiteral("Lumivane.ini")));
        window->FormShow();
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
    }
    void TearDown() override
    {
        lv::setConnectionEditorFactory({});
        window.reset();
        mdm.reset();
        impDM = nullptr;
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }
    QString repository() const { return m_dir.filePath(QStringLiteral("db.sqlite")); }

    // The stored row of a connection: name, comments, type code, record and
    // the stored text as it is in the file.
    struct Stored {
        QString name;
        QString comments;
        int code = 0;
        TReaderConnection record;
        QString text;
    };
    Stored stored(int id) const
    {
        const auto rows = lv::test::sqliteRows(
            repository(), QStringLiteral("select CONNECTION_NAME, CONNECTION_COMMENTS, "
                                         "CONNECTION_TYPE, CONNECTION_PARAMETERS from "
                                         "CONNECTIONS where CONNECTION_ID = %1")
                              .arg(id));
        Stored s;
        if (rows.size() != 1)
            return s;
        s.name = rows[0][0].toString();
        s.comments = rows[0][1].toString();
        s.code = rows[0][2].toInt();
        s.text = lv::decodeBlobText(rows[0][3].toByteArray());
        OptionStringToConnection(s.text, s.record);
        return s;
    }
    int count() const
    {
        return lv::test::sqliteRows(repository(),
                                    QStringLiteral("select count(*) from CONNECTIONS"))[0][0]
            .toInt();
    }

    QList<lv::PromptRequest> requests;
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;

private:
    QTemporaryDir m_dir;
    TimpDM m_import;
};

} // namespace

TEST_F(ConnectionEditorWorkspace, NewEditAndCloneGoThroughTheDialog)
{
    const int before = count();

    // New: the dialog offers no JDBC and no user fields; Cancel stores nothing.
    EditorUser user;
    user.ok = false;
    user.act = [](TDBConnectionDlgFrm &d) {
        EXPECT_EQ(d.ConnectionTypeCombo->findText(QStringLiteral("JDBC")), -1);
        EXPECT_FALSE(d.PC->isTabVisible(d.PC->indexOf(d.tsUserFields)));
    };
    user.arm();
    window->AddConnectionActExecute();
    EXPECT_TRUE(user.seen);
    EXPECT_EQ(user.caption, QStringLiteral("New PostgreSQL connection properties"));
    EXPECT_EQ(count(), before);

    // New with OK: the row holds what was typed; the password is enciphered.
    user = {};
    user.act = [](TDBConnectionDlgFrm &d) {
        choose(d, QStringLiteral("PostgreSQL"));
        d.NameEdt->setText(QStringLiteral("Reports"));
        d.cbServer->setEditText(QStringLiteral("db.example.test"));
        d.DatabaseEd->setEditText(QStringLiteral("reports"));
        d.sePort->setValue(5433);
        d.UserEdt->setText(QStringLiteral("clerk"));
        d.PasswordEdt->setText(QStringLiteral("Pa55-word"));
        d.setComments(QStringLiteral("  nightly reports  "));
    };
    user.arm();
    window->AddConnectionActExecute();
    ASSERT_TRUE(user.seen);
    ASSERT_EQ(count(), before + 1) << (requests.isEmpty() ? "" : requests[0].text.toStdString());
    const int id = lv::test::sqliteRows(
                       repository(), QStringLiteral("select max(CONNECTION_ID) from CONNECTIONS"))
                       .value(0)
                       .value(0)
                       .toInt();
    Stored s = stored(id);
    EXPECT_EQ(s.name, QStringLiteral("Reports"));
    EXPECT_EQ(s.comments, QStringLiteral("nightly reports"));
    EXPECT_EQ(s.code, TSqlFrm::ConnectionTypeCode(dsPostgreSQL));
    EXPECT_EQ(s.record.ConnectionType, dsPostgreSQL);
    EXPECT_EQ(s.record.Server, QStringLiteral("db.example.test"));
    EXPECT_EQ(s.record.DataBase, QStringLiteral("reports"));
    EXPECT_EQ(s.record.Port, 5433);
    EXPECT_EQ(s.record.UserName, QStringLiteral("clerk"));
    EXPECT_EQ(s.record.Password, QStringLiteral("Pa55-word"));
    EXPECT_FALSE(s.text.contains(QLatin1String("Pa55-word")));

    // Edit: the dialog shows the row; the row's name wins; fields the dialog
    // does not show are kept.
    ASSERT_TRUE(mdm->adsConnections->locate({QStringLiteral("CONNECTION_ID")}, {id}));
    user = {};
    QString shownHost;
    QString shownName;
    user.act = [&](TDBConnectionDlgFrm &d) {
        shownHost = d.cbServer->currentText();
        shownName = d.NameEdt->text();
        d.sePort->setValue(6543);
    };
    user.arm();
    window->PropertiesActExecute();
    ASSERT_TRUE(user.seen);
    EXPECT_EQ(user.caption, QStringLiteral("Edit PostgreSQL connection properties"));
    EXPECT_EQ(shownHost, QStringLiteral("db.example.test"));
    EXPECT_EQ(shownName, QStringLiteral("Reports"));
    s = stored(id);
    EXPECT_EQ(s.record.Port, 6543);
    EXPECT_EQ(s.record.Password, QStringLiteral("Pa55-word"));

    // Clone: a second row, named as a copy, with no stamps of the original,
    // edited in the dialog before it is stored.
    user = {};
    QString cloneName;
    QStringList cloneStamps;
    user.act = [&](TDBConnectionDlgFrm &d) {
        cloneName = d.NameEdt->text();
        for (QLabel *l : {d.CreatedLbl, d.CreatedBy, d.UpdatedLbl, d.UpdatedBy})
            cloneStamps << l->text();
        d.NameEdt->setText(QStringLiteral("Reports copy"));
    };
    user.arm();
    window->SqlFrm1->CloneConnectionItemClick();
    ASSERT_TRUE(user.seen);
    EXPECT_EQ(user.caption, QStringLiteral("New PostgreSQL connection properties"));
    EXPECT_EQ(cloneName, QStringLiteral("Copy of Reports"));
    EXPECT_EQ(cloneStamps.join(QString()), QString()) << cloneStamps.join('|').toStdString();
    ASSERT_EQ(count(), before + 2);
    const auto names = lv::test::sqliteRows(
        repository(), QStringLiteral("select CONNECTION_NAME from CONNECTIONS where "
                                     "CONNECTION_ID > %1")
                          .arg(id));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0][0].toString(), QStringLiteral("Reports copy"));
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}
