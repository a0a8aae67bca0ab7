// "Table Browser": a whole workspace frame in a dialog, fed with a connection
// that has not been saved yet (the connection editor's "Browse Data"). The
// window lists tables through an import data module of its own and keeps
// the frame's settings apart from the workspace tabs' settings file.
#pragma once

#include "DgUn.h"
#include "VelTypes.h"

#include <memory>

class TSqlFrm;
class TimpDM;

namespace lv {
class IniStorage;
}

class TTableBrowserFrm : public TDlgFrm {
    Q_OBJECT

public:
    explicit TTableBrowserFrm(QWidget *parent = nullptr);
    ~TTableBrowserFrm() override;

    // Copies the record (as a table listing) and hands it to the frame.
    void setConnection(const TReaderConnection &Value);
    const TReaderConnection &connection() const { return FConnection; }

    // Lists the tables of the connection into the frame's table list, with
    // the frame's "System" and "Hide Schema" toggles. Errors are thrown to
    // the caller.
    void UpdateTablesList();

    // Where the frame's settings are kept: "TableBrowser.ini" in the user's
    // configuration folder, path "SQL\".
    static QString settingsPath();

    TSqlFrm *sql = nullptr;
    bool RestoreSQL = true;

public slots:
    void done(int result) override;

protected:
    // Enter belongs to the embedded editor here: it never closes the window.
    bool FormKeyPress(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TReaderConnection FConnection;
    std::unique_ptr<TimpDM> FimpDM;
    std::unique_ptr<lv::IniStorage> m_storage;
};
