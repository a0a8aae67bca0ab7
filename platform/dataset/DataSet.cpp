#include "DataSet.h"

#include <exception>

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>

#include "RowOrder.h"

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

class DataSet::BusyScope {
public:
    explicit BusyScope(DataSet &d) : m_d(d), m_was(d.m_busy), m_wasWriting(d.m_writing)
    {
        d.m_busy = true;
    }
    ~BusyScope()
    {
        m_d.m_busy = m_was;
        m_d.m_writing = m_wasWriting;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    DataSet &m_d;
    bool m_was;
    bool m_wasWriting;
};

// A row written to the server: whoever asks meanwhile is told so, and the
// window hears when the write starts and how it ended.
class DataSet::WriteScope {
public:
    explicit WriteScope(DataSet &d) : m_busy(d), m_d(d), m_exceptions(std::uncaught_exceptions())
    {
        d.m_writing = true;
        emit d.writeStarted();
    }
    ~WriteScope() { emit m_d.writeEnded(std::uncaught_exceptions() == m_exceptions); }
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

private:
    BusyScope m_busy;
    DataSet &m_d;
    int m_exceptions;
};

bool DataSet::refreshRecord()
{
    checkActive();
    if (inEditMode())
        throw DataSetError(QStringLiteral("Post or cancel the row before reading it again"));
    if (!m_resolver || m_current < 0)
        return false;
    const int row = m_view[std::size_t(m_current)];
    QVector<QVariant> values = rowValues(row);
    {
        const BusyScope busy(*this);
        if (!m_resolver->refreshRow(m_fields, values))
            return false;
    }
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

namespace {

// The most rows of the first read of openAll(): enough for any screen.
constexpr int FirstStepRows = 4096;
// How long one step of a read that shows its progress should take.
constexpr std::chrono::nanoseconds StepTime = std::chrono::milliseconds(40);

// The rows of the next step, from the last: as many as its pace fits into
// StepTime. The pace counts all the rows cost (`took`): the read, their
// insert into the views (told while reading) and what is done with them
// before the next read (a window paints them). Work that does not shrink
// with the step still leaves the read (`read`) a quarter of a step, so that
// the rows keep coming.
int pacedStep(int got, std::chrono::nanoseconds read, std::chrono::nanoseconds took, int block)
{
    const auto nanos = [](std::chrono::nanoseconds d) {
        return double(std::max<std::int64_t>(1, d.count()));
    };
    const double step = double(StepTime.count());
    const double paced =
        std::max(double(got) * step / nanos(took), double(got) * step / 4.0 / nanos(read));
    return int(std::clamp(paced, 1.0, double(block)));
}

} // namespace

void DataSet::open()
{
    openReading(false);
}

bool DataSet::openAll(const Progress &progress)
{
    openReading(true);
    // A result read whole on opening needs no report of its progress.
    if (progress && canFetchMore())
        progress(m_store.rowCount());
    return fetchAll(progress);
}

void DataSet::openReading(bool firstStepOnly)
{
    checkNotBusy();
    if (active())
        return;
    fire(beforeOpen);
    std::unique_ptr<RowSource> source;
    if (m_opener) {
        source = m_opener();
        if (!source)
            throw DataSetError(QStringLiteral("The data set has nothing to open"));
    }
    cancelSlices();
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
        } else if (firstStepOnly) {
            // The first screen of rows, or what arrives in one step's time:
            // a row first, to learn how fast they come.
            const int first = std::min(m_packetRecords, FirstStepRows);
            const auto start = std::chrono::steady_clock::now();
            m_step = 1;
            while (canFetchMore() && m_store.rowCount() < first &&
                   std::chrono::steady_clock::now() - start < StepTime)
                if (fetchPaced(first - m_store.rowCount()) <= 0)
                    break;
        } else if (canFetchMore()) {
            // The block size is known only now: "before open" may set it.
            fetchMore(m_packetRecords);
        }
        if (!m_sort.isEmpty())
            sortRows(m_view.list());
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
    checkNotBusy();
    if (!active())
        return;
    fire(beforeClose);
    cancelSlices();
    emit aboutToReset();
    m_source.reset();
    m_state = State::Inactive;
    m_store.reset(int(m_fields.size()));
    m_view.clear();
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
    // A busy source is not asked anything: its state may change meanwhile.
    if (!m_source || (!m_source->busy() && m_source->atEnd()))
        return false;
    return m_recordLimit <= 0 || m_store.rowCount() < m_recordLimit;
}

bool DataSet::fetchWaits() const
{
    return m_source && m_source->busy();
}

int DataSet::fetchMore(int rows)
{
    if (!canFetchMore() || fetchWaits())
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
    m_live.resize(std::size_t(m_store.rowCount()), true);

    std::vector<int> shown;
    shown.reserve(std::size_t(got));
    for (int row = firstStored; row < firstStored + got; ++row) {
        if (!m_filter || m_filter(*this, row))
            shown.push_back(row);
    }
    if (!shown.empty() && m_state == State::Inactive) {
        m_view.append(shown);
    } else if (!shown.empty()) {
        const int first = int(m_view.size());
        const int last = first + int(shown.size()) - 1;
        emit rowsAboutToBeInserted(first, last);
        m_view.append(shown);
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
    // With someone to tell, each step reads as many rows as the last step's
    // pace fits into StepTime, so that they (a window painting the rows read
    // so far) get a turn that often, whether rows are narrow or wide, local
    // or trickling in from a slow server. Without, whole blocks.
    const int block = blockRows();
    while (canFetchMore()) {
        if ((cancel && *cancel) || fetchWaits())
            return false;
        if (!progress) {
            fetchMore(block);
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const int got = fetchPaced(block);
        const auto read = std::chrono::steady_clock::now() - start;
        progress(m_store.rowCount());
        if (got > 0)
            m_step = pacedStep(got, read, std::chrono::steady_clock::now() - start, block);
    }
    return true;
}

int DataSet::fetchPaced(int most)
{
    // A step never reads more than a block.
    const int block = blockRows();
    const auto start = std::chrono::steady_clock::now();
    const int got = fetchMore(std::min({m_step, most, block}));
    const auto took = std::chrono::steady_clock::now() - start;
    if (got > 0)
        m_step = pacedStep(got, took, took, block);
    return got;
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
    checkNotBusy();
    checkActive();
    if (!inEditMode())
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    if (column < 0 || column >= fieldCount())
        throw DataSetError(QStringLiteral("Field index %1 out of range").arg(column));
    m_store.setValue(m_view[std::size_t(m_current)], column, value);
    ++m_valueChanges;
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
    ++m_valueChanges;
}

// --- changing rows

void DataSet::beginInsertAt(int position)
{
    checkNotBusy();
    checkEditable();
    checkBrowseMode();
    fire(beforeInsert);
    m_store.appendRow();
    const int row = m_store.rowCount() - 1;
    m_live.push_back(true);
    emit rowsAboutToBeInserted(position, position);
    m_view.insertAt(std::size_t(position), row);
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
    checkNotBusy();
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
    checkNotBusy();
    checkActive();
    if (!inEditMode())
        return;
    // A failing handler or resolver leaves the row in its edit state, so the
    // user can mend it or cancel.
    fire(beforePost);
    const int row = m_view[std::size_t(m_current)];
    if (m_resolver) {
        // The window may draw while the server is asked (a resolver can wait
        // with the event loop turning); nothing changes the rows meanwhile.
        const WriteScope busy(*this);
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
    checkNotBusy();
    checkActive();
    if (!inEditMode())
        return;
    fire(beforeCancel);
    const int row = m_view[std::size_t(m_current)];
    if (m_state == State::Insert) {
        const int position = m_current;
        m_live[std::size_t(row)] = false;
        emit rowsAboutToBeRemoved(position, position);
        m_view.eraseAt(std::size_t(position));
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
    checkNotBusy();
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
    if (m_resolver) {
        const WriteScope busy(*this);
        m_resolver->deleteRow(m_fields, rowValues(row));
    }
    m_live[std::size_t(row)] = false;
    emit rowsAboutToBeRemoved(position, position);
    m_view.eraseAt(std::size_t(position));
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

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The event loop gets a turn at least this often during long work.
constexpr qint64 PumpEveryMs = 40;
// One slice of a filter run from the event loop.
constexpr qint64 SliceMs = 20;
// Rows whose sort keys are read between two checks for a pump.
constexpr int SortSliceRows = 4096;

// `rows` (distinct stored rows, each below `stored`) in stored order. Marking
// them takes one pass, where sorting a million of them holds the window.
std::vector<int> inStoredOrder(const std::vector<int> &rows, int stored)
{
    std::vector<char> shown(std::size_t(stored), 0);
    for (const int row : rows)
        shown[std::size_t(row)] = 1;
    std::vector<int> ordered;
    ordered.reserve(rows.size());
    for (std::size_t row = 0; row < shown.size(); ++row)
        if (shown[row])
            ordered.push_back(int(row));
    return ordered;
}

} // namespace

struct DataSet::Slices {
    RowFilter filter;
    std::vector<int> matches; // stored rows that pass, in stored order
    int next = 0;             // the next stored row to test
    quint64 valueChanges = 0;
    QTimer timer;
};

void DataSet::checkNotBusy() const
{
    if (m_writing)
        throw DataSetError(QStringLiteral(
            "The row is still being written to the server; try again when it is done"));
    if (m_busy)
        throw DataSetError(
            QStringLiteral("The rows are still being read or sorted; try again when it is done"));
}

void DataSet::pumpIfDue()
{
    if (!m_pump)
        return;
    const qint64 now = monotonicMs();
    if (now - m_lastPump < PumpEveryMs)
        return;
    m_pump(m_store.rowCount());
    m_lastPump = monotonicMs();
}

std::vector<int> DataSet::positionsOfStored(const std::vector<int> &rows) const
{
    std::vector<int> positions(rows.size(), -1);
    if (rows.empty())
        return positions;
    // One pass over the view, whatever its size.
    std::vector<std::pair<int, std::size_t>> wanted;
    wanted.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        wanted.emplace_back(rows[i], i);
    std::sort(wanted.begin(), wanted.end());
    for (std::size_t pos = 0; pos < m_view.size(); ++pos) {
        const int row = m_view[pos];
        auto it =
            std::lower_bound(wanted.begin(), wanted.end(), std::make_pair(row, std::size_t(0)));
        for (; it != wanted.end() && it->first == row; ++it)
            positions[it->second] = int(pos);
    }
    return positions;
}

int DataSet::positionOfStored(int row) const
{
    return positionsOfStored({row}).front();
}

void DataSet::sortRows(std::vector<int> &rows)
{
    if (m_sort.isEmpty()) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    const BusyScope busy(*this);
    // Each pass keeps the order of equal keys, so sorting by the last key
    // first and the first key last orders by all of them.
    for (auto key = m_sort.crbegin(); key != m_sort.crend(); ++key) {
        RowOrder order(m_store, std::move(rows), key->column, key->ascending, m_caseSensitivity);
        while (order.take(SortSliceRows))
            pumpIfDue();
        if (m_pump && !order.needsStore()) {
            // The keys are the order's own: it sorts on a worker while the
            // event loop goes on painting (the rows stay as they are).
            auto done = std::async(std::launch::async, [&order] { order.sort(); });
            while (done.wait_for(std::chrono::milliseconds(PumpEveryMs / 4)) !=
                   std::future_status::ready)
                pumpIfDue();
            done.get();
        } else {
            order.sort();
        }
        rows = std::move(order.rows());
    }
}

void DataSet::setView(std::vector<int> view, bool reorder)
{
    const int currentRow = m_current >= 0 ? m_view[std::size_t(m_current)] : -1;
    if (reorder) {
        emit aboutToReorder();
        m_view.assign(std::move(view), std::size_t(m_store.rowCount()));
        emit reordered();
    } else {
        emit aboutToReset();
        m_view.assign(std::move(view), std::size_t(m_store.rowCount()));
        emit resetDone();
    }
    int position = currentRow >= 0 ? positionOfStored(currentRow) : -1;
    if (position < 0)
        position = m_view.empty() ? -1 : 0;
    if (reorder && position == m_current) {
        // Same row, same place: nothing moved for the current row.
        return;
    }
    m_current = -2; // the row set changed: always report the current row
    moveTo(position, m_view.empty(), position <= 0);
}

void DataSet::reorderView()
{
    // The rows shown stay the same; only their order changes, so a row
    // being edited keeps its state and views keep their open editors.
    // Equal keys keep the order the rows were read in, whatever order the
    // view had before.
    std::vector<int> rows = inStoredOrder(m_view.list(), m_store.rowCount());
    if (!m_sort.isEmpty())
        sortRows(rows);
    setView(std::move(rows), true);
}

void DataSet::rebuildView()
{
    std::vector<int> view;
    for (int row = 0; row < m_store.rowCount(); ++row) {
        if (m_live[std::size_t(row)] && (!m_filter || m_filter(*this, row)))
            view.push_back(row);
    }
    sortRows(view);
    setView(std::move(view), false);
}

void DataSet::setSort(const QVector<SortKey> &keys)
{
    checkNotBusy();
    for (const SortKey &key : keys) {
        if (key.column < 0 || key.column >= fieldCount())
            throw DataSetError(QStringLiteral("Field index %1 out of range").arg(key.column));
    }
    m_sort = keys;
    if (!active())
        return;
    if (!m_sort.isEmpty()) {
        const BusyScope busy(*this);
        while (canFetchMore()) {
            fetchMore(blockRows());
            pumpIfDue();
        }
    }
    reorderView();
}

void DataSet::setFilter(RowFilter filter)
{
    checkNotBusy();
    cancelSlices();
    m_filter = std::move(filter);
    if (!active())
        return;
    checkBrowseMode();
    rebuildView();
}

void DataSet::cancelSlices()
{
    m_slices.reset();
}

void DataSet::setFilterInSlices(RowFilter filter)
{
    cancelSlices();
    if (!active()) {
        m_filter = std::move(filter);
        return;
    }
    m_slices = std::make_unique<Slices>();
    m_slices->filter = std::move(filter);
    m_slices->valueChanges = m_valueChanges;
    m_slices->timer.setInterval(0);
    connect(&m_slices->timer, &QTimer::timeout, this, &DataSet::filterSlice);
    m_slices->timer.start();
}

void DataSet::filterSlice()
{
    Slices &s = *m_slices;
    if (m_busy) {
        // A pump of a sort, or a write waiting for the server: look again
        // shortly rather than at every turn of the loop.
        s.timer.setInterval(20);
        return;
    }
    if (s.timer.interval() != 0)
        s.timer.setInterval(0);
    if (s.valueChanges != m_valueChanges) {
        // A value changed under the test: start over.
        s.matches.clear();
        s.next = 0;
        s.valueChanges = m_valueChanges;
    }
    const qint64 start = monotonicMs();
    const int rows = m_store.rowCount();
    while (s.next < rows) {
        const int end = std::min(rows, s.next + 512);
        for (; s.next < end; ++s.next)
            if (!s.filter || s.filter(*this, s.next))
                s.matches.push_back(s.next);
        if (monotonicMs() - start >= SliceMs)
            return;
    }
    finishSlices();
}

void DataSet::finishSlices()
{
    std::unique_ptr<Slices> s = std::move(m_slices);
    s->timer.stop();
    std::vector<int> view;
    view.reserve(s->matches.size() + 1);
    const int editing = inEditMode() && m_current >= 0 ? m_view[std::size_t(m_current)] : -1;
    bool editingShown = editing < 0;
    for (const int row : s->matches) {
        if (!m_live[std::size_t(row)])
            continue;
        if (row == editing)
            editingShown = true;
        view.push_back(row);
    }
    if (!editingShown)
        view.insert(std::upper_bound(view.begin(), view.end(), editing), editing);
    m_filter = std::move(s->filter);
    sortRows(view);
    setView(std::move(view), false);
    emit filterApplied();
}

DataSet::~DataSet() = default;

} // namespace lv
