/*
 * Drives the JDBC helper Java class through JNI. The constructor resolves its fixed-signature
 * methods once and keeps them for the object's life. connect, getTables and prepareSql are
 * resolved on each call, because their signatures are built from the texts passed: Url, userName
 * and Password, in that order, plus the SQL for prepareSql. Integer answers count as success only
 * when they equal 1.
 */
#include "JDBCApi.h"

#include "JavaRuntime.h"
#include "jni/JNIWrapper.h"

namespace {

const QString kString = QStringLiteral("Ljava/lang/String;");

// Calls a per-call method that takes the connection's three texts (and more).
template <typename Call>
auto callWithLogin(const TJavaClass &cls, const QString &name, const QString &result,
                   const QStringList &texts, Call call)
{
    // Each text becomes one string parameter, and the method's signature is the parameters'
    // signature followed by the given result type. The lookup and the call therefore always agree
    // on the argument count.
    TJavaParams params;
    for (const QString &text : texts)
        params.addString(text);
    TJavaMethod method(cls, name, params.signature() + result);
    return call(method, params);
}

} // namespace

TJDBCApi::TJDBCApi()
{
    // The first lookup starts the default runtime when none runs yet.
    lv::java::installMachineStarter();
    // Each lookup here throws when its class or method is missing, so a constructed object holds
    // all of its method handles.
    fwexmoor_jdbc = std::make_unique<TJavaClass>(QStringLiteral("wexmoor_jdbc"));
    const TJavaClass &cls = *fwexmoor_jdbc;
    ffetchData =
        std::make_unique<TJavaMethod>(cls, QStringLiteral("fetchData"), QStringLiteral("()I"));
    fgetData = std::make_unique<TJavaMethod>(cls, QStringLiteral("getData"),
                                             QStringLiteral("()[") + kString);
    fgetFieldCount =
        std::make_unique<TJavaMethod>(cls, QStringLiteral("getFieldCount"), QStringLiteral("()I"));
    FfinishFetch =
        std::make_unique<TJavaMethod>(cls, QStringLiteral("finishFetch"), QStringLiteral("()V"));
    FgetFieldMetaData = std::make_unique<TJavaMethod>(cls, QStringLiteral("getFieldMetaData"),
                                                      QStringLiteral("()[") + kString);
    FgetError = std::make_unique<TJavaMethod>(cls, QStringLiteral("getlastErrorMessage"),
                                              QStringLiteral("()") + kString);
}

TJDBCApi::~TJDBCApi()
{
    ffetchData.reset();
    fgetFieldCount.reset();
    fgetData.reset();
    FfinishFetch.reset();
    FgetFieldMetaData.reset();
    fwexmoor_jdbc.reset();
    FgetError.reset();
}

bool TJDBCApi::checkConnection()
{
    // Only a result of exactly 1 counts as connected; every other value gives false.
    return callWithLogin(*fwexmoor_jdbc, QStringLiteral("connect"), QStringLiteral("I"),
                         {Url, userName, Password}, [](const TJavaMethod &m, const TJavaParams &p) {
                             return m.callInt(&p);
                         }) == 1;
}

QString TJDBCApi::GetListOfTables()
{
    QString list = callWithLogin(
        *fwexmoor_jdbc, QStringLiteral("getTables"), kString, {Url, userName, Password},
        [](const TJavaMethod &m, const TJavaParams &p) { return m.callString(&p); });
    // No names and a failure text: the listing failed (no driver, no
    // connection), which must not look like a database without tables.
    if (list.isEmpty()) {
        const QString error = GetLastError();
        if (!error.isEmpty())
            throw EJavaException(error);
    }
    // A trailing separator is trimmed, so "A;B;" becomes "A;B", and a lone ";" becomes empty.
    if (list.endsWith(QLatin1Char(';')))
        list.chop(1);
    return list;
}

QString TJDBCApi::GetLastError()
{
    return FgetError->callString();
}

bool TJDBCApi::prepareSql(const QString &SQL)
{
    // The SQL travels as a fourth string after the three login texts, so the signature has four
    // string parameters.
    return callWithLogin(
               *fwexmoor_jdbc, QStringLiteral("prepareSql"), QStringLiteral("I"),
               {Url, userName, Password, SQL},
               [](const TJavaMethod &m, const TJavaParams &p) { return m.callInt(&p); }) == 1;
}

bool TJDBCApi::fetchData()
{
    // Works on whatever the helper's last prepareSql left, and only an answer of 1 gives true.
    return ffetchData->callInt() == 1;
}

StringArray TJDBCApi::getData()
{
    return fgetData->callStringArray();
}

int TJDBCApi::getFieldCount()
{
    return fgetFieldCount->callInt();
}

StringArray TJDBCApi::getFieldMetaData()
{
    return FgetFieldMetaData->callStringArray();
}

void TJDBCApi::finishFetch()
{
    FfinishFetch->callVoid();
}
