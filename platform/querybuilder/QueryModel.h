// The query model of the visual query builder: what the designer shows and
// what the SQL text generator writes. Plain values, compared with ==, so a
// test can check that parsing generated text gives back the same model.
//
// A query is a list of union parts; each part is one SELECT (a sub-query).
// Expressions stay text (normalised token text); WHERE and HAVING are split
// into criteria of column rows where they can be, and the rest is kept as an
// AND/OR tree of text atoms.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace lv::qb {

// A deep-copied, compared-by-value box for the recursive parts of the model.
template <typename T> class Boxed {
public:
    Boxed() : m_value(std::make_unique<T>()) {}
    Boxed(const T &v) : m_value(std::make_unique<T>(v)) {}
    Boxed(const Boxed &o) : m_value(std::make_unique<T>(*o.m_value)) {}
    Boxed(Boxed &&o) noexcept : m_value(std::move(o.m_value)) {}
    Boxed &operator=(const Boxed &o)
    {
        if (this != &o)
            m_value = std::make_unique<T>(*o.m_value);
        return *this;
    }
    Boxed &operator=(Boxed &&o) noexcept
    {
        m_value = std::move(o.m_value);
        return *this;
    }
    T &operator*() { return *m_value; }
    const T &operator*() const { return *m_value; }
    T *operator->() { return m_value.get(); }
    const T *operator->() const { return m_value.get(); }
    bool operator==(const Boxed &o) const { return *m_value == *o.m_value; }

private:
    std::unique_ptr<T> m_value;
};

// A name as the query holds it: the real name, and whether the text must
// quote it (it was quoted where it came from, or its server needs quotes).
struct SqlName {
    QString text;
    bool quoted = false;
    bool isEmpty() const { return text.isEmpty(); }
    bool operator==(const SqlName &) const = default;
};

enum class JoinKind { Inner, Left, Right, FullOuter };
enum class UnionOperator { Union, UnionAll, Except, Intersect };
enum class SortType { None, Asc, Desc };
enum class ConditionType { Where, Having };

// A WHERE or HAVING condition: an atom of text, or AND/OR over children.
// An empty And node is "no condition".
struct Condition {
    enum class Kind { Atom, And, Or };
    Kind kind = Kind::And;
    QString text; // atoms only
    QVector<Condition> children;
    bool isEmpty() const { return kind != Kind::Atom && children.isEmpty(); }
    static Condition atom(const QString &text) { return {Kind::Atom, text, {}}; }
    bool operator==(const Condition &) const = default;
};

struct QueryExpr;

// One entry of FROM: a database object or a derived table.
struct DataSource {
    SqlName database;
    SqlName schema;
    SqlName name; // empty for a derived table
    SqlName alias;
    bool isDerived = false;
    Boxed<QueryExpr> derived; // the derived table's query
    // Conditions of the JOIN ... ON that are not field pairs (kept as text),
    // and the join kind used when the source has no link to an earlier one.
    Condition joinCondition;
    JoinKind joinKind = JoinKind::Inner;
    // Joined to the sources before it with CROSS JOIN (no condition): it
    // stays in their FROM item, where later joins may name both.
    bool crossJoin = false;
    // What the query calls it: the alias, else the name.
    QString referenceName() const { return alias.isEmpty() ? name.text : alias.text; }
    bool operator==(const DataSource &) const = default;
};

// A field pair between two data sources (indexes into SubQuery::sources).
// The kind is seen from the left source: Left keeps every row of the left one.
struct Link {
    int leftSource = -1;
    QString leftField; // field name as the text writes it (quotes kept)
    int rightSource = -1;
    QString rightField;
    JoinKind kind = JoinKind::Inner;
    bool operator==(const Link &) const = default;
};

// A row of the columns pane.
struct ColumnRow {
    QString expression; // normalised token text; "*" or "t.*" for all columns
    SqlName alias;
    bool output = true; // listed in the SELECT list
    QString aggregate;  // "", "COUNT", "SUM", "AVG", "MIN", "MAX"
    SortType sortType = SortType::None;
    int sortOrder = 0; // 1-based position in ORDER BY, 0 when not sorted
    bool grouping = false;
    int groupOrder = 0; // 1-based position in GROUP BY, 0: after those with one, in row order
    ConditionType conditionType = ConditionType::Where;
    // One criterion per "Or" column ("= 5", "LIKE 'a%'", "IS NULL"); empty
    // entries mean no criterion in that column.
    QStringList criteria;
    // The expression with its aggregate applied: "COUNT(x)".
    QString fullExpression() const;
    // Where its criteria go: a criterion of an aggregate can only be HAVING.
    ConditionType effectiveConditionType() const
    {
        return aggregate.isEmpty() ? conditionType : ConditionType::Having;
    }
    bool operator==(const ColumnRow &) const = default;
};

// One SELECT.
struct SubQuery {
    bool distinct = false;
    // Row limit: -1 when none. Offset 0 when none.
    qint64 limit = -1;
    qint64 offset = 0;
    QVector<DataSource> sources;
    QVector<Link> links;
    QVector<ColumnRow> columns;
    // The parts of WHERE and HAVING that are not criteria of rows; ANDed
    // with them.
    Condition whereRest;
    Condition havingRest;
    // Number of "Or" columns in use (at least 1).
    int orColumnCount() const;
    bool operator==(const SubQuery &) const = default;
};

// One union part: the operator that joins it to the part before it (unused
// on the first part) and its SELECT.
struct UnionPart {
    UnionOperator op = UnionOperator::Union;
    SubQuery query;
    // Written in parentheses: its ORDER BY and row limit are its own, not
    // the whole union's.
    bool parenthesized = false;
    bool operator==(const UnionPart &) const = default;
};

// A whole query: one or more union parts.
struct QueryExpr {
    QVector<UnionPart> parts{UnionPart{}};
    bool operator==(const QueryExpr &) const = default;
};

// Where a sub-query lies in the tree: pairs of (union part, data source)
// indexes down through derived tables, ending with a union part index.
// {0} is the first part of the main query; {0, 2, 1} is the second union
// part of the derived table that is source 2 of the first main part.
using SubQueryPath = QVector<int>;

// The model object the designer and the generator share. Every change goes
// through edit() (or a helper built on it) and raises changed() exactly
// once; inside beginUpdate()/endUpdate() the changes are gathered into one
// signal at the outermost endUpdate().
class QbQuery : public QObject {
    Q_OBJECT
public:
    explicit QbQuery(QObject *parent = nullptr);

    const QueryExpr &root() const { return m_root; }
    // Replaces the whole query (loading parsed text).
    void setRoot(const QueryExpr &root);
    void clear() { setRoot(QueryExpr{}); }

    template <typename F> void edit(F &&change)
    {
        change(m_root);
        touched();
    }
    // Runs `change` on the sub-query at `path`; false (and no signal) when
    // the path names none.
    template <typename F> bool editSubQuery(const SubQueryPath &path, F &&change)
    {
        SubQuery *q = subQuery(m_root, path);
        if (!q)
            return false;
        change(*q);
        touched();
        return true;
    }

    void beginUpdate() { ++m_updateDepth; }
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }

    const SubQuery *subQuery(const SubQueryPath &path) const
    {
        return subQuery(const_cast<QueryExpr &>(m_root), path);
    }
    static SubQuery *subQuery(QueryExpr &root, const SubQueryPath &path);

    // --- common edits, each one change
    // Appends a union part; returns its index.
    int addUnionPart(UnionOperator op = UnionOperator::Union);
    bool removeUnionPart(int index); // the last part cannot be removed
    // Appends a data source; returns its index, or -1 for a bad path.
    int addDataSource(const SubQueryPath &path, const DataSource &source);
    // Removes the source with its links and the rows that name it.
    bool removeDataSource(const SubQueryPath &path, int index);
    int addLink(const SubQueryPath &path, const Link &link);
    bool setLinkKind(const SubQueryPath &path, int link, JoinKind kind);
    bool removeLink(const SubQueryPath &path, int link);

    // --- column rows; each false (and no signal) when the path or row names
    // none or the value is not one the row can hold
    // Appends a row; returns its index, or -1 for a bad path or an empty
    // expression.
    int addColumn(const SubQueryPath &path, const ColumnRow &row);
    // Removes rows; the sort orders of the others close up.
    bool removeColumns(const SubQueryPath &path, int row, int count = 1);
    // Runs `change` on one row.
    template <typename F> bool editColumn(const SubQueryPath &path, int row, F &&change)
    {
        SubQuery *q = subQuery(m_root, path);
        if (!q || row < 0 || row >= q->columns.size())
            return false;
        change(q->columns[row]);
        touched();
        return true;
    }
    // An aggregate of columnAggregates() in any case (stored upper case);
    // empty for none.
    bool setColumnAggregate(const SubQueryPath &path, int row, const QString &aggregate);
    // A row that starts sorting goes last in ORDER BY; None takes it out.
    // Sort orders stay 1..n.
    bool setColumnSortType(const SubQueryPath &path, int row, SortType type);
    // Moves the row to place `order` of ORDER BY (the rows from there on move
    // down one; past the end it goes last); an unsorted row sorts ascending.
    // 0 takes it out.
    bool setColumnSortOrder(const SubQueryPath &path, int row, int order);
    // The criterion of "Or" column `orColumn` (0 is the first); trailing
    // empty criteria are dropped.
    bool setColumnCriterion(const SubQueryPath &path, int row, int orColumn,
                            const QString &criterion);

signals:
    void changed();

private:
    void touched();
    QueryExpr m_root;
    int m_updateDepth = 0;
    bool m_dirty = false;
};

// The aggregates a column row offers, "" (none) first.
const QStringList &columnAggregates();
// The sort types by SortType value, as the columns pane shows them.
const QStringList &sortTypeNames();

// Joins of the other side of a link: Left seen from one side is Right seen
// from the other.
JoinKind mirrored(JoinKind kind);

// The query (a union of parts) that the pairs of `prefix` lead to; null when
// the path names none.
QueryExpr *queryAt(QueryExpr &root, const SubQueryPath &prefix);

} // namespace lv::qb
