#include "ColumnsPane.h"

#include "TacQueryBuilder.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"

#include "gui/Prompt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

namespace lv::qb {

namespace {

const SubQuery *activeQuery(TacQueryBuilder *b)
{
    return b->core().query().subQuery(b->ActiveUnionSubQuery());
}

QString sortText(lv::qb::SortType t)
{
    return ColumnsModel::sortTypes().value(static_cast<int>(t));
}

// Sort orders stay 1..n in their order after one changes.
void renumberSorts(SubQuery &q)
{
    std::vector<ColumnRow *> sorted;
    for (ColumnRow &c : q.columns)
        if (c.sortType != lv::qb::SortType::None)
            sorted.push_back(&c);
        else
            c.sortOrder = 0;
    std::stable_sort(sorted.begin(), sorted.end(), [](ColumnRow *a, ColumnRow *b) {
        int oa = a->sortOrder > 0 ? a->sortOrder : INT_MAX,
            ob = b->sortOrder > 0 ? b->sortOrder : INT_MAX;
        return oa < ob;
    });
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i]->sortOrder = int(i) + 1;
}

} // namespace

QStringList ColumnsModel::aggregates()
{
    return {QString(),
            QStringLiteral("COUNT"),
            QStringLiteral("SUM"),
            QStringLiteral("AVG"),
            QStringLiteral("MIN"),
            QStringLiteral("MAX")};
}

QStringList ColumnsModel::sortTypes()
{
    return {QString(), QStringLiteral("Ascending"), QStringLiteral("Descending")};
}

ColumnsModel::ColumnsModel(TacQueryBuilder *builder, QObject *parent)
    : QAbstractTableModel(parent), m_builder(builder)
{}

void ColumnsModel::refresh()
{
    const SubQuery *q = activeQuery(m_builder);
    const int rows = q ? int(q->columns.size()) : 0;
    // One empty "Or" column is always there to type into.
    const int criteria = q ? q->orColumnCount() + 1 : 1;
    if (rows == m_rows && criteria == m_criteriaColumns) {
        // Same shape: the cells change in place, so an editor that is
        // committing (the change that led here) is left alone.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_criteriaColumns = criteria;
    endResetModel();
}

int ColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows + 1;
}

int ColumnsModel::columnCount(const QModelIndex &parent) const
{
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
    if (section <= Criteria)
        return titles[section];
    return tr("Or...");
}

Qt::ItemFlags ColumnsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.row() == m_rows)
        return index.column() == Expression ? f | Qt::ItemIsEditable : f;
    if (index.column() == Output || index.column() == Grouping)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant ColumnsModel::data(const QModelIndex &index, int role) const
{
    const SubQuery *q = activeQuery(m_builder);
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
        return c.sortOrder > 0 ? QVariant(c.sortOrder) : QVariant();
    case CriteriaFor:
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
    const SubQuery *q = activeQuery(m_builder);
    if (!q || !index.isValid())
        return false;
    const int row = index.row(), col = index.column();
    const TacBaseSyntaxProvider *syntax = m_builder->SyntaxProvider();
    if (role == Qt::CheckStateRole && (col == Output || col == Grouping) && row < m_rows) {
        const bool on = value.toInt() == Qt::Checked;
        return m_builder->editActive([&](SubQuery &s) {
            (col == Output ? s.columns[row].output : s.columns[row].grouping) = on;
        });
    }
    if (role != Qt::EditRole)
        return false;
    QString text = value.toString().trimmed();
    auto normalized = [&](const QString &t, QString &out) {
        if (t.isEmpty() || !syntax) {
            out = t;
            return true;
        }
        try {
            out = normalizeExpression(t, *syntax);
            return true;
        } catch (const SqlParseError &e) {
            emit editFailed(e.text());
            return false;
        }
    };
    if (col == Expression) {
        QString expr;
        if (!normalized(text, expr))
            return false;
        if (row == m_rows) {
            if (expr.isEmpty())
                return false;
            return m_builder->editActive([&](SubQuery &s) {
                ColumnRow c;
                c.expression = expr;
                s.columns.append(c);
            });
        }
        if (expr.isEmpty()) // clearing the expression removes the row
            return removeRows(row, 1);
        return m_builder->editActive([&](SubQuery &s) { s.columns[row].expression = expr; });
    }
    if (row >= m_rows)
        return false;
    switch (col) {
    case Aggregate: {
        QString agg = text.toUpper();
        if (!aggregates().contains(agg)) {
            emit editFailed(tr("Unknown aggregate: %1").arg(text));
            return false;
        }
        return m_builder->editActive([&](SubQuery &s) { s.columns[row].aggregate = agg; });
    }
    case Alias:
        return m_builder->editActive([&](SubQuery &s) {
            s.columns[row].alias =
                SqlName{text, !text.isEmpty() && syntax &&
                                  (m_builder->QuoteAllIdentifiers() || syntax->NeedsQuoting(text))};
        });
    case SortType: {
        int t = sortTypes().indexOf(text);
        if (t < 0) {
            emit editFailed(tr("Unknown sort type: %1").arg(text));
            return false;
        }
        return m_builder->editActive([&](SubQuery &s) {
            ColumnRow &c = s.columns[row];
            c.sortType = static_cast<lv::qb::SortType>(t);
            if (c.sortType != lv::qb::SortType::None && c.sortOrder == 0)
                c.sortOrder = INT_MAX; // last
            renumberSorts(s);
        });
    }
    case SortOrder: {
        bool ok = false;
        int order = text.isEmpty() ? 0 : text.toInt(&ok);
        if (!text.isEmpty() && (!ok || order < 1))
            return false;
        return m_builder->editActive([&](SubQuery &s) {
            ColumnRow &c = s.columns[row];
            if (order == 0) {
                c.sortType = lv::qb::SortType::None;
            } else {
                if (c.sortType == lv::qb::SortType::None)
                    c.sortType = lv::qb::SortType::Asc;
                // moving to place n pushes the others down
                for (ColumnRow &o : s.columns)
                    if (&o != &c && o.sortOrder >= order)
                        ++o.sortOrder;
                c.sortOrder = order;
            }
            renumberSorts(s);
        });
    }
    case CriteriaFor:
        return m_builder->editActive([&](SubQuery &s) {
            s.columns[row].conditionType =
                text.compare(QLatin1String("Having"), Qt::CaseInsensitive) == 0
                    ? ConditionType::Having
                    : ConditionType::Where;
        });
    default:
        break;
    }
    if (col >= Criteria) {
        QString criterion;
        if (!normalized(text, criterion))
            return false;
        return m_builder->editActive([&](SubQuery &s) {
            QStringList &list = s.columns[row].criteria;
            while (list.size() <= col - Criteria)
                list.append(QString());
            list[col - Criteria] = criterion;
            while (!list.isEmpty() && list.last().isEmpty())
                list.removeLast();
        });
    }
    return false;
}

bool ColumnsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > m_rows)
        return false;
    return m_builder->editActive([&](SubQuery &s) {
        s.columns.remove(row, count);
        renumberSorts(s);
    });
}

QWidget *ColumnsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    switch (index.column()) {
    case ColumnsModel::Aggregate:
    case ColumnsModel::SortType:
    case ColumnsModel::CriteriaFor: {
        auto *combo = new QComboBox(parent);
        combo->addItems(index.column() == ColumnsModel::Aggregate ? ColumnsModel::aggregates()
                        : index.column() == ColumnsModel::SortType
                            ? ColumnsModel::sortTypes()
                            : QStringList{QStringLiteral("Where"), QStringLiteral("Having")});
        return combo;
    }
    case ColumnsModel::SortOrder: {
        auto *spin = new QSpinBox(parent);
        spin->setRange(0, 999);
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
        combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString())));
        return;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        spin->setValue(index.data(Qt::EditRole).toInt());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ColumnsDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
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

ColumnsPane::ColumnsPane(TacQueryBuilder *builder, QWidget *parent)
    : QTableView(parent), m_builder(builder), m_model(new ColumnsModel(builder, this))
{
    setObjectName(QStringLiteral("ColumnsPane"));
    setModel(m_model);
    setItemDelegate(new ColumnsDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    connect(m_model, &ColumnsModel::editFailed, this,
            [this](const QString &message) { Prompt::error(this, message); });
}

void ColumnsPane::refresh()
{
    const QModelIndex current = currentIndex();
    const int row = current.row(), col = current.column();
    m_model->refresh();
    if (row >= 0)
        setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1),
                                       std::min(col, m_model->columnCount() - 1)));
    setColumnWidth(ColumnsModel::Expression, std::max(columnWidth(ColumnsModel::Expression), 160));
}

void ColumnsPane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState &&
        currentIndex().isValid()) {
        m_model->removeRows(currentIndex().row(), 1);
        event->accept();
        return;
    }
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
