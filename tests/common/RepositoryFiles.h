// Repository and SQLite files for tests, made and read outside the program.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct TReaderConnection;

namespace lv::test {

// Runs the build's own repository delivery (the empty repository and the
// demo database with its connection) into a folder.
void deliverRepository(const QString &folder);

// Makes `folder` the home of a workspace test: spends an exit that an earlier
// window posted (an exit ends every later modal loop at once), keeps the
// per-user settings in `folder`/config, reads the tools' start-up values
// from the build and delivers the repository into `folder`.
void prepareWorkspaceFolder(const QString &folder);

// Stores a connection row in the repository file the way the connection
// editor does, under the next free id and with the program's type code;
// returns the id.
int storeConnection(const QString &repositoryFile, const QString &name,
                    const TReaderConnection &connection, int typeCode);

// Runs statements on an SQLite file (made when missing); one that fails
// fails the test, naming the statement.
void runSqlite(const QString &file, const QStringList &statements);
// The statements of the repository's schema, its comment lines left out.
QStringList repositorySchemaStatements();
// Makes an empty repository, `folder`/db.sqlite, from the schema alone.
void makeRepository(const QString &folder);

// The statements of the history in a repository, oldest first, read through
// the connection given (the program's own).
QStringList historyStatements(const QSqlDatabase &repository);

// Every row of a query against an SQLite file.
QList<QVariantList> sqliteRows(const QString &file, const QString &sql);

} // namespace lv::test
