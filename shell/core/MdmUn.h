// The repository module: the one connection to the repository file and the
// data sets over its tables. Every workspace binds its connection list and
// its history to adsConnections and adsSqlBuffer, so all of them share one
// current connection row and one current history row.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include "dataset/SqlDataSet.h"

class TMdm : public QObject {
    Q_OBJECT
public:
    // `arguments` as QCoreApplication::arguments() gives them (program first);
    // `programFolder` is where the repository lives unless the first argument
    // names another folder.
    explicit TMdm(QObject *parent = nullptr,
                  const QStringList &arguments = QCoreApplication::arguments(),
                  const QString &programFolder = QCoreApplication::applicationDirPath());
    ~TMdm() override;

    lv::SqlConnection *adc;
    lv::SqlDataSet *adsConnections;
    lv::SqlDataSet *adsSqlBuffer;
    lv::SqlDataSet *adsGetId;

    // Reserves and returns the next id of the type (1: connections, 10:
    // history) in one write transaction. Throws lv::DataSetError when the
    // repository is not open, the type has no generator row, or the next id
    // would not fit 32 bits; the generator row is then unchanged.
    int GetID(int ID_TYPE);

    // The repository's folder: the second field of a first argument that
    // splits at "," into exactly two fields, else `programFolder`.
    static QString RepositoryFolder(const QStringList &arguments, const QString &programFolder);
    QString RepositoryFile() const;
    // Why the repository did not open while the module was created; empty
    // when it opened. The main window shows it.
    const QString &LastError() const { return m_lastError; }

    void DataModuleCreate();
    void adcBeforeConnect(lv::SqlConnection &Sender);
    void adsConnectionsBeforePost(lv::DataSet &DataSet);
    void adsSqlBufferNewRecord(lv::DataSet &DataSet);
    void adsSqlBufferBeforePost(lv::DataSet &DataSet);

private:
    QString m_folder;
    QString m_lastError;
};

// The single instance, created at start-up.
extern TMdm *Mdm;
