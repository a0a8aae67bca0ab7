// Repository and SQLite files for tests, made and read outside the program.
#pragma once

#include <QList>
#include <QString>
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

// Every row of a query against an SQLite file.
QList<QVariantList> sqliteRows(const QString &file, const QString &sql);

} // namespace lv::test
