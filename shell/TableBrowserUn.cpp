#include "TableBrowserUn.h"

#include "SqlUn.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "os/Registry.h"
#include "settings/IniStorage.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TTableBrowserFrm::TTableBrowserFrm(QWidget *parent)
    : TDlgFrm(parent), FimpDM(std::make_unique<TimpDM>())
{
    setObjectName(QStringLiteral("TableBrowserFrm"));
    setWindowTitle(QStringLiteral("Table Browser"));
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(Panel2);
    layout->setContentsMargins(0, 0, 0, 0);
    sql = new TSqlFrm(Panel2);
    sql->setObjectName(QStringLiteral("sql"));
    layout->addWidget(sql);

    // One connection only: no connection list, no further tabs.
    if (QSplitterHandle *handle = sql->spLeft->handle(1))
        handle->hide();
    sql->ConnectionsCaption->hide();
    sql->ConnectionsGrid->hide();
    TSqlFrm::SetToolWidgetVisible(sql->tbAddTab, false);

    // Refreshing lists through this window's module and record.
    disconnect(sql->RefreshItm, &QAction::triggered, sql, nullptr);
    connect(sql->RefreshItm, &QAction::triggered, this, [this] {
        try {
            UpdateTablesList();
        } catch (const std::exception &e) {
            sql->lbTablesList->clear();
            lv::Prompt::error(this, QString::fromUtf8(e.what()));
        }
    });

    m_storage = std::make_unique<lv::IniStorage>(settingsPath());
    sql->fs.AppStorage = m_storage.get();
    sql->fs.AppStoragePath = QStringLiteral("SQL\\");
    resize(900, 640);
}

TTableBrowserFrm::~TTableBrowserFrm()
{
    // The frame goes first: nothing may list through the module after it.
    delete sql;
    sql = nullptr;
    FimpDM.reset();
}

QString TTableBrowserFrm::settingsPath()
{
    return QDir(lv::os::configDir()).filePath(QStringLiteral("TableBrowser.ini"));
}

void TTableBrowserFrm::setConnection(const TReaderConnection &Value)
{
    FConnection = Value;
    FConnection.TableType = ttTable;
    sql->SetConnection(FConnection);
}

void TTableBrowserFrm::UpdateTablesList()
{
    QStringList tables;
    FimpDM->GetTablesListR(FConnection, tables, sql->tbShowSystemTables->isChecked(), false,
                           sql->tbHideSchema->isChecked());
    FillTablesListBox(tables, sql->lbTablesList);
}

bool TTableBrowserFrm::FormKeyPress(QKeyEvent *)
{
    return false;
}

void TTableBrowserFrm::showEvent(QShowEvent *event)
{
    TDlgFrm::showEvent(event);
    if (event->spontaneous())
        return;
    if (RestoreSQL)
        sql->fs.RestoreFormPlacement();
}

void TTableBrowserFrm::done(int result)
{
    const bool wasVisible = isVisible();
    // OK, Cancel, Escape and the title bar's close all end here: a row of
    // the grid not posted yet (with the text of a cell still being typed
    // in) is asked about first. Cancel, or a row the server refuses, keeps
    // the window open with the row as it was.
    if (wasVisible && !sql->ResolvePendingRow())
        return;
    TDlgFrm::done(result);
    if (wasVisible) {
        sql->fs.SaveFormPlacement();
        if (!m_storage->flush())
            lv::Prompt::error(this, QStringLiteral("The settings file \"%1\" was not saved: %2")
                                        .arg(m_storage->filePath(), m_storage->lastError()));
    }
}
