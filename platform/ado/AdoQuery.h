// The statement objects of an ADO connection: a data set that opens rows
// and a command that runs a statement without any. Neither parses
// parameters: the text goes to the provider as it stands, and neither sets
// a command time-out (a statement may run as long as it needs).
#pragma once

#include "AdoConnection.h"

namespace lv {

class AdoDataSet {
public:
    explicit AdoDataSet(AdoConnection &connection) : m_connection(&connection) {}
    QString commandText;
    // Opens the connection first when it is closed; throws DbError.
    std::unique_ptr<RowSource> open() { return m_connection->openQuery(commandText); }
    AdoConnection &connection() const { return *m_connection; }

private:
    AdoConnection *m_connection;
};

class AdoCommand {
public:
    explicit AdoCommand(AdoConnection &connection) : m_connection(&connection) {}
    QString commandText;
    // The rows the statement touched, as the stack reports them; opens the
    // connection first when it is closed; throws DbError.
    qint64 execute() { return m_connection->execute(commandText); }
    AdoConnection &connection() const { return *m_connection; }

private:
    AdoConnection *m_connection;
};

} // namespace lv
