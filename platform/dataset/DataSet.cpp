#include "DataSet.h"

#include <exception>

#include <QDateTime>
#include <algorithm>

namespace lv {

// --- Field

const FieldDef &Field::def() const
{
    return m_dataSet->fieldDefs().at(m_index);
}
QVariant Field::value() const
{
    return m_dataSet->currentValue(m_index);
}
void Field::setValue(const QVariant &value)
{
    m_dataSet->setCurrentValue(m_index, value);
}
bool Field::isNull() const
{
    return value().isNull();
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return v.toDateTime();
}

// --- DataSet

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::checkActive() const
{
    if (m_state == State::Inactive)
        throw DataSetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkEditable() const
{
    checkActive();
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void DataSet::setFieldDefs(const QVector<FieldDef> &fields)
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot change the fields of an open dataset"));
    m_fields = fields;
    m_fieldIndex.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        m_fieldIndex.insert(m_fields[i].name.toLower(), i);
}

void DataSet::clearFields()
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot change the fields of an open dataset"));
    if (m_fields.isEmpty())
        return;
    emit aboutToReset();
    m_sort.clear();
    setFieldDefs({});
    m_store.reset(0);
    emit resetDone();
}

bool DataSet::refreshRecord()
{
    checkActive();
    if (inEditMode())
        throw DataSetError(QStringLiteral("Post or cancel the row before reading it again"));
    if (!m_resolver || m_current < 0)
        return false;
    const int row = m_view[std::size_t(m_current)];
    QVector<QVariant> values = rowValues(row);
    if (!m_resolver->refreshRow(m_fields, values))
        return false;
    writeRow(row, values);
    emit rowChanged(m_current);
    return true;
}

int DataSet::fieldIndex(const QString &name) const
{
    return m_fieldIndex.value(name.toLower(), -1);
}

Field DataSet::fieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DataSetError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, index);
}

void DataSet::open()
{
    if (active())
        return;
    fire(beforeOpen);
    std::unique_ptr<RowSource> source;
    if (m_opener) {
        source = m_opener();
        if (!source)
            throw DataSetError(QStringLiteral("The data set has nothing to open"));
    }
    emit aboutToReset();
    if (source) {
        // The source's fields replace any earlier ones.
        setFieldDefs(source->fields());
    }
    m_source = std::move(source);
    m_store.reset(int(m_fields.size()));
    m_view.clear();
    m_live.clear();
    m_current = -1;
    m_modified = false;
    m_oldValues.clear();
    // The first rows are read while still inactive: views learn of them
    // through the reset below, not row by row.
    try {
        if (m_fetchAll || !m_sort.isEmpty()) {
            while (canFetchMore())
                fetchMore(m_packetRecords);
        } else if (canFetchMore()) {
            fetchMore(m_packetRecords);
        }
        if (!m_sort.isEmpty())
            applySort();
    } catch (...) {
        m_source.reset();
        m_store.reset(int(m_fields.size()));
        m_view.clear();
        m_live.clear();
        emit resetDone();
        throw;
    }
    m_state = State::Browse;
    m_current = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    emit resetDone();
    emit stateChanged(m_state);
    emit currentRowChanged(m_current);
    fire(afterOpen);
}

void DataSet::close()
{
    if (!active())
        return;
    fire(beforeClose);
    emit aboutToReset();
    m_source.reset();
    m_state = State::Inactive;
    m_store.reset(int(m_fields.size()));
    m_view.clear();
    m_view.shrink_to_fit();
    m_live.clear();
    m_live.shrink_to_fit();
    m_current = -1;
    m_eof = m_bof = true;
    m_modified = false;
    m_oldValues.clear();
    emit resetDone();
    emit stateChanged(m_state);
    emit currentRowChanged(m_current);
    fire(afterClose);
}

void DataSet::reopen()
{
    if (!active()) {
        open();
        return;
    }
    checkBrowseMode();
    const int recNo = this->recNo();
    QStringList keys;
    QVariantList keyValues;
    for (const QString &name : m_keyFields) {
        const int index = fieldIndex(name);
        if (index >= 0 && m_current >= 0) {
            keys << name;
            keyValues << currentValue(index);
        }
    }
    close();
    open();
    if (!keys.isEmpty() && locate(keys, keyValues))
        return;
    if (recNo > 0 && !isEmpty())
        setRecNo(std::min(recNo, recordCount()));
}

// --- reading

bool DataSet::canFetchMore() const
{
    if (!m_source || m_source->atEnd())
        return false;
    return m_recordLimit <= 0 || m_store.rowCount() < m_recordLimit;
}

int DataSet::fetchMore(int rows)
{
    if (!canFetchMore())
        return 0;
    if (rows <= 0)
        rows = m_packetRecords;
    if (m_recordLimit > 0)
        rows = std::min(rows, m_recordLimit - m_store.rowCount());
    const int firstStored = m_store.rowCount();
    // Rows read before a failure are kept and shown; the error goes on to
    // the caller afterwards.
    std::exception_ptr failure;
    try {
        m_source->fetchInto(rows, m_store);
    } catch (...) {
        failure = std::current_exception();
    }
    const int got = m_store.rowCount() - firstStored;
    // Releasing the cursor at once ends the read transaction it may hold.
    if (failure || got <= 0 || m_source->atEnd())
        m_source.reset();
    if (got <= 0) {
        if (failure)
            std::rethrow_exception(failure);
        return 0;
    }
    m_live.resize(std::size_t(m_store.rowCount()), 1);

    std::vector<int> shown;
    shown.reserve(std::size_t(got));
    for (int row = firstStored; row < firstStored + got; ++row) {
        if (!m_filter || m_filter(*this, row))
            shown.push_back(row);
    }
    if (!shown.empty() && m_state == State::Inactive) {
        m_view.insert(m_view.end(), shown.begin(), shown.end());
    } else if (!shown.empty()) {
        const int first = int(m_view.size());
        const int last = first + int(shown.size()) - 1;
        emit rowsAboutToBeInserted(first, last);
        m_view.insert(m_view.end(), shown.begin(), shown.end());
        emit rowsInserted(first, last);
        if (m_current < 0 && m_state == State::Browse) {
            m_current = 0;
            m_eof = false;
            emit currentRowChanged(m_current);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return got;
}

bool DataSet::fetchAll(const Progress &progress, const bool *cancel)
{
    while (canFetchMore()) {
        if (cancel && *cancel)
            return false;
        fetchMore(std::max(m_packetRecords, 1024));
        if (progress)
            progress(m_store.rowCount());
    }
    return true;
}

// --- navigation

void DataSet::moveTo(int position, bool eof, bool bof)
{
    const bool moves = position != m_current;
    if (moves)
        fire(beforeScroll);
    m_current = position;
    m_eof = eof;
    m_bof = bof;
    if (moves) {
        emit currentRowChanged(m_current);
        fire(afterScroll);
    }
}

void DataSet::first()
{
    checkActive();
    checkBrowseMode();
    moveTo(m_view.empty() ? -1 : 0, m_view.empty(), true);
}

void DataSet::last()
{
    checkActive();
    checkBrowseMode();
    fetchAll();
    moveTo(int(m_view.size()) - 1, true, m_view.empty());
}

void DataSet::next()
{
    checkActive();
    checkBrowseMode();
    if (m_current + 1 >= int(m_view.size()))
        fetchMore();
    if (m_current + 1 < int(m_view.size()))
        moveTo(m_current + 1, false, false);
    else
        m_eof = true;
}

void DataSet::prior()
{
    checkActive();
    checkBrowseMode();
    if (m_current > 0)
        moveTo(m_current - 1, false, false);
    else
        m_bof = true;
}

void DataSet::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    while (recNo > int(m_view.size()) && canFetchMore())
        fetchMore();
    if (recNo < 1 || recNo > int(m_view.size()))
        throw DataSetError(QStringLiteral("Record number %1 is out of range").arg(recNo));
    moveTo(recNo - 1, false, false);
}

bool DataSet::locate(const QStringList &fieldNames, const QVariantList &values,
                     LocateOptions options)
{
    checkActive();
    checkBrowseMode();
    if (fieldNames.size() != values.size())
        throw DataSetError(QStringLiteral("Locate needs one value for each field"));
    std::vector<int> columns;
    for (const QString &name : fieldNames)
        columns.push_back(fieldByName(name).index());
    fetchAll();
    const Qt::CaseSensitivity cs =
        options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options.testFlag(LocateOption::PartialKey);
    auto matches = [&](const QVariant &cell, const QVariant &wanted) {
        if (wanted.isNull())
            return cell.isNull();
        if (cell.isNull())
            return false;
        const bool text = cell.typeId() == QMetaType::QString ||
                          wanted.typeId() == QMetaType::QString || partial ||
                          cs == Qt::CaseInsensitive;
        if (!text)
            return cell == wanted;
        const QString a = cell.toString();
        const QString b = wanted.toString();
        return partial ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
    };
    for (int pos = 0; pos < int(m_view.size()); ++pos) {
        bool all = true;
        for (std::size_t i = 0; i < columns.size() && all; ++i)
            all = matches(value(pos, columns[i]), values[qsizetype(i)]);
        if (all) {
            moveTo(pos, false, false);
            return true;
        }
    }
    return false;
}

// --- values

QVariant DataSet::value(int position, int column) const
{
    const QVariant v = m_store.value(m_view[std::size_t(position)], column);
    if (v.isNull())
        return QVariant(QMetaType(m_fields[column].type));
    return v;
}

bool DataSet::isNull(int position, int column) const
{
    return m_store.isNull(m_view[std::size_t(position)], column);
}

QVariant DataSet::storedValue(int row, int column) const
{
    return m_store.value(row, column);
}

QVariant DataSet::currentValue(int column) const
{
    checkActive();
    if (column < 0 || column >= fieldCount())
        throw DataSetError(QStringLiteral("Field index %1 out of range").arg(column));
    if (m_current < 0)
        return QVariant(QMetaType(m_fields[column].type));
    return value(m_current, column);
}

void DataSet::setCurrentValue(int column, const QVariant &value)
{
    checkActive();
    if (!inEditMode())
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    if (column < 0 || column >= fieldCount())
        throw DataSetError(QStringLiteral("Field index %1 out of range").arg(column));
    m_store.setValue(m_view[std::size_t(m_current)], column, value);
    m_modified = true;
    emit rowChanged(m_current);
}

QVector<QVariant> DataSet::rowValues(int row) const
{
    QVector<QVariant> values;
    values.reserve(fieldCount());
    for (int c = 0; c < fieldCount(); ++c)
        values << m_store.value(row, c);
    return values;
}

void DataSet::writeRow(int row, const QVector<QVariant> &values)
{
    for (int c = 0; c < fieldCount() && c < values.size(); ++c)
        m_store.setValue(row, c, values[c]);
}

// --- changing rows

void DataSet::beginInsertAt(int position)
{
    checkEditable();
    checkBrowseMode();
    fire(beforeInsert);
    m_store.appendRow();
    const int row = m_store.rowCount() - 1;
    m_live.push_back(1);
    emit rowsAboutToBeInserted(position, position);
    m_view.insert(m_view.begin() + position, row);
    emit rowsInserted(position, position);
    if (m_current != position)
        fire(beforeScroll);
    m_current = position;
    m_eof = m_bof = false;
    m_modified = false;
    m_oldValues.clear();
    setState(State::Insert);
    emit currentRowChanged(m_current);
    try {
        fire(onNewRecord);
    } catch (...) {
        cancel();
        throw;
    }
    fire(afterInsert);
    fire(afterScroll);
}

void DataSet::insert()
{
    checkEditable();
    checkBrowseMode();
    beginInsertAt(m_current < 0 ? 0 : m_current);
}

void DataSet::append()
{
    checkEditable();
    checkBrowseMode();
    fetchAll();
    beginInsertAt(int(m_view.size()));
}

void DataSet::edit()
{
    checkEditable();
    if (inEditMode())
        return;
    if (m_view.empty()) {
        insert();
        return;
    }
    fire(beforeEdit);
    m_oldValues = rowValues(m_view[std::size_t(m_current)]);
    m_modified = false;
    setState(State::Edit);
    fire(afterEdit);
}

void DataSet::post()
{
    checkActive();
    if (!inEditMode())
        return;
    // A failing handler or resolver leaves the row in its edit state, so the
    // user can mend it or cancel.
    fire(beforePost);
    const int row = m_view[std::size_t(m_current)];
    if (m_resolver) {
        QVector<QVariant> values = rowValues(row);
        if (m_state == State::Insert) {
            m_resolver->insertRow(m_fields, values);
            writeRow(row, values);
        } else if (m_modified) {
            m_resolver->updateRow(m_fields, m_oldValues, values);
        }
    }
    m_oldValues.clear();
    m_modified = false;
    setState(State::Browse);
    emit rowChanged(m_current);
    fire(afterPost);
}

void DataSet::cancel()
{
    checkActive();
    if (!inEditMode())
        return;
    fire(beforeCancel);
    const int row = m_view[std::size_t(m_current)];
    if (m_state == State::Insert) {
        const int position = m_current;
        m_live[std::size_t(row)] = 0;
        emit rowsAboutToBeRemoved(position, position);
        m_view.erase(m_view.begin() + position);
        emit rowsRemoved(position, position);
        m_current = std::min(position, int(m_view.size()) - 1);
        m_eof = m_view.empty();
        m_bof = m_view.empty();
        setState(State::Browse);
        emit currentRowChanged(m_current);
    } else {
        writeRow(row, m_oldValues);
        setState(State::Browse);
        emit rowChanged(m_current);
    }
    m_oldValues.clear();
    m_modified = false;
    fire(afterCancel);
}

void DataSet::deleteRecord()
{
    checkEditable();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_view.empty())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (m_state == State::Edit)
        cancel();
    fire(beforeDelete);
    const int position = m_current;
    const int row = m_view[std::size_t(position)];
    if (m_resolver)
        m_resolver->deleteRow(m_fields, rowValues(row));
    m_live[std::size_t(row)] = 0;
    emit rowsAboutToBeRemoved(position, position);
    m_view.erase(m_view.begin() + position);
    emit rowsRemoved(position, position);
    fire(afterDelete);
    m_current = std::min(position, int(m_view.size()) - 1);
    m_eof = m_view.empty() || position >= int(m_view.size());
    m_bof = m_view.empty();
    emit currentRowChanged(m_current);
    fire(afterScroll);
}

void DataSet::checkBrowseMode()
{
    checkActive();
    if (inEditMode()) {
        if (m_modified || m_state == State::Insert)
            post();
        else
            cancel();
    }
}

// --- sorting and filtering

int DataSet::positionOfStored(int row) const
{
    const auto it = std::find(m_view.begin(), m_view.end(), row);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

void DataSet::applySort()
{
    if (m_sort.isEmpty()) {
        std::sort(m_view.begin(), m_view.end());
        return;
    }
    std::stable_sort(m_view.begin(), m_view.end(), [this](int a, int b) {
        for (const SortKey &key : m_sort) {
            const int c = m_store.compare(a, b, key.column, m_caseSensitivity);
            if (c != 0)
                return key.ascending ? c < 0 : c > 0;
        }
        return false;
    });
}

void DataSet::rebuildView()
{
    const int currentRow = m_current >= 0 ? m_view[std::size_t(m_current)] : -1;
    emit aboutToReset();
    m_view.clear();
    for (int row = 0; row < m_store.rowCount(); ++row) {
        if (m_live[std::size_t(row)] && (!m_filter || m_filter(*this, row)))
            m_view.push_back(row);
    }
    applySort();
    emit resetDone();
    int position = currentRow >= 0 ? positionOfStored(currentRow) : -1;
    if (position < 0)
        position = m_view.empty() ? -1 : 0;
    m_current = -2; // the row set changed: always report the current row
    moveTo(position, m_view.empty(), position <= 0);
}

void DataSet::setSort(const QVector<SortKey> &keys)
{
    for (const SortKey &key : keys) {
        if (key.column < 0 || key.column >= fieldCount())
            throw DataSetError(QStringLiteral("Field index %1 out of range").arg(key.column));
    }
    m_sort = keys;
    if (!active())
        return;
    checkBrowseMode();
    if (!m_sort.isEmpty())
        fetchAll();
    rebuildView();
}

void DataSet::setFilter(RowFilter filter)
{
    m_filter = std::move(filter);
    if (!active())
        return;
    checkBrowseMode();
    rebuildView();
}

} // namespace lv
