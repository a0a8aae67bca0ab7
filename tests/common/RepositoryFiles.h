// Repository and SQLite files for tests, made and read outside the program.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace lv::test {

// Runs the build's own repository delivery (the empty repository and the
// demo database with its connection) into a folder.
void deliverRepository(const QString &folder);

// Every row of a query against an SQLite file.
QList<QVariantList> sqliteRows(const QString &file, const QString &sql);

} // namespace lv::test
