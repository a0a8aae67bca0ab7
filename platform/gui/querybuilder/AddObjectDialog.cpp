/*
 * Lets the user pick metadata objects to add: setObjects fills a four-column item model, a
 * case-insensitive proxy filters it on the name column as the filter text changes, and a stacked
 * widget shows it as a list view or as a report tree. Both views share the proxy, the key filter
 * and double-click, which all end in addSelected. That emits addObjectsRequested with indexes into
 * the vector last given to setObjects, and leaves the dialog open for more.
 */
#include "AddObjectDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace lv::qb {

namespace {

// Holds each object's position in the vector given to setObjects, so ids survive the filtering and
// sorting that change row numbers.
constexpr int IdRole = Qt::UserRole + 1;

QString kindText(MetadataObjectKind k)
{
    switch (k) {
    case MetadataObjectKind::Table:
        return QStringLiteral("Table");
    case MetadataObjectKind::View:
        return QStringLiteral("View");
    case MetadataObjectKind::Procedure:
        return QStringLiteral("Procedure");
    case MetadataObjectKind::Synonym:
        return QStringLiteral("Synonym");
    }
    return {};
}

} // namespace

AddObjectDialog::AddObjectDialog(QWidget *parent)
    : QDialog(parent), m_filterEdit(new QLineEdit(this)), m_views(new QStackedWidget(this)),
      m_list(new QListView(this)), m_report(new QTreeView(this)),
      m_model(new QStandardItemModel(this)), m_proxy(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("AddObjectForm"));
    setWindowTitle(tr("Add Object"));
    setMinimumSize(430, 430);
    m_filterEdit->setObjectName(QStringLiteral("edFilter"));
    m_filterEdit->setPlaceholderText(tr("Filter"));
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterKeyColumn(0);
    // Both views get identical set-up, so switching style keeps selection, Enter and double-click
    // behaving the same.
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_report)}) {
        v->setModel(m_proxy);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { addSelected(); });
    }
    m_list->setObjectName(QStringLiteral("lvObjects"));
    m_report->setObjectName(QStringLiteral("lvReport"));
    m_report->setRootIsDecorated(false);
    m_report->setUniformRowHeights(true);
    m_views->addWidget(m_list);
    m_views->addWidget(m_report);
    connect(m_filterEdit, &QLineEdit::textChanged, m_proxy,
            &QSortFilterProxyModel::setFilterFixedString);
    m_filterEdit->installEventFilter(this);

    auto *buttons = new QDialogButtonBox(this);
    m_add = buttons->addButton(tr("Add"), QDialogButtonBox::ActionRole);
    m_add->setObjectName(QStringLiteral("btnAdd"));
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(m_add, &QPushButton::clicked, this, &AddObjectDialog::addSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filterEdit);
    layout->addWidget(m_views, 1);
    layout->addWidget(buttons);
    setListViewStyle(ListViewStyle::Icon);
}

void AddObjectDialog::setObjects(const QVector<MetadataObject> &objects,
                                 const MetadataTreeFilter &filter)
{
    // clear also drops the header labels, so they are set again on every fill.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Schema"), tr("Database"), tr("Type")});
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (int index = 0; index < objects.size(); ++index) {
        const MetadataObject &o = objects[index];
        if (!filter.shows(o))
            continue;
        // Schema "sales" and name "orders" show as sales.orders; an object with no schema shows
        // its bare name.
        QString name = o.schema.isEmpty() ? o.name : o.schema + QLatin1Char('.') + o.name;
        auto *item = new QStandardItem(tableIcon, name);
        // The id is the index in objects, not the row: if object 1 is filtered out, object 2 lands
        // in row 1 with id 2.
        item->setData(index, IdRole);
        m_model->appendRow({item, new QStandardItem(o.schema), new QStandardItem(o.database),
                            new QStandardItem(kindText(o.kind))});
    }
    // Sorting the source model by name orders both views.
    m_model->sort(0);
    m_report->header()->resizeSections(QHeaderView::ResizeToContents);
}

void AddObjectDialog::setListViewStyle(ListViewStyle style)
{
    m_style = style;
    // Report swaps in the tree and returns early, leaving the list's settings as they were.
    if (style == ListViewStyle::Report) {
        m_views->setCurrentWidget(m_report);
        return;
    }
    m_views->setCurrentWidget(m_list);
    switch (style) {
    case ListViewStyle::Icon:
        m_list->setViewMode(QListView::IconMode);
        m_list->setIconSize(QSize(32, 32));
        m_list->setGridSize(QSize(96, 64));
        m_list->setFlow(QListView::LeftToRight);
        break;
    case ListViewStyle::SmallIcon:
        m_list->setViewMode(QListView::ListMode);
        m_list->setIconSize(QSize(16, 16));
        m_list->setGridSize(QSize());
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        break;
    case ListViewStyle::List:
    case ListViewStyle::Report:
        m_list->setViewMode(QListView::ListMode);
        m_list->setIconSize(QSize(16, 16));
        m_list->setGridSize(QSize());
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(true);
        break;
    }
    // Static movement stops items being dragged around, and Adjust lays them out again when the
    // view resizes.
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
}

QAbstractItemView *AddObjectDialog::currentView() const
{
    return m_style == ListViewStyle::Report ? static_cast<QAbstractItemView *>(m_report) : m_list;
}

std::vector<int> AddObjectDialog::selectedIds() const
{
    std::vector<int> ids;
    // selectedIndexes lists every selected cell, so a report row appears once per column; sorting
    // by row and keeping column 0 gives one id per row in view order, e.g. rows 2 and 0 selected
    // give row 0's id, then row 2's.
    QModelIndexList rows = currentView()->selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        if (index.column() == 0)
            ids.push_back(index.data(IdRole).toInt());
    return ids;
}

void AddObjectDialog::addSelected()
{
    std::vector<int> ids = selectedIds();
    if (ids.empty()) {
        // Enter with nothing selected adds the current row, so the window
        // works from the keyboard alone.
        QModelIndex current = currentView()->currentIndex();
        if (!current.isValid())
            return;
        // In the report view the current cell may lie in another column, so the id is read from
        // column 0 of the same row.
        ids.push_back(current.siblingAtColumn(0).data(IdRole).toInt());
    }
    emit addObjectsRequested(ids);
}

bool AddObjectDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter is consumed in the filter edit and both views, so it adds objects instead of
            // reaching the watched widget.
            addSelected();
            return true;
        }
        // Down from the filter edit moves into the list.
        if (watched == m_filterEdit && key->key() == Qt::Key_Down) {
            QAbstractItemView *view = currentView();
            view->setFocus();
            // Without a current row the first visible row becomes current, so Down then Enter adds
            // it.
            if (!view->currentIndex().isValid() && m_proxy->rowCount() > 0)
                view->setCurrentIndex(m_proxy->index(0, 0));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lv::qb
