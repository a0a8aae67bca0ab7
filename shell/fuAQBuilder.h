// The visual query builder window: the designer over the live metadata of a
// connection, the SQL text editor kept in step with it, the statement's rows
// on a data page, and the entry routine the workspace calls with its
// connection and editor text.
#pragma once

#include "DgUn.h"
#include "VelTypes.h"
#include "gui/ResultPane.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/MetadataProviders.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"

#include <QPointer>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class TTextEditorFrame;

namespace lv {
class DataSet;
class DataSource;
class RecordViewModel;
namespace ssh {
class SshTunnel;
struct HostKeyQuestion;
} // namespace ssh
} // namespace lv

// A new metadata provider for the connection, set up but not connected, and
// the dialect of its SQL.
std::unique_ptr<TacBaseMetadataProvider> CreateMetadataProvider(const TReaderConnection &C,
                                                                lv::qb::BuilderDialect &Dialect);

// Shows the builder on the connection with `SQL` loaded. Returns the built
// text when the user leaves with OK, else `SQL` unchanged. Throws what
// connecting the provider or its SSH tunnel throws; no window is shown then.
QString ShowQueryBuilder(const TReaderConnection &C, const QString &SQL, QWidget *parent = nullptr);

class TfmAQBuilder : public TDlgFrm {
    Q_OBJECT
public:
    // `ADialect` picks the syntax provider (any number not listed in
    // BuilderDialect gives Universal). `AConnection` is not owned and may be
    // null; it is connected here (a failure throws). `AXMLFileName` is not
    // used.
    TfmAQBuilder(QWidget *AOwner, lv::qb::BuilderDialect ADialect,
                 TacBaseMetadataProvider *AConnection, const QString &AXMLFileName,
                 const TReaderConnection &Connection);
    ~TfmAQBuilder() override;

    TacBaseMetadataProvider *MetadataProvider() const { return fMetadataProvider; }
    // Setting it true runs the statement into the data page; false releases
    // the result. Throws what opening the result throws.
    bool IsRun() const { return fRun; }
    void SetIsRun(bool Value);
    bool EditorChanged() const { return fEditorChanged; }
    void SetEditorChanged(bool Value);
    bool UseLargeIcons() const { return FUseLargeIcons; }
    void SetUseLargeIcons(bool Value);
    bool SQLChanged() const { return fSQLChanged; }
    lv::DataSet *Dataset() const { return fDataset.get(); }

    void WorkOffline();
    void WorkOnline();

    // The syntax list and its version controls.
    TacBaseSyntaxProvider *SyntaxProvider() const;
    void InstallSyntaxProvider(std::unique_ptr<TacBaseSyntaxProvider> Provider);
    // The designer's provider, replaced by one of entry `Index`'s class
    // unless it is of that class already.
    TacBaseSyntaxProvider *EnsureSyntaxProvider(int Index);
    void ApplySyntaxControls();
    void BringSyntaxControlsInLine();

    // The editor's text, as the designer gets it and OK hands it back.
    QString EditorText() const;
    void SetEditorText(const QString &Text);
    // Loads the editor's text into the designer (clears SQLChanged).
    void LoadEditorIntoDesigner();

    QTabWidget *pcMain = nullptr;
    QWidget *tsQuery = nullptr;
    lv::ResultPane *tsData = nullptr;

    QToolBar *tbQuery = nullptr;
    QAction *sbShowQueryTree = nullptr;
    QAction *sbProperties = nullptr;
    QAction *sbQueryProperties = nullptr;
    QAction *sbAddObject = nullptr;
    QAction *sbAddDerivedTable = nullptr;
    QAction *sbAddUnionSubquery = nullptr;
    QAction *sbCopyUnionSubquery = nullptr;
    QAction *sbMetadataContainer = nullptr;
    QAction *sbConnect = nullptr;

    QLabel *lbSyntaxProvider = nullptr;
    QComboBox *cbSyntaxProvider = nullptr;
    QWidget *pnlServerVersion = nullptr;
    QStackedWidget *swServerVersion = nullptr;
    QComboBox *cbMSVersion = nullptr;
    QComboBox *cbAccessVersion = nullptr;
    QComboBox *cbOracleVersion = nullptr;
    QLineEdit *edMyVersion = nullptr;
    QComboBox *cbFirebirdVersion = nullptr;
    QComboBox *cbInformixVersion = nullptr;
    QComboBox *cbSybaseVersion = nullptr;

    QSplitter *spQuery = nullptr;
    TacQueryBuilder *QueryBuilder = nullptr;
    TacSQLBuilderPlainText *acSQLBuilderPlainText = nullptr;
    TTextEditorFrame *editSQL = nullptr;

    // The data page.
    QWidget *pnlDataDock = nullptr;
    QToolBar *tbData = nullptr;
    QAction *acRefresh = nullptr;
    QAction *acAdd = nullptr;
    QAction *acPost = nullptr;
    QAction *acDelete = nullptr;
    QAction *acClone = nullptr;
    QAction *acPrint = nullptr;
    QAction *acPreview = nullptr;
    QAction *acSearch = nullptr;
    QAction *acMRU = nullptr;
    QAction *acVertical = nullptr;
    QAction *acFind = nullptr;
    QAction *acWidth = nullptr;
    QMenu *pmData = nullptr;
    QWidget *SearchPanel = nullptr;
    QLineEdit *edGridSearch = nullptr;
    QSplitter *spData = nullptr;
    QTableView *DBGridEh1 = nullptr;
    QTableView *VG = nullptr;
    lv::DataSource *ds = nullptr;
    lv::RecordViewModel *VGModel = nullptr;

    // The metadata connection's tunnel (null until a connection asks for
    // one).
    lv::ssh::SshTunnel *sshTunnel() const { return ScSSHClient.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Enter in the SQL text editor ends the window with OK, as elsewhere in
    // it, except in controls that take Enter themselves: the designer's
    // panes and cell editors, the grids, the edit fields. Escape in the
    // editor cancels the window unless its completion list is open.
    bool FormKeyPress(QKeyEvent *event) override;

private:
    void buildQueryPage();
    void buildSyntaxControls(QWidget *top);
    void buildServerVersion(QWidget *top);
    void buildQueryToolBar(QWidget *top);
    void buildDesigner();
    void connectQueryPage();
    void buildDataPage();
    void buildDataToolBar();
    void applyPictures();
    void setUpSshTunnel(const TReaderConnection &C, TacBaseMetadataProvider *Provider);
    void releaseAll(TacBaseMetadataProvider *Provider);
    void queryBuilderSQLUpdated();
    void queryBuilderSQLError(const lv::qb::SqlParseError &Error);
    void queryBuilderWakeQuery(bool &Allow);
    void editorChangedByUser();
    void dataPageShown();
    void connectToggled(bool Online);
    void showOptions();
    void syncQueryTreeButton();
    void runCommand(const std::function<void()> &Command);
    lv::DataSet *gridDataSet() const;
    void bindResult(lv::DataSet *DataSet);
    void showDataError(const QString &Message);
    void refreshData();
    void addRecord();
    void postRecord();
    void deleteRecord();
    void cloneRecord();
    void previewGrid();
    void applySearch();
    void findInGrid();

    bool fSQLChanged = false;
    bool fEditorChanged = false;
    bool fRun = false;
    QPointer<TacBaseMetadataProvider> fMetadataProvider;
    std::unique_ptr<lv::DataSet> fDataset;
    bool fLoadingUI = false;
    bool fOfflineModeReady = false;
    bool FUseLargeIcons = false;

    std::unique_ptr<TacBaseSyntaxProvider> m_syntax;
    std::unique_ptr<lv::ssh::SshTunnel> ScSSHClient;
    bool m_settingEditor = false;
    QStringList m_shownWarnings; // the text's losses last said to the user
    QString m_lastFind;
};
