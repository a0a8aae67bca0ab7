// Workspace tabs over a real repository file made from the shipped schema.
#include <gtest/gtest.h>

#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlUn.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

namespace {

void runSql(const QString &folder, const QStringList &statements)
{
    lv::test::runSqlite(QDir(folder).filePath(QStringLiteral("db.sqlite")), statements);
}

using lv::test::makeRepository;

class WorkspaceRepository : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override
    {
        window.reset();
        mdm.reset();
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString folder() const { return m_dir.path(); }

    void start()
    {
        const QString argument = QStringLiteral("REPOSITORY,") + folder();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        window = std::make_unique<TMFrm>(argument, m_dir.filePath(QStringLiteral("Lumivane.ini")));
        window->FormShow();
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
};

QString currentName(TSqlFrm *frame)
{
    const QModelIndex current = frame->ConnectionsGrid->currentIndex();
    const int column =
        frame->dsConnLookup->dataSet()->fieldIndex(QStringLiteral("CONNECTION_NAME"));
    return frame->ConnectionsGrid->model()->index(current.row(), column).data().toString();
}

// The grid's visible columns in screen order: the kind's picture, then the
// name.
QStringList shownColumns(TSqlFrm *frame)
{
    QStringList shown;
    QHeaderView *header = frame->ConnectionsGrid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v)
        if (!header->isSectionHidden(header->logicalIndex(v)))
            shown.append(frame->dsConnLookup->dataSet()
                             ->fieldDefs()
                             .at(header->logicalIndex(v))
                             .name.toUpper());
    return shown;
}

} // namespace

TEST_F(WorkspaceRepository, TabsShareOneCurrentConnectionRow)
{
    makeRepository(folder());
    runSql(folder(), {"insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME) values "
                      "(1, 'gamma'), (2, 'Alpha'), (3, 'beta')"});
    start();
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    TSqlFrm *first = window->SqlFrm1;
    window->AddPage();
    TSqlFrm *second = window->SqlFrm1;
    ASSERT_NE(first, second);

    for (TSqlFrm *f : {first, second}) {
        ASSERT_EQ(f->ConnectionsGrid->model()->rowCount(), 3);
        EXPECT_EQ(shownColumns(f), QStringList({"CONNECTION_TYPE", "CONNECTION_NAME"}));
    }
    EXPECT_EQ(currentName(first), QStringLiteral("Alpha"));

    // Moving in one tab moves every tab, and the data set.
    second->ConnectionsGrid->setCurrentIndex(second->ConnectionsGrid->model()->index(2, 0));
    EXPECT_EQ(mdm->adsConnections->recNo(), 3);
    EXPECT_EQ(currentName(first), QStringLiteral("gamma"));

    // ...and moving the data set moves the grids.
    mdm->adsConnections->first();
    EXPECT_EQ(currentName(first), QStringLiteral("Alpha"));
    EXPECT_EQ(currentName(second), QStringLiteral("Alpha"));
    mdm->adsConnections->next();

    // Activating a tab reads the list again (another program added a row)
    // and keeps the current row.
    runSql(folder(), {"insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME) values "
                      "(4, 'Aardvark')"});
    window->PC->setCurrentIndex(0);
    EXPECT_EQ(first->ConnectionsGrid->model()->rowCount(), 4);
    EXPECT_EQ(mdm->adsConnections->fieldByName(QStringLiteral("CONNECTION_NAME")).asString(),
              QStringLiteral("beta"));
    EXPECT_EQ(currentName(first), QStringLiteral("beta"));
    EXPECT_EQ(currentName(second), QStringLiteral("beta"));
    EXPECT_EQ(shownColumns(first), QStringList({"CONNECTION_TYPE", "CONNECTION_NAME"}));
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(WorkspaceRepository, MissingRepositoryLeavesEmptyListsAndCreatesNothing)
{
    start();
    EXPECT_FALSE(mdm->LastError().isEmpty());
    window->AddPage();
    window->PC->setCurrentIndex(0);
    for (TSqlFrm *f : window->findChildren<TSqlFrm *>())
        EXPECT_EQ(f->ConnectionsGrid->model()->rowCount(), 0);
    EXPECT_TRUE(requests.isEmpty()) << "tab switches do not repeat the error";
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(QStringLiteral("db.sqlite"))));
}

TEST_F(WorkspaceRepository, SingleConnectionModeClosesTheConnectionList)
{
    makeRepository(folder());
    runSql(folder(), {"insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME) values (1, 'a')"});
    mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane")}, folder());
    window = std::make_unique<TMFrm>(QStringLiteral("SQLITE,,/tmp/x.db,,,0"),
                                     QDir(folder()).filePath(QStringLiteral("Lumivane.ini")));
    window->FormShow();
    EXPECT_TRUE(window->SingleConnectionMode());
    EXPECT_FALSE(mdm->adsConnections->active());
    EXPECT_EQ(window->SqlFrm1->ConnectionsGrid->model(), nullptr);
    EXPECT_EQ(window->SqlFrm1->FConnection.ConnectionType, dsSqLite);
}
