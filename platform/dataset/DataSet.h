// The data set: rows read from a RowSource, one current row, and the
// browse/edit/insert states through which rows are changed. Every view bound
// to one data set (grids through DataSetModel, field editors, code) shares its
// current row.
//
// Rows live in a RowStore; what views see is an index over the stored rows,
// so sorting and filtering never copy a row.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "Resolver.h"
#include "RowSource.h"
#include "RowStore.h"
#include "ViewRows.h"

namespace lv {

class DataSet;

// A handle to one field of a data set's current row. Cheap to copy; valid as
// long as the data set's fields stay the same.
class Field {
public:
    Field(DataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    int index() const { return m_index; }
    const FieldDef &def() const;
    QString name() const { return def().name; }

    QVariant value() const;
    void setValue(const QVariant &value);
    bool isNull() const;
    void clear() { setValue(QVariant()); }

    QString asString() const { return value().toString(); }
    int asInteger() const { return value().toInt(); }
    qint64 asLargeInt() const { return value().toLongLong(); }
    double asFloat() const { return value().toDouble(); }
    bool asBoolean() const { return value().toBool(); }
    QDateTime asDateTime() const;
    QByteArray asBytes() const { return value().toByteArray(); }

private:
    DataSet *m_dataSet;
    int m_index;
};

struct SortKey {
    int column = 0;
    bool ascending = true;
};

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Event = std::function<void(DataSet &)>;
    using Opener = std::function<std::unique_ptr<RowSource>()>;
    // Decides whether a stored row is shown; `row` is a stored row number for
    // storedValue().
    using RowFilter = std::function<bool(const DataSet &, int row)>;
    using Progress = std::function<void(int rowsRead)>;

    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    // --- where rows come from and go to
    // Called by open(); the source is read in blocks and released once done.
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    bool hasOpener() const { return bool(m_opener); }
    void setResolver(std::shared_ptr<Resolver> resolver) { m_resolver = std::move(resolver); }
    const std::shared_ptr<Resolver> &resolver() const { return m_resolver; }
    // Whether the server numbers this field of a new row left empty (an
    // auto-increment or identity key), as the resolver knows it.
    bool isGeneratedField(int column) const
    {
        return m_resolver && m_resolver->isGenerated(m_fields, column);
    }
    // Rows read per block (fetchMore() without an argument, and on open).
    void setPacketRecords(int rows) { m_packetRecords = rows > 0 ? rows : 1; }
    int packetRecords() const { return m_packetRecords; }
    // Read every row on open; the source is released at once. Data sets over
    // a shared SQLite file use it so no read transaction stays open.
    void setFetchAll(bool all) { m_fetchAll = all; }
    // Stop reading after this many rows (0: no limit).
    void setRecordLimit(int rows) { m_recordLimit = rows; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }
    // Fields that find a row again after a reopen; empty: by record number.
    void setKeyFields(const QStringList &names) { m_keyFields = names; }
    const QStringList &keyFields() const { return m_keyFields; }
    // For a data set without an opener: the fields of an in-memory table.
    void setFieldDefs(const QVector<FieldDef> &fields);
    // Drops the fields of a closed data set; bound views show no columns.
    void clearFields();
    // How texts compare in sorting and Locate.
    void setCaseSensitivity(Qt::CaseSensitivity cs) { m_caseSensitivity = cs; }
    // Called every few dozen milliseconds while a long operation runs
    // (reading every row for a sort, sorting), with the rows read so far, so
    // that a window can paint and report progress. It must not change this
    // data set: while it runs, changes are refused with a DataSetError.
    void setPump(Progress pump) { m_pump = std::move(pump); }
    // Whether a long operation is under way (the pump is running).
    bool busy() const { return m_busy; }

    // --- open and close
    void open();
    // Opens and reads every row: first what arrives within one step's time
    // (at most 4,096 rows), shown at once (`progress` is told of them), then
    // the rest as fetchAll() with `progress` reads it. Returns what
    // fetchAll() returns.
    bool openAll(const Progress &progress);
    // Pending changes are dropped, as a closing result drops them.
    void close();
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool inEditMode() const { return m_state == State::Edit || m_state == State::Insert; }
    // Posts pending changes, reopens, and goes back to the row that was
    // current (by the key fields, else by record number).
    void reopen();

    // --- navigation (record numbers are 1-based; 0 means no row)
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const { return m_current + 1; }
    void setRecNo(int recNo);
    int recordCount() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.empty(); }
    bool locate(const QStringList &fieldNames, const QVariantList &values,
                LocateOptions options = {});

    // --- reading in blocks
    bool canFetchMore() const;
    // Whether the rows' connection is in use by a call another thread runs
    // just now (RowSource::busy): nothing is read until it has ended.
    bool fetchWaits() const;
    // Reads up to `rows` more rows (packetRecords() when 0); returns how many
    // (none while fetchWaits()).
    int fetchMore(int rows = 0);
    // Reads every remaining row; a set `cancel` flag stops between blocks.
    // With a `progress`, rows are read in steps of a few dozen milliseconds
    // (never more than a block) and `progress` is told after each. Returns
    // false when cancelled or when the rows' connection is busy
    // (fetchWaits()).
    bool fetchAll(const Progress &progress = {}, const bool *cancel = nullptr);

    // --- changing rows
    void insert();
    void append();
    // On an empty data set, edit() inserts a row.
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // Reads the current row again from where it was written (values the
    // server filled in, such as defaults and generated keys). False when the
    // resolver cannot; throws what the resolver throws.
    bool refreshRecord();
    // Posts a pending change: navigation does this before it moves.
    void checkBrowseMode();
    bool modified() const { return m_modified; }

    // --- fields
    int fieldCount() const { return int(m_fields.size()); }
    const QVector<FieldDef> &fieldDefs() const { return m_fields; }
    // Case-blind; -1 when there is no such field.
    int fieldIndex(const QString &name) const;
    // Throws DataSetError naming the field when there is none.
    Field fieldByName(const QString &name);
    Field field(int index) { return Field(this, index); }

    QVariant currentValue(int column) const;
    void setCurrentValue(int column, const QVariant &value);
    // Values of the row at a view position (0-based), as views read them.
    QVariant value(int position, int column) const;
    bool isNull(int position, int column) const;
    // Values of a stored row, for filters.
    QVariant storedValue(int row, int column) const;
    int storedRow(int position) const { return m_view[std::size_t(position)]; }

    // --- views over the rows
    // Sorting reads every row first; an empty list restores the read order.
    void setSort(const QVector<SortKey> &keys);
    const QVector<SortKey> &sort() const { return m_sort; }
    void setFilter(RowFilter filter);
    void clearFilter() { setFilter(RowFilter()); }
    bool filtered() const { return bool(m_filter); }
    // Sets the filter without holding up the event loop: the stored rows are
    // tested a slice at a time from the event loop, and the rows that pass
    // are shown at the end (filterApplied()). A row being edited stays shown
    // and in its edit state. A later filter replaces one still running; a
    // value changed meanwhile starts the test over.
    void setFilterInSlices(RowFilter filter);
    bool filterPending() const { return bool(m_slices); }

    const RowStore &store() const { return m_store; }

    // --- events, in the order they fire around each operation
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, onNewRecord, afterInsert;
    Event beforeEdit, afterEdit;
    Event beforePost, afterPost;
    Event beforeCancel, afterCancel;
    Event beforeDelete, afterDelete;
    Event beforeScroll, afterScroll;

signals:
    void stateChanged(lv::DataSet::State state);
    // The current row moved (its view position, -1 when empty).
    void currentRowChanged(int position);
    void aboutToReset();
    void resetDone();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int position);
    // The same rows in a new order (a sort): views keep their editors and
    // selections on the rows they were on.
    void aboutToReorder();
    void reordered();
    // A filter set by setFilterInSlices() now shows.
    void filterApplied();
    // A row goes to the server (a post, a delete) and the window may draw
    // while it waits; then whether the server took it.
    void writeStarted();
    void writeEnded(bool written);

public:
    // View positions of stored rows (-1 for rows not shown).
    std::vector<int> positionsOfStored(const std::vector<int> &rows) const;

private:
    struct Slices;
    class BusyScope;
    class WriteScope;
    void checkActive() const;
    void openReading(bool firstStepOnly);
    // Reads up to `most` rows, as many as the last read's pace fits into one
    // step's time, and takes this read's pace for the next.
    int fetchPaced(int most);
    // A block: the most rows one read takes when every remaining row is
    // wanted.
    int blockRows() const { return std::max(m_packetRecords, 1024); }
    void checkEditable() const;
    void setState(State state);
    void moveTo(int position, bool eof, bool bof);
    void beginInsertAt(int position);
    void rebuildView();
    void reorderView();
    void sortRows(std::vector<int> &rows);
    void pumpIfDue();
    void checkNotBusy() const;
    void filterSlice();
    void finishSlices();
    void cancelSlices();
    void setView(std::vector<int> view, bool keepOrderSignals);
    int positionOfStored(int row) const;
    QVector<QVariant> rowValues(int row) const;
    void writeRow(int row, const QVector<QVariant> &values);
    void fire(const Event &event)
    {
        if (event)
            event(*this);
    }

    Opener m_opener;
    std::shared_ptr<Resolver> m_resolver;
    std::unique_ptr<RowSource> m_source;
    QVector<FieldDef> m_fields;
    QHash<QString, int> m_fieldIndex;
    RowStore m_store;
    ViewRows m_view;          // view position -> stored row
    std::vector<bool> m_live; // stored row -> false once deleted or cancelled
    QVector<SortKey> m_sort;
    RowFilter m_filter;
    QStringList m_keyFields;
    Qt::CaseSensitivity m_caseSensitivity = Qt::CaseSensitive;
    Progress m_pump;
    bool m_busy = false;
    bool m_writing = false; // busy writing a row, not reading or sorting
    qint64 m_lastPump = 0;  // milliseconds on a monotonic clock
    std::unique_ptr<Slices> m_slices;
    quint64 m_valueChanges = 0; // values written since open

    State m_state = State::Inactive;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    QVector<QVariant> m_oldValues; // the row before edit()
    int m_packetRecords = 256;
    int m_step = 1; // rows of the next paced read
    int m_recordLimit = 0;
    bool m_fetchAll = false;
    bool m_readOnly = false;
};

} // namespace lv

Q_DECLARE_OPERATORS_FOR_FLAGS(lv::LocateOptions)
