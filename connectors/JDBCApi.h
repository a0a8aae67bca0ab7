// The JDBC connector: reaches databases through JDBC drivers running in the
// process's Java virtual machine, by the static methods of the helper class
// "wexmoor_jdbc" (built with the program and found on the Java class path
// beside the executable, with the drivers).
#pragma once

#include "VelTypes.h"

#include <QString>

#include <memory>

class TJavaClass;
class TJavaMethod;

class TJDBCApi {
public:
    // Looks the helper class up (the first lookup of the process starts the
    // Java virtual machine); throws when the runtime, the class or one of its
    // methods is missing.
    TJDBCApi();
    ~TJDBCApi();
    TJDBCApi(const TJDBCApi &) = delete;
    TJDBCApi &operator=(const TJDBCApi &) = delete;

    bool checkConnection();
    // Names ready for SQL, separated by ";"; throws EJavaException with the
    // helper's text when the listing failed.
    QString GetListOfTables();
    QString GetLastError();
    bool prepareSql(const QString &SQL);
    bool fetchData();
    StringArray getData();
    int getFieldCount();
    // One text per field: label, type name, precision and scale, separated by
    // tab characters.
    StringArray getFieldMetaData();
    void finishFetch();

    QString userName;
    QString Password;
    QString Url;

private:
    std::unique_ptr<TJavaClass> fwexmoor_jdbc;
    std::unique_ptr<TJavaMethod> ffetchData;
    std::unique_ptr<TJavaMethod> fgetFieldCount;
    std::unique_ptr<TJavaMethod> fgetData;
    std::unique_ptr<TJavaMethod> FfinishFetch;
    std::unique_ptr<TJavaMethod> FgetFieldMetaData;
    std::unique_ptr<TJavaMethod> FgetError;
};
