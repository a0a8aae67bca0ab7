/*
 * Provides the table model, delegate and view behind the columns grid of the active union
 * sub-query. ColumnsModel reads every cell straight from the core's current query on each data
 * call and keeps only the data row count and the number of criterion columns as its own state;
 * refresh compares these with the query to choose between a dataChanged signal and a full reset.
 * Edits go through setData to the core's setColumnText, setColumnCriterion or setColumnChecked,
 * and any message the core leaves is emitted as editFailed, which the pane shows with
 * Prompt::error. ColumnsDelegate supplies combo and spin editors and writes back only changed
 * values, while ColumnsPane keeps the current cell across refresh and handles Delete and Space.
 */
#include "ColumnsPane.h"

#include "gui/Prompt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

namespace lv::qb {

namespace {

// Returns the sub-query at the core's active union path; every caller treats a null result as an
// empty grid.
const SubQuery *activeQuery(const TacQueryBuilderCore *core)
{
    return core->query().subQuery(core->ActiveUnionSubQuery());
}

// Uses the sort type's integer value as an index into sortTypeNames; QStringList::value gives an
// empty string for an index out of range.
QString sortText(lv::qb::SortType t)
{
    return sortTypeNames().value(static_cast<int>(t));
}

} // namespace

QStringList ColumnsModel::aggregates()
{
    return columnAggregates();
}

QStringList ColumnsModel::sortTypes()
{
    return sortTypeNames();
}

ColumnsModel::ColumnsModel(TacQueryBuilderCore *core, QObject *parent)
    : QAbstractTableModel(parent), m_core(core)
{}

void ColumnsModel::refresh()
{
    const SubQuery *q = activeQuery(m_core);
    // The grid's shape is the data row count plus the criterion column count, e.g. 3 column rows
    // and 2 Or columns give 3 data rows and 3 criterion columns.
    const int rows = q ? int(q->columns.size()) : 0;
    // One empty "Or" column is always there to type into.
    const int criteria = q ? q->orColumnCount() + 1 : 1;
    if (rows == m_rows && criteria == m_criteriaColumns) {
        // Same shape: the cells change in place, so an editor that is
        // committing (the change that led here) is left alone.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        // Row headers mix numbers with the trailing '*', so they are announced again along with
        // the cells.
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        return;
    }
    // A different shape needs a reset so views drop indexes that no longer exist; the cached
    // counts are changed between begin and end so the reset reports the new shape.
    beginResetModel();
    m_rows = rows;
    m_criteriaColumns = criteria;
    endResetModel();
}

int ColumnsModel::rowCount(const QModelIndex &parent) const
{
    // One row past the query's column rows is the empty row where an expression is typed, e.g. 3
    // column rows give 4 rows.
    return parent.isValid() ? 0 : m_rows + 1;
}

int ColumnsModel::columnCount(const QModelIndex &parent) const
{
    // The fixed cells up to Criteria are followed by m_criteriaColumns criterion columns.
    return parent.isValid() ? 0 : Criteria + m_criteriaColumns;
}

QVariant ColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section < m_rows ? QVariant(section + 1) : QVariant(QStringLiteral("*"));
    static const QStringList titles{tr("Output"),   tr("Expression"),   tr("Aggregate"),
                                    tr("Alias"),    tr("Sort Type"),    tr("Sort Order"),
                                    tr("Grouping"), tr("Criteria For"), tr("Criteria")};
    // Sections up to Criteria take the fixed titles; every later section is an Or column.
    if (section <= Criteria)
        return titles[section];
    return tr("Or...");
}

Qt::ItemFlags ColumnsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // In the empty last row only Expression is editable, which is how a new column row is entered.
    if (index.row() == m_rows)
        return index.column() == Expression ? f | Qt::ItemIsEditable : f;
    // Output and Grouping are check boxes, changed through CheckStateRole rather than an editor.
    if (index.column() == Output || index.column() == Grouping)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant ColumnsModel::data(const QModelIndex &index, int role) const
{
    const SubQuery *q = activeQuery(m_core);
    // A missing query and the empty last row both give no data.
    if (!q || index.row() >= q->columns.size())
        return {};
    const ColumnRow &c = q->columns[index.row()];
    const int col = index.column();
    if (role == Qt::CheckStateRole) {
        if (col == Output)
            return c.output ? Qt::Checked : Qt::Unchecked;
        if (col == Grouping)
            return c.grouping ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (col) {
    case Expression:
        return c.expression;
    case Aggregate:
        return c.aggregate;
    case Alias:
        return c.alias.text;
    case SortType:
        return sortText(c.sortType);
    case SortOrder:
        // A sort order of zero or less shows as an empty cell.
        return c.sortOrder > 0 ? QVariant(c.sortOrder) : QVariant();
    case CriteriaFor:
        // Every condition type other than Having shows as Where.
        return c.conditionType == ConditionType::Having ? QStringLiteral("Having")
                                                        : QStringLiteral("Where");
    default:
        if (col >= Criteria)
            return c.criteria.value(col - Criteria);
    }
    return {};
}

bool ColumnsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    TacQueryBuilderCore &core = *m_core;
    const SubQueryPath path = m_core->ActiveUnionSubQuery();
    const int row = index.row(), col = index.column();
    // The column number is passed to the core as a ColumnCell, which holds because Column copies
    // ColumnCell's values.
    if (role == Qt::CheckStateRole)
        return core.setColumnChecked(path, row, static_cast<ColumnCell>(col),
                                     value.toInt() == Qt::Checked);
    if (role != Qt::EditRole)
        return false;
    QString error;
    // editFailed is emitted whenever the core leaves a message, apart from the result it returns.
    const bool done =
        col >= Criteria
            ? core.setColumnCriterion(path, row, col - Criteria, value.toString(), &error)
            : core.setColumnText(path, row, static_cast<ColumnCell>(col), value.toString(), &error);
    if (!error.isEmpty())
        emit editFailed(error);
    return done;
}

bool ColumnsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid())
        return false;
    // The core removes count column rows of the active sub-query; no beginRemoveRows is issued
    // here, so the cached row count changes only when refresh runs.
    return m_core->removeColumns(m_core->ActiveUnionSubQuery(), row, count);
}

QWidget *ColumnsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    switch (index.column()) {
    case ColumnsModel::Aggregate:
    case ColumnsModel::SortType:
    case ColumnsModel::CriteriaFor: {
        auto *combo = new QComboBox(parent);
        // Aggregate and Sort Type use the model's static lists; Criteria For offers a fixed
        // Where/Having pair.
        combo->addItems(index.column() == ColumnsModel::Aggregate ? ColumnsModel::aggregates()
                        : index.column() == ColumnsModel::SortType
                            ? ColumnsModel::sortTypes()
                            : QStringList{QStringLiteral("Where"), QStringLiteral("Having")});
        return combo;
    }
    case ColumnsModel::SortOrder: {
        auto *spin = new QSpinBox(parent);
        spin->setRange(0, 999);
        // Value 0 shows as a blank, matching data(), which shows no sort order for zero.
        spin->setSpecialValueText(QStringLiteral(" "));
        return spin;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void ColumnsDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // Text not found in the list (findText gives -1) selects the first entry.
        combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString())));
        return;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // An empty sort order converts to 0, the blank special value.
        spin->setValue(index.data(Qt::EditRole).toInt());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ColumnsDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // Writing only on change means opening and closing an editor makes no query change.
        if (combo->currentText() != index.data(Qt::EditRole).toString())
            model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        if (spin->value() != index.data(Qt::EditRole).toInt())
            model->setData(index, spin->value() ? QString::number(spin->value()) : QString(),
                           Qt::EditRole);
        return;
    }
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // An unchanged cell is no change of the query.
        if (line->text() != index.data(Qt::EditRole).toString())
            model->setData(index, line->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

ColumnsPane::ColumnsPane(TacQueryBuilderCore *core, QWidget *parent)
    : QTableView(parent), m_core(core), m_model(new ColumnsModel(core, this))
{
    setObjectName(QStringLiteral("ColumnsPane"));
    setModel(m_model);
    setItemDelegate(new ColumnsDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Row height follows the font with 6 pixels of padding.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    connect(m_model, &ColumnsModel::editFailed, this,
            [this](const QString &message) { Prompt::error(this, message); });
}

void ColumnsPane::refresh()
{
    // The current cell is kept across a reset and clamped into the new shape, e.g. current row 5
    // after a refresh that leaves 4 data rows plus the empty row moves to row 4.
    const QModelIndex current = currentIndex();
    const int row = current.row(), col = current.column();
    m_model->refresh();
    if (row >= 0)
        setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1),
                                       std::min(col, m_model->columnCount() - 1)));
    // Expression is widened to at least 160 pixels after each refresh and never narrowed here.
    setColumnWidth(ColumnsModel::Expression, std::max(columnWidth(ColumnsModel::Expression), 160));
}

void ColumnsPane::keyPressEvent(QKeyEvent *event)
{
    // Delete acts on the row only outside an editor, so inside one it still edits text.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState &&
        currentIndex().isValid()) {
        m_model->removeRows(currentIndex().row(), 1);
        event->accept();
        return;
    }
    // Space flips the Output or Grouping check box by reading its check state and writing the
    // opposite.
    if (event->key() == Qt::Key_Space && state() != QAbstractItemView::EditingState &&
        (currentIndex().column() == ColumnsModel::Output ||
         currentIndex().column() == ColumnsModel::Grouping)) {
        const QModelIndex index = currentIndex();
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        m_model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace lv::qb
