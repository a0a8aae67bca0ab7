#include "MUn.h"

#include "DMToolsUn.h"
#include "LumivaneOptionsDlgUn.h"
#include "MdmUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "gui/DataSource.h"
#include "gui/InputHoldLook.h"
#include "gui/Prompt.h"
#include "os/ResponsiveWait.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kWindowPath = QStringLiteral("P\\");
const QString kWorkspacePath = QStringLiteral("SQL\\");

} // namespace

QString TMFrm::FirstArgument()
{
    return QCoreApplication::arguments().value(1);
}

TMFrm::TMFrm(const QString &startupArgument, const QString &iniPath, QWidget *parent)
    : QMainWindow(parent), m_startupArgument(startupArgument)
{
    setObjectName(QStringLiteral("MFrm"));
    setWindowTitle(QStringLiteral("Lumivane"));
    // Input given while the program waits for a server is dropped with the
    // pointer busy; dialogs opened meanwhile are answered as usual.
    lv::gui::lendInputHoldLook();
    aps = std::make_unique<lv::IniStorage>(iniPath.isEmpty() ? lv::IniStorage::defaultPath()
                                                             : iniPath);
    fs.AppStorage = aps.get();
    fs.AppStoragePath = kWindowPath;
    fs.OnSavePlacement = [this](lv::FormStorage &s) { saveWindow(s); };
    fs.OnRestorePlacement = [this](lv::FormStorage &s) { restoreWindow(s); };

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBanner();
    layout->addWidget(D);
    PC = new QTabWidget(central);
    PC->setObjectName(QStringLiteral("PC"));
    PC->setTabsClosable(true);
    PC->setMovable(false);
    layout->addWidget(PC, 1);
    setCentralWidget(central);

    buildMenu();

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("sp"));
    spPanel0 = new QLabel(QStringLiteral("Disconnected"), bar);
    spPanel0->setObjectName(QStringLiteral("spPanel0"));
    // At least its 557 pixels, and whatever the window has to spare: an
    // error message reads as far as the window is wide. A click shows it
    // whole.
    spPanel0->setMinimumWidth(557);
    spPanel0->setCursor(Qt::PointingHandCursor);
    spPanel0->installEventFilter(this);
    spPanel1 = new QLabel(bar);
    spPanel1->setObjectName(QStringLiteral("spPanel1"));
    bar->addWidget(spPanel0, 1);
    bar->addWidget(spPanel1);

    connect(PC, &QTabWidget::currentChanged, this, [this] { PCChange(); });
    connect(PC, &QTabWidget::tabCloseRequested, this, [this](int index) { PCClosePage(index); });

    // F6 runs the active workspace's statement from anywhere in the program,
    // its dialogs included; it is not taken from other programs.
    RunSqlHotKey = new QShortcut(QKeySequence(Qt::Key_F6), this);
    RunSqlHotKey->setObjectName(QStringLiteral("RunSqlHotKey"));
    RunSqlHotKey->setContext(Qt::ApplicationShortcut);
    connect(RunSqlHotKey, &QShortcut::activated, this, &TMFrm::RunSqlActExecute);

    fs.RestoreFormPlacement();
    addTabPage();
}

TMFrm::~TMFrm()
{
    FormDestroy();
}

void TMFrm::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Every tab shares "SQL\": only the active one's state is kept.
    if (SqlFrm1)
        SqlFrm1->fs.SaveFormPlacement();
    fs.SaveFormPlacement();
    if (!aps->flush())
        lv::Prompt::error(this, QStringLiteral("The settings file \"%1\" was not saved: %2")
                                    .arg(aps->filePath(), aps->lastError()));
}

void TMFrm::buildBanner()
{
    D = new QFrame(this);
    D->setObjectName(QStringLiteral("D"));
    D->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(D);
    row->setContentsMargins(4, 2, 4, 2);
    DText = new QLabel(QStringLiteral("Please support development of Lumivane by donating"), D);
    DText->setObjectName(QStringLiteral("DText"));
    DText->setAlignment(Qt::AlignCenter);
    QFont font = DText->font();
    font.setBold(true);
    font.setUnderline(true);
    DText->setFont(font);
    QPalette palette = DText->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    DText->setPalette(palette);
    row->addWidget(DText, 1);
    sbClose = new QPushButton(QStringLiteral("Close"), D);
    sbClose->setObjectName(QStringLiteral("sbClose"));
    row->addWidget(sbClose);
    D->installEventFilter(this);
    DText->installEventFilter(this);
    connect(sbClose, &QPushButton::clicked, this, &TMFrm::sbCloseClick);
}

bool TMFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == spPanel0 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (!m_statusFullText.isEmpty())
            lv::Prompt::information(this, m_statusFullText, QStringLiteral("Status"));
        return true;
    }
    if ((watched == D || watched == DText) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        DonateClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMFrm::sbCloseClick()
{
    D->hide();
}

void TMFrm::DonateClick()
{
    // A page that does not open is not worth interrupting the user for.
    OpenPage(DonatePageAddress());
}

void TMFrm::addTabPage()
{
    auto *page = new QWidget(PC);
    page->setObjectName(QStringLiteral("TabSheet%1").arg(PC->count() + 1));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    PC->addTab(page, dmTools ? dmTools->Images.icon(53) : QIcon(), QStringLiteral("Sql Editor"));
    PC->setCurrentIndex(PC->count() - 1);
}

void TMFrm::wireWorkspace()
{
    QWidget *page = PC->widget(PC->count() - 1);
    auto *frame = new TSqlFrm(page);
    SqlFrm1 = frame;
    // Every tab shares the repository's two data sets, and so their current
    // rows.
    frame->BindRepository(Mdm ? Mdm->adsConnections : nullptr, Mdm ? Mdm->adsSqlBuffer : nullptr);
    frame->MHandle = this;
    page->layout()->addWidget(frame);
    frame->fs.AppStorage = aps.get();
    frame->fs.AppStoragePath = kWorkspacePath;
    frame->fs.RestoreFormPlacement();
    // Closed pages stay in the count, so names never repeat.
    frame->setObjectName(QStringLiteral("SqlFrm1") + QString::number(PC->count()));
    connect(frame->tbAddTab, &QToolButton::clicked, this, &TMFrm::NewTabActExecute);
    connect(frame, &TSqlFrm::RunningChanged, this, &TMFrm::syncViewChecks);
    // The window's shortcuts win over the editor's own key bindings.
    QList<QKeySequence> keys;
    for (const QAction *a : actions())
        if (!a->shortcut().isEmpty())
            keys << a->shortcut();
    frame->ReleaseEditorKeys(keys);
    syncViewChecks();
    updateCloseButtons();
}

void TMFrm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown)
        FormShow();
}

void TMFrm::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    // The first page came before the tools module and its pictures.
    if (dmTools)
        for (int i = 0; i < PC->count(); ++i)
            if (PC->tabIcon(i).isNull())
                PC->setTabIcon(i, dmTools->Images.icon(53));
    wireWorkspace();
    // The history opens on its oldest row; the way back (F11) starts at the
    // newest statement, as it does after each run.
    if (Mdm && Mdm->adsSqlBuffer && Mdm->adsSqlBuffer->active()) {
        try {
            Mdm->adsSqlBuffer->last();
        } catch (const std::exception &) {
            // An unreadable history stays where it is.
        }
    }
    // The first tab starts with the stored theme and grid options.
    if (LumivaneOptionsDlgFrm) {
        LumivaneOptionsDlgFrm->SetMainForm(this);
        LumivaneOptionsDlgFrm->RestoreOptions();
    }
    handleStartupArgument();
}

void TMFrm::AddPage()
{
    addTabPage();
    wireWorkspace();
}

void TMFrm::NewTabActExecute()
{
    if (m_singleConnection)
        return;
    AddPage();
}

void TMFrm::PCChange()
{
    QWidget *page = PC->currentWidget();
    if (!page)
        return;
    TSqlFrm *found = nullptr;
    for (TSqlFrm *frame : findChildren<TSqlFrm *>())
        if (frame->parentWidget() == page) {
            found = frame;
            break;
        }
    if (!found) // a page that is still being wired
        return;
    found->SetTheme(ThemeIndex);
    SqlFrm1 = found;
    syncViewChecks();
    // Another tab may have changed the list; a closed data set (no
    // repository) stays closed rather than failing on every tab switch.
    lv::DataSet *connections = found->dsConnLookup->dataSet();
    if (connections && connections->active() && found->ConnectionsGrid->model()) {
        try {
            connections->reopen();
        } catch (const std::exception &e) {
            lv::Prompt::error(this, QString::fromUtf8(e.what()));
        }
    }
    // The list's current row is shared by every tab; a tab coming back
    // brings its own connection with it, so its next run goes where its
    // result and its caption say.
    found->SelectOwnConnection();
}

TSqlFrm *TMFrm::workspaceOf(int index) const
{
    QWidget *page = PC->widget(index);
    if (!page)
        return nullptr;
    for (TSqlFrm *frame : findChildren<TSqlFrm *>())
        if (frame->parentWidget() == page)
            return frame;
    return nullptr;
}

void TMFrm::closeEvent(QCloseEvent *event)
{
    // A tab waiting for its server is in the middle of a call: the window
    // closes once that call has ended.
    if (lv::os::waitInProgress()) {
        event->ignore();
        lv::os::afterWaits(this, [this] { close(); });
        return;
    }
    // A row being edited in any open tab is asked about before the program
    // ends; Cancel keeps the program, the tab and the row as they were.
    for (int i = 0; i < PC->count(); ++i) {
        TSqlFrm *frame = PC->isTabVisible(i) ? workspaceOf(i) : nullptr;
        if (!frame || !frame->HasPendingRow())
            continue;
        PC->setCurrentIndex(i);
        if (!frame->ResolvePendingRow()) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

bool TMFrm::PCClosePage(int index)
{
    if (index < 0 || index >= PC->count() || !PC->isTabVisible(index))
        return false;
    QList<int> open;
    for (int i = 0; i < PC->count(); ++i)
        if (PC->isTabVisible(i))
            open.append(i);
    if (open.size() < 2)
        return false;
    // The tab's unposted row is asked about first (the question names the
    // tab); Cancel keeps the tab.
    if (TSqlFrm *closing = workspaceOf(index); closing && !closing->ResolvePendingRow())
        return false;

    const int active = PC->currentIndex();
    int target = active;
    if (active != open.first()) {
        // The open tab before the active one, unless that is the one going.
        target = -1;
        for (int i : open)
            if (i < active && i != index)
                target = i;
        if (target < 0)
            target = active != index ? active : -1;
    } else if (active == index) {
        target = -1;
    }
    if (target < 0) {
        for (int i : open)
            if (i > index) {
                target = i;
                break;
            }
    }
    if (target >= 0 && target != PC->currentIndex())
        PC->setCurrentIndex(target);
    // Only hidden: the workspace keeps its connections and settings until
    // the program ends.
    PC->setTabVisible(index, false);
    updateCloseButtons();
    return true;
}

void TMFrm::updateCloseButtons()
{
    QTabBar *bar = PC->tabBar();
    int open = 0;
    for (int i = 0; i < PC->count(); ++i)
        open += PC->isTabVisible(i) ? 1 : 0;
    for (int i = 0; i < PC->count(); ++i)
        for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
            if (QWidget *button = bar->tabButton(i, side))
                button->setVisible(open > 1 && PC->isTabVisible(i));
}

void TMFrm::customEvent(QEvent *event)
{
    if (event->type() == lv::StatusMessageEvent::type()) {
        STATUS_MESSAGE(*static_cast<lv::StatusMessageEvent *>(event));
        return;
    }
    QMainWindow::customEvent(event);
}

void TMFrm::STATUS_MESSAGE(const lv::StatusMessageEvent &message)
{
    // One line: the lines of a server's message read on after each other.
    spPanel0->setText(message.text().simplified());
    // Hovering or a click shows all of a long error.
    spPanel0->setToolTip(message.fullText());
    m_statusFullText = message.fullText();
}

QString TMFrm::StatusText(int panel) const
{
    return panel == 0 ? spPanel0->text() : panel == 1 ? spPanel1->text() : QString();
}

void TMFrm::terminate(int code)
{
    m_exitCode = code;
    hide();
    // Posted, so that it also ends a message loop that has not started yet.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

void TMFrm::saveWindow(lv::FormStorage &s)
{
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // A window closed while minimized comes back in its normal state.
    s.writeInt(QStringLiteral("WindowState"), isMaximized() ? 2 : 0);
    s.writeInt(QStringLiteral("Left"), g.left());
    s.writeInt(QStringLiteral("Top"), g.top());
    s.writeInt(QStringLiteral("Width"), g.width());
    s.writeInt(QStringLiteral("Height"), g.height());
    s.writeBool(QStringLiteral("Log1.Checked"), Log1->isChecked());
    s.writeBool(QStringLiteral("SystemTables1.Checked"), SystemTables1->isChecked());
    s.writeBool(QStringLiteral("Conenctions1.Checked"), Conenctions1->isChecked());
    s.writeBool(QStringLiteral("SqlStatement1.Checked"), SqlStatement1->isChecked());
    s.writeBool(QStringLiteral("D.Visible"), !D->isHidden());
    // Written so that users find the addresses they can change.
    for (const auto &[key, address] :
         {std::pair{"HomePage", HomePageAddress()}, std::pair{"SupportPage", SupportPageAddress()},
          std::pair{"DonatePage", DonatePageAddress()}})
        if (!aps->contains({}, QLatin1String(key)))
            aps->writeString({}, QLatin1String(key), address);
}

void TMFrm::restoreWindow(lv::FormStorage &s)
{
    const int width = s.readInt(QStringLiteral("Width"), 0);
    const int height = s.readInt(QStringLiteral("Height"), 0);
    if (width > 100 && height > 100) {
        QRect g(s.readInt(QStringLiteral("Left"), 0), s.readInt(QStringLiteral("Top"), 0), width,
                height);
        // A window stored on a screen that is gone would open out of reach.
        if (const QScreen *screen = QGuiApplication::primaryScreen();
            screen && !screen->virtualGeometry().intersects(g))
            g.moveTopLeft(screen->availableGeometry().topLeft());
        setGeometry(g);
    }
    if (s.readInt(QStringLiteral("WindowState"), 2) == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    Log1->setChecked(s.readBool(QStringLiteral("Log1.Checked"), Log1->isChecked()));
    SystemTables1->setChecked(
        s.readBool(QStringLiteral("SystemTables1.Checked"), SystemTables1->isChecked()));
    Conenctions1->setChecked(
        s.readBool(QStringLiteral("Conenctions1.Checked"), Conenctions1->isChecked()));
    SqlStatement1->setChecked(
        s.readBool(QStringLiteral("SqlStatement1.Checked"), SqlStatement1->isChecked()));
    D->setVisible(s.readBool(QStringLiteral("D.Visible"), true));
}

QString TMFrm::pageAddress(const char *key, const char *fallback) const
{
    const QString address = aps->readString({}, QLatin1String(key)).trimmed();
    // Only web pages are handed to the desktop: a file or a program named
    // here would be run by the desktop's handler.
    const QUrl url(address);
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") &&
        !url.host().isEmpty())
        return address;
    return QLatin1String(fallback);
}

QString TMFrm::HomePageAddress() const
{
    return pageAddress("HomePage", "https://lumivane.org/");
}

QString TMFrm::SupportPageAddress() const
{
    return pageAddress("SupportPage", "https://lumivane.org/support");
}

QString TMFrm::DonatePageAddress() const
{
    return pageAddress("DonatePage", "https://lumivane.org/donate");
}
