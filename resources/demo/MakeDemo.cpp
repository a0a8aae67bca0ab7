// Build-time tool: writes the small SQLite database that a new user can try
// the program on, and stores one connection to it in a repository.
//
//   lumivane_make_demo REPOSITORY DEMO_DATABASE
//
// The database is written only when the file does not exist yet; the
// connection row is always added. The row's stored text comes from the
// program's own option-text routines, so it reads back as any row the
// program writes.
#include "VelTools.h"
#include "VelTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>

namespace {

// Tables come before the view that joins them, and customers and products before the orders and
// items that refer to them; writeDemoDatabase runs them in this order inside one transaction,
// stopping at the first failure.
const char *const DemoStatements[] = {
    "create table customers (customer_id integer primary key, name varchar(60) not null, "
    "city varchar(40), country varchar(40))",
    "create table products (product_id integer primary key, name varchar(60) not null, "
    "unit_price numeric(10,2) not null)",
    "create table orders (order_id integer primary key, customer_id integer not null "
    "references customers(customer_id), order_date date not null)",
    "create table order_items (order_id integer not null references orders(order_id), "
    "product_id integer not null references products(product_id), quantity integer not null, "
    "primary key (order_id, product_id))",
    "create view order_totals as select o.order_id, c.name as customer, o.order_date, "
    "sum(i.quantity * p.unit_price) as total from orders o join customers c on c.customer_id = "
    "o.customer_id join order_items i on i.order_id = o.order_id join products p on p.product_id "
    "= i.product_id group by o.order_id, c.name, o.order_date",
    "insert into customers values (1, 'Harbour Books', 'Lisbon', 'Portugal'), "
    "(2, 'Northwind Cycles', 'Oslo', 'Norway'), (3, 'Maple & Co', 'Toronto', 'Canada'), "
    "(4, 'Sunrise Bakery', 'Osaka', 'Japan'), (5, 'Café Lumière', 'Lyon', 'France')",
    "insert into products values (1, 'Notebook', 3.50), (2, 'Fountain pen', 24.90), "
    "(3, 'Desk lamp', 39.00), (4, 'Paper, A4 ream', 5.25), (5, 'Stapler', 8.75)",
    "insert into orders values (1, 1, '2024-01-15'), (2, 2, '2024-02-03'), "
    "(3, 1, '2024-02-20'), (4, 3, '2024-03-11'), (5, 5, '2024-03-30')",
    "insert into order_items values (1, 1, 10), (1, 2, 1), (2, 3, 2), (2, 4, 5), (3, 5, 3), "
    "(4, 1, 25), (4, 4, 10), (5, 2, 2), (5, 3, 1)",
};

// The query object is reused, so each call replaces its previous result; a failure becomes
// std::runtime_error carrying the SQL text and the driver's message, which main prints.
void exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

// For "demo.db" every statement runs against "demo.db.new", which is renamed to "demo.db" only
// after the commit.
void writeDemoDatabase(const QString &file)
{
    // Written under another name and renamed, so a failed run leaves no
    // half-made database behind.
    const QString partial = file + QStringLiteral(".new");
    // Removes a partial file from an earlier failed run, so SQLite starts an empty database
    // instead of adding to old tables.
    QFile::remove(partial);
    // A named connection keeps this one apart from Qt's default connection; removeDatabase below
    // must use the same name.
    const QString name = QStringLiteral("demo-database");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(partial);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        exec(q, QStringLiteral("begin"));
        for (const char *sql : DemoStatements)
            exec(q, QString::fromUtf8(sql));
        exec(q, QStringLiteral("commit"));
        // Releases the result and the connection before the block ends, so no handle is still in
        // use when removeDatabase runs.
        q.finish();
        db.close();
    }
    // Called outside the block, after db and q are destroyed, because Qt keeps a connection that
    // still has live handles.
    QSqlDatabase::removeDatabase(name);
    // QFile::rename does not overwrite an existing file, so a file that appeared at the target
    // makes the run fail and removes the partial copy.
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        throw std::runtime_error(("cannot create " + file).toStdString());
    }
}

void addDemoConnection(const QString &repository, const QString &demoFile)
{
    TReaderConnection c;
    c.ConnectionType = dsSqLite;
    c.Description = QStringLiteral("Demo database (SQLite)");
    // The path is stored absolute, so the connection still finds the file when the program runs
    // from another directory.
    c.DataBase = QFileInfo(demoFile).absoluteFilePath();
    const QString stored = ConnectionToOptionString(c);

    const QString name = QStringLiteral("demo-repository");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(repository);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        // "begin immediate" takes SQLite's write lock at once, so no other writer can move the
        // generator between the increment and the read below.
        exec(q, QStringLiteral("begin immediate"));
        // The id comes from the repository's generator, as the program's own
        // rows do.
        exec(q, QStringLiteral("update ID_GENERATOR set ID = ID + 1 where ID_TYPE = 1"));
        // No matching generator row means the repository cannot hand out an id; more than one
        // would make the id ambiguous, so both are refused.
        if (q.numRowsAffected() != 1)
            throw std::runtime_error("the repository has no connection id generator");
        exec(q, QStringLiteral("select ID from ID_GENERATOR where ID_TYPE = 1"));
        q.next();
        // The value read is the one just incremented: a generator at 41 becomes 42, and the row
        // gets id 42.
        const int id = q.value(0).toInt();
        // Releases the select's result before q is prepared for the insert.
        q.finish();
        if (!q.prepare(QStringLiteral(
                "insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME, CONNECTION_PARAMETERS, "
                "CONNECTION_COMMENTS, CREATED, CREATED_BY, CHANGED, CHANGED_BY, CONNECTION_TYPE) "
                "values (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
            throw std::runtime_error(q.lastError().text().toStdString());
        const QDateTime now = QDateTime::currentDateTime();
        const QString user =
            WindowsUserName.isEmpty() ? QStringLiteral("Unknown") : WindowsUserName;
        // Bind values follow the placeholder order of the insert, so reordering these lines shifts
        // every column.
        q.addBindValue(id);
        q.addBindValue(c.Description);
        // CONNECTION_PARAMETERS gets the option text in the form lv::encodeBlobText returns, not
        // the raw text.
        q.addBindValue(lv::encodeBlobText(stored));
        q.addBindValue(QStringLiteral("A small database to try the program on."));
        q.addBindValue(now);
        q.addBindValue(user);
        q.addBindValue(now);
        q.addBindValue(user);
        q.addBindValue(349);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        // An error thrown before this point skips the commit, so neither the new id nor the row is
        // committed.
        exec(q, QStringLiteral("commit"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name is argument 0, so a size of 3 means the repository at 1 and the demo
    // database at 2.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: lumivane_make_demo REPOSITORY DEMO_DATABASE\n");
        return 2;
    }
    try {
        lv::initializeTools();
        // SQLite creates a missing file on open, so a repository that does not exist is refused
        // here rather than made empty.
        if (!QFileInfo::exists(args.at(1)))
            throw std::runtime_error(("no repository at " + args.at(1)).toStdString());
        // An existing demo database is left untouched, while the connection row is always added,
        // so two runs add two rows.
        if (!QFileInfo::exists(args.at(2)))
            writeDemoDatabase(args.at(2));
        addDemoConnection(args.at(1), args.at(2));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumivane_make_demo: %s\n", e.what());
        // Exit code 1 covers every failure after the arguments check, and 2 a wrong argument
        // count.
        return 1;
    }
    return 0;
}
