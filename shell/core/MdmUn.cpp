#include "MdmUn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>

#include "VelTools.h"
#include "dataset/SqlResolver.h"

TMdm *Mdm = nullptr;

namespace {

const QString RepositoryFileName = QStringLiteral("db.sqlite");

// How long a write waits for another program's write to the shared file.
constexpr qint64 RepositoryBusyMs = 30000;

// Waits in short, even steps. SQLite's own busy wait backs off to sleeps of
// 100 ms, and a program that writes in bursts in another process then takes
// the freed lock first, again and again, until the waiter gives up with
// "database is locked"; polling as often as the others gives it its turn.
int waitForRepositoryLock(void *, int count)
{
    thread_local QElapsedTimer waited;
    if (count == 0)
        waited.start();
    if (waited.elapsed() >= RepositoryBusyMs)
        return 0;
    ::usleep(useconds_t(1000 + QRandomGenerator::global()->bounded(2000)));
    return 1;
}

void installRepositoryBusyWait(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return; // the connect option's plain time-out stays
    if (auto *native = *static_cast<sqlite3 *const *>(handle.constData()))
        sqlite3_busy_handler(native, waitForRepositoryLock, nullptr);
}

} // namespace

TMdm::TMdm(QObject *parent, const QStringList &arguments, const QString &programFolder)
    : QObject(parent), m_folder(RepositoryFolder(arguments, programFolder))
{
    setObjectName(QStringLiteral("Mdm"));
    if (!Mdm)
        Mdm = this;

    adc = new lv::SqlConnection(QStringLiteral("QSQLITE"), this);
    adc->setObjectName(QStringLiteral("adc"));
    adc->beforeConnect = [this](lv::SqlConnection &c) { adcBeforeConnect(c); };

    adsConnections = new lv::SqlDataSet(adc, this);
    adsConnections->setObjectName(QStringLiteral("adsConnections"));
    adsConnections->setCommandText(
        QStringLiteral("select * from CONNECTIONS order by CONNECTION_NAME"));
    adsConnections->setUpdateTable(QStringLiteral("CONNECTIONS"),
                                   {QStringLiteral("CONNECTION_ID")});
    // Read whole, so no read transaction stays open on the shared file.
    adsConnections->setFetchAll(true);
    adsConnections->beforePost = [this](lv::DataSet &d) { adsConnectionsBeforePost(d); };

    adsSqlBuffer = new lv::SqlDataSet(adc, this);
    adsSqlBuffer->setObjectName(QStringLiteral("adsSqlBuffer"));
    adsSqlBuffer->setCommandText(QStringLiteral("select * from SQL_EXECUTION_HISTORY order by 1"));
    adsSqlBuffer->setUpdateTable(QStringLiteral("SQL_EXECUTION_HISTORY"),
                                 {QStringLiteral("SQL_EXECUTION_HISTORY_ID")});
    adsSqlBuffer->setFetchAll(true);
    adsSqlBuffer->onNewRecord = [this](lv::DataSet &d) { adsSqlBufferNewRecord(d); };
    adsSqlBuffer->beforePost = [this](lv::DataSet &d) { adsSqlBufferBeforePost(d); };

    adsGetId = new lv::SqlDataSet(adc, this);
    adsGetId->setObjectName(QStringLiteral("adsGetId"));
    adsGetId->setFetchAll(true);
    // GetID holds the transaction; the row write joins it.
    adsGetId->setResolver(std::make_shared<lv::SqlResolver>(
        adc->connectionName(), QStringLiteral("ID_GENERATOR"),
        QStringList{QStringLiteral("ID_TYPE")}, lv::SqlResolver::Transaction::Caller));

    DataModuleCreate();
}

TMdm::~TMdm()
{
    // The data sets go before the connection they read from.
    delete adsGetId;
    delete adsSqlBuffer;
    delete adsConnections;
    delete adc;
    if (Mdm == this)
        Mdm = nullptr;
}

QString TMdm::RepositoryFolder(const QStringList &arguments, const QString &programFolder)
{
    if (arguments.size() > 1 && !arguments.at(1).isEmpty()) {
        const QStringList fields = arguments.at(1).split(QLatin1Char(','));
        if (fields.size() == 2)
            return fields.at(1);
    }
    return programFolder;
}

QString TMdm::RepositoryFile() const
{
    return QDir(m_folder).filePath(RepositoryFileName);
}

void TMdm::DataModuleCreate()
{
    try {
        adc->open();
        installRepositoryBusyWait(adc->database());
        adsSqlBuffer->open();
        adsConnections->open();
    } catch (const std::exception &e) {
        const QString reason = dynamic_cast<const lv::DataSetError *>(&e)
                                   ? static_cast<const lv::DataSetError &>(e).message()
                                   : QString::fromUtf8(e.what());
        m_lastError = QStringLiteral("The repository \"%1\" could not be opened: %2")
                          .arg(QDir::toNativeSeparators(RepositoryFile()), reason);
        // Start-up goes on with empty lists; actions on them report the
        // closed data set.
        adsSqlBuffer->close();
        adsConnections->close();
        adc->close();
    }
}

void TMdm::adcBeforeConnect(lv::SqlConnection &Sender)
{
    const QString file = RepositoryFile();
    // The program never creates the repository: "mode=rw" makes SQLite fail
    // on a missing file instead of creating an empty one.
    QString uri =
        QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
    uri += QLatin1String("?mode=rw");
    QSqlDatabase db = Sender.database();
    db.setDatabaseName(uri);
    // Another copy of the program may share the file: wait for its write
    // transaction instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=30000"));
}

int TMdm::GetID(int ID_TYPE)
{
    adc->open();
    // Every write of the repository starts here (new ids), so a connection
    // opened again gets the wait too.
    installRepositoryBusyWait(adc->database());
    lv::SqlTransaction transaction(adc->database());
    adsGetId->close();
    const auto closeAfter = qScopeGuard([this] { adsGetId->close(); });
    adsGetId->setCommandText(QStringLiteral("select * from  ID_GENERATOR where ID_TYPE=") +
                             QString::number(ID_TYPE));
    adsGetId->open();
    if (adsGetId->isEmpty())
        throw lv::DataSetError(
            QStringLiteral("The repository has no ID_GENERATOR row for id type %1").arg(ID_TYPE));
    if (adsGetId->recordCount() > 1)
        throw lv::DataSetError(
            QStringLiteral("The repository has %1 ID_GENERATOR rows for id type %2")
                .arg(adsGetId->recordCount())
                .arg(ID_TYPE));
    lv::Field id = adsGetId->fieldByName(QStringLiteral("ID"));
    bool ok = false;
    const double last = id.value().toDouble(&ok);
    if (id.isNull() || !ok || std::floor(last) != last)
        throw lv::DataSetError(
            QStringLiteral("The ID_GENERATOR row for id type %1 holds no whole number: \"%2\"")
                .arg(ID_TYPE)
                .arg(id.asString()));
    // Ids are 32-bit: refuse before the row changes.
    if (last + 1 > double(std::numeric_limits<qint32>::max()) ||
        last + 1 < double(std::numeric_limits<qint32>::min()))
        throw lv::DataSetError(
            QStringLiteral("No further id of type %1 can be handed out: %2 is %3")
                .arg(ID_TYPE)
                .arg(QString::number(last + 1, 'f', 0), last > 0
                                                            ? QStringLiteral("above 2147483647")
                                                            : QStringLiteral("below -2147483648")));
    const qint64 next = qint64(last) + 1;
    adsGetId->edit();
    id.setValue(next);
    adsGetId->post();
    transaction.commit();
    return int(next);
}

void TMdm::adsConnectionsBeforePost(lv::DataSet &DataSet)
{
    if (DataSet.state() == lv::DataSet::State::Insert) {
        DataSet.fieldByName(QStringLiteral("CONNECTION_ID")).setValue(GetID(1));
        StampCreated(DataSet);
    }
    StampChanged(DataSet);
}

void TMdm::adsSqlBufferNewRecord(lv::DataSet &DataSet)
{
    StampCreated(DataSet);
    DataSet.fieldByName(QStringLiteral("SQL_EXECUTION_HISTORY_ID")).setValue(GetID(10));
}

void TMdm::adsSqlBufferBeforePost(lv::DataSet &DataSet)
{
    StampChanged(DataSet);
}
