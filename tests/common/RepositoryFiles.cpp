/*
 * Test helpers that make, fill and read SQLite repository files outside the program. The build's
 * cmake script can deliver a full repository, or the schema file can be split and run statement by
 * statement, and rows are read back through short-lived Qt SQL connections. Each helper opens its
 * own named connection, keeps every QSqlDatabase and QSqlQuery inside an inner block and removes
 * the connection after that block, so no handle is left when removeDatabase runs. Failures are
 * reported through gtest expectations and assertions rather than return values.
 */
#include "RepositoryFiles.h"

#include <gtest/gtest.h>

#include "VelTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

namespace lv::test {

void deliverRepository(const QString &folder)
{
    QProcess p;
    // cmake runs make-repository.cmake in script mode; the -D values must come before -P to be
    // defined for the script. The source and build paths are fixed into the test when it is
    // compiled.
    p.start(
        QStringLiteral("cmake"),
        {QStringLiteral("-DSQLITE3=sqlite3"),
         QStringLiteral("-DSCHEMA=" LUMIVANE_SOURCE_DIR "/resources/repository/schema.sql"),
         QStringLiteral("-DTARGET=") + QDir(folder).filePath(QStringLiteral("db.sqlite")),
         QStringLiteral("-DDEMO_TOOL=" LUMIVANE_BIN_DIR "/../tools/lumivane_make_demo"),
         QStringLiteral("-DDEMO_DATABASE=") + QDir(folder).filePath(QStringLiteral("demo.sqlite")),
         QStringLiteral("-P"),
         QStringLiteral(LUMIVANE_SOURCE_DIR "/resources/repository/make-repository.cmake")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // On a non-zero exit the script's standard error is printed with the failure.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

void prepareWorkspaceFolder(const QString &folder)
{
    // The zero-time timer posts an exit of its own, so exec returns at once even when no earlier
    // exit was pending.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    qputenv("LUMIVANE_CONFIG_DIR", QDir(folder).filePath(QStringLiteral("config")).toUtf8());
    lv::initializeTools(QStringLiteral(LUMIVANE_BIN_DIR));
    deliverRepository(folder);
}

int storeConnection(const QString &repositoryFile, const QString &name,
                    const TReaderConnection &connection, int typeCode)
{
    // On a table with ids 1 and 3 this gives 4; on an empty table max is NULL, so the value
    // converts to 0.
    const int id =
        sqliteRows(repositoryFile, QStringLiteral("select max(CONNECTION_ID) + 1 from CONNECTIONS"))
            .value(0)
            .value(0)
            .toInt();
    const QString db = QStringLiteral("test-store-connection");
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db);
        d.setDatabaseName(repositoryFile);
        EXPECT_TRUE(d.open());
        QSqlQuery q(d);
        q.prepare(QStringLiteral("insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME, "
                                 "CONNECTION_PARAMETERS, CONNECTION_TYPE) values (?, ?, ?, ?)"));
        q.addBindValue(id);
        q.addBindValue(name);
        q.addBindValue(lv::encodeBlobText(ConnectionToOptionString(connection)));
        q.addBindValue(typeCode);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // The generator moves past the id, as the program's own insert
        // moves it: a connection added later in the window gets a new one.
        QSqlQuery g(d);
        g.prepare(QStringLiteral("update ID_GENERATOR set ID = max(ID, ?) where ID_TYPE = 1"));
        g.addBindValue(id);
        EXPECT_TRUE(g.exec()) << g.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(db);
    return id;
}

void runSqlite(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("test-run-sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            ASSERT_TRUE(q.exec(sql))
                << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList repositorySchemaStatements()
{
    QFile f(QStringLiteral(LUMIVANE_SOURCE_DIR "/resources/repository/schema.sql"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QStringList lines;
    // Comment lines are dropped before splitting on ';', so a semicolon inside a comment cannot
    // cut a statement in two.
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines.append(line);
    QStringList statements;
    // The text after the last ';' is usually only a newline; trimmed to nothing, it is left out,
    // as are empty pieces between doubled semicolons.
    for (const QString &sql : lines.join(u'\n').split(u';'))
        if (!sql.trimmed().isEmpty())
            statements.append(sql);
    return statements;
}

void makeRepository(const QString &folder)
{
    const QStringList statements = repositorySchemaStatements();
    // An empty list means the schema file was missing or held only comments; asserting here stops
    // before an empty db.sqlite is made.
    ASSERT_FALSE(statements.isEmpty());
    runSqlite(QDir(folder).filePath(QStringLiteral("db.sqlite")), statements);
}

QStringList historyStatements(const QSqlDatabase &repository)
{
    QStringList out;
    QSqlQuery q(repository);
    EXPECT_TRUE(q.exec(QStringLiteral("select EXECUTED_SQL from SQL_EXECUTION_HISTORY "
                                      "order by SQL_EXECUTION_HISTORY_ID")))
        << q.lastError().text().toStdString();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QList<QVariantList> sqliteRows(const QString &file, const QString &sql)
{
    QList<QVariantList> rows;
    const QString name = QStringLiteral("test-sqlite-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QVariantList row;
            // Each row holds one value per result column, in column order; a query with no rows
            // gives an empty list.
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i));
            rows.append(row);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace lv::test
