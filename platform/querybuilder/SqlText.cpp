// The text contract of the generator:
// - keywords upper case: SELECT, DISTINCT, FROM, INNER JOIN, LEFT OUTER JOIN,
//   RIGHT OUTER JOIN, FULL OUTER JOIN, ON, WHERE, AND, OR, GROUP BY, HAVING,
//   ORDER BY, DESC (ascending is the default and is not written), UNION,
//   UNION ALL, EXCEPT, INTERSECT, and the row-limit words of the dialect;
// - a column alias follows "AS"; a table alias follows its name directly;
// - expressions are written as normalised token text; blanks never change
//   inside a literal or a quoted name;
// - with MainPartsFromNewLine each part (FROM, WHERE, ...) and each union
//   operator starts a line; with NewLineAfterPartKeywords the part's items
//   start on the next line, indented by IndentInPart; IndentGlobal indents
//   every line;
// - a derived table's lines follow its "(", continuation lines indented one
//   past it;
// - lines longer than RightMargin (when not 0) break at a blank between two
//   tokens, the continuation indented by IndentInPart more than the line.
#include "SqlText.h"

#include "SqlParser.h"
#include "SqlParser_p.h"
#include "SyntaxProviders.h"

#include <QSet>

namespace lv::qb {

namespace detail {
// Tokens [from, to) as renderTokens writes them, with each "(SELECT ...)"
// written again in `format`; a sub-query that does not parse stays as its
// tokens. `source` is the text the tokens were read from.
QString renderWithSubQueries(const QVector<Token> &tokens, int from, int to,
                             const TacBaseSyntaxProvider &syntax, const SqlTextOptions &options,
                             const TSQLBuilderSelectFormat &format, const QString &source,
                             SubQueryCache &cache);
} // namespace detail

using namespace detail;

namespace {

// a + b, or the largest count when that overflows
qint64 saturatedSum(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

class Writer {
public:
    // With `canonicalText` the expressions of the query are taken as they
    // are (the parser made them canonical), sub-queries and all.
    Writer(const TacBaseSyntaxProvider &syntax, const SqlTextOptions &options,
           SubQueryCache *cache = nullptr, bool canonicalText = false)
        : m_syntax(syntax), m_options(options), m_canonicalText(canonicalText), m_cache(cache)
    {}

    // What the text could not say: row limits the dialect cannot write.
    const QStringList &warnings() const { return m_warnings; }

    QString name(const SqlName &n) const
    {
        if (n.quoted || m_options.QuoteAllIdentifiers || !m_syntax.isPlainIdentifier(n.text))
            return m_syntax.QuoteIdentifier(n.text);
        return n.text;
    }

    QString objectName(const DataSource &s) const
    {
        QString out;
        if (!s.database.isEmpty())
            out += name(s.database) + QLatin1Char('.');
        if (!s.schema.isEmpty() || !s.database.isEmpty())
            out += name(s.schema) + QLatin1Char('.');
        return out + name(s.name);
    }

    // How columns of a source are qualified in generated text.
    QString reference(const DataSource &s) const
    {
        return s.alias.isEmpty() ? objectName(s) : name(s.alias);
    }

    // An expression; with QuoteAllIdentifiers the parts of dotted names are
    // quoted.
    QString expr(const QString &text) const
    {
        if (text.isEmpty() || (m_canonicalText && !m_options.QuoteAllIdentifiers))
            return text;
        QVector<Token> t;
        // tokens the parser wrote the text from carry no offsets into it
        QString source = text;
        if (const auto known = m_cache ? m_cache->texts.constFind(text)
                                       : QHash<QString, QVector<Token>>::const_iterator();
            m_cache && known != m_cache->texts.constEnd()) {
            t = *known;
            source.clear();
        } else {
            try {
                t = tokenize(text, m_syntax.lexerRules());
            } catch (const SqlLexError &) {
                return text;
            }
        }
        // comments go: a "--" in typed text would hide what follows it
        for (qsizetype k = 0; m_options.QuoteAllIdentifiers && k + 1 < t.size(); ++k) {
            if (t[k].kind == TokenKind::LeftParen && t[k + 1].is("SELECT")) {
                // sub-queries are written by their own writer below
                for (int depth = 0; k + 1 < t.size(); ++k) {
                    if (t[k].kind == TokenKind::LeftParen)
                        ++depth;
                    else if (t[k].kind == TokenKind::RightParen && --depth == 0)
                        break;
                }
                continue;
            }
            Token &tok = t[k];
            const bool dotted =
                (k > 0 && t[k - 1].isSymbol(".")) || (k + 1 < t.size() && t[k + 1].isSymbol("."));
            if (tok.kind == TokenKind::Word && dotted && t[k + 1].kind != TokenKind::LeftParen) {
                tok.text = m_syntax.QuoteIdentifier(tok.text);
                tok.kind = TokenKind::QuotedName;
            }
        }
        SubQueryCache own;
        return renderWithSubQueries(t, 0, int(t.size()), m_syntax, m_options,
                                    m_options.ExpressionsSubQueryFormat, source,
                                    m_cache ? *m_cache : own);
    }

    QStringList query(const QueryExpr &q, const TSQLBuilderSelectFormat &f) const
    {
        QStringList lines;
        for (qsizetype p = 0; p < q.parts.size(); ++p) {
            const bool compound =
                q.parts.size() > 1 && p + 1 == q.parts.size() && !q.parts[p].parenthesized;
            QStringList part = select(q.parts[p].query, f, compound);
            if (q.parts[p].parenthesized) {
                part.first().prepend(QLatin1Char('('));
                part.last() += QLatin1Char(')');
            }
            if (p > 0) {
                const QString op = unionWord(q.parts[p].op);
                if (f.MainPartsFromNewLine) {
                    lines << op;
                    lines += part;
                } else {
                    lines.last() += QLatin1Char(' ') + op + QLatin1Char(' ') + part.first();
                    lines += part.mid(1);
                }
            } else {
                lines = part;
            }
        }
        return lines;
    }

private:
    static QString unionWord(UnionOperator op)
    {
        switch (op) {
        case UnionOperator::UnionAll:
            return QStringLiteral("UNION ALL");
        case UnionOperator::Except:
            return QStringLiteral("EXCEPT");
        case UnionOperator::Intersect:
            return QStringLiteral("INTERSECT");
        case UnionOperator::Union:
            break;
        }
        return QStringLiteral("UNION");
    }

    static QString joinWord(JoinKind k)
    {
        switch (k) {
        case JoinKind::Left:
            return QStringLiteral("LEFT OUTER JOIN");
        case JoinKind::Right:
            return QStringLiteral("RIGHT OUTER JOIN");
        case JoinKind::FullOuter:
            return QStringLiteral("FULL OUTER JOIN");
        case JoinKind::Inner:
            break;
        }
        return QStringLiteral("INNER JOIN");
    }

    // A part: its keyword and items. Items are lists of lines; `newLineItems`
    // puts each item after the first on a line of its own.
    void part(QStringList &out, const TSQLBuilderSelectFormat &f, const QString &keyword,
              const QVector<QStringList> &items, bool newLineItems,
              const QString &separator = QStringLiteral(",")) const
    {
        const QString indent(f.IndentInPart, QLatin1Char(' '));
        QStringList body;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QStringList item = items[i];
            if (i + 1 < items.size())
                item.last() += separator;
            if (body.isEmpty() || newLineItems) {
                body += item;
            } else {
                body.last() += QLatin1Char(' ') + item.first();
                body += item.mid(1);
            }
        }
        QStringList lines;
        if (f.NewLineAfterPartKeywords && !body.isEmpty()) {
            lines << keyword;
            for (const QString &b : body)
                lines << indent + b;
        } else {
            lines << (body.isEmpty() ? keyword : keyword + QLatin1Char(' ') + body.first());
            for (qsizetype i = 1; i < body.size(); ++i)
                lines << indent + body[i];
        }
        if (out.isEmpty() || f.MainPartsFromNewLine) {
            out += lines;
        } else {
            out.last() += QLatin1Char(' ') + lines.first();
            out += lines.mid(1);
        }
    }

    // Says so when the dialect cannot write the row limit or the offset.
    void checkRowLimit(const SubQuery &q) const
    {
        const QString loss = rowLimitLoss(q, m_syntax);
        if (!loss.isEmpty())
            m_warnings << loss + QStringLiteral("; it is left out of the text");
    }

    // Oracle's ROWNUM limits rows before grouping and sorting: a query that
    // groups, aggregates or sorts is limited from outside.
    QStringList rowNumWrapped(const SubQuery &q, const TSQLBuilderSelectFormat &f) const
    {
        SubQuery inner = q;
        inner.limit = -1;
        SubQuery outer;
        outer.limit = q.limit;
        DataSource derived;
        derived.isDerived = true;
        derived.derived->parts.first().query = inner;
        outer.sources.append(derived);
        return select(outer, f);
    }

    // The place of `c` among the output columns, from 1; 0 when a "*"
    // before it leaves the place unknown.
    static int outputPosition(const SubQuery &q, const ColumnRow &c)
    {
        int place = 0;
        for (const ColumnRow &other : q.columns) {
            if (!other.output)
                continue;
            if (other.aggregate.isEmpty() && (other.expression == QLatin1String("*") ||
                                              other.expression.endsWith(QLatin1String(".*"))))
                return 0;
            ++place;
            if (&other == &c)
                return place;
        }
        return 0;
    }

    // Whether the alias of `c` names no other output column.
    bool hasOwnAlias(const SubQuery &q, const ColumnRow &c) const
    {
        if (!c.output || c.alias.isEmpty())
            return false;
        const QString key = nameKey(c.alias.text, c.alias.quoted, m_syntax);
        for (const ColumnRow &other : q.columns)
            if (&other != &c && other.output && !other.alias.isEmpty() &&
                nameKey(other.alias.text, other.alias.quoted, m_syntax) == key)
                return false;
        return true;
    }

    // A sorted or grouped output column that holds a literal: a number
    // there would be read as a column position, so the column is named by
    // its alias or its own position. Empty when neither says it.
    QString constantReference(const SubQuery &q, const ColumnRow &c, bool aliasFirst) const
    {
        const QString alias = hasOwnAlias(q, c) ? name(c.alias) : QString();
        const int place = outputPosition(q, c);
        const QString position = place > 0 ? QString::number(place) : QString();
        if (aliasFirst)
            return alias.isEmpty() ? position : alias;
        return position.isEmpty() ? alias : position;
    }

    // GROUP BY in the order the query gave, then rows without a place
    QVector<QStringList> groupItems(const SubQuery &q) const
    {
        QVector<const ColumnRow *> grouped;
        for (const ColumnRow &c : q.columns)
            if (c.grouping)
                grouped.append(&c);
        std::stable_sort(
            grouped.begin(), grouped.end(), [](const ColumnRow *a, const ColumnRow *b) {
                const auto place = [](const ColumnRow *r) {
                    return r->groupOrder > 0 ? r->groupOrder : std::numeric_limits<int>::max();
                };
                return place(a) < place(b);
            });
        QVector<QStringList> groups;
        for (const ColumnRow *c : grouped) {
            QString item;
            // GROUP BY reads a bare name as a column of the sources first:
            // a literal's column goes by its position before its alias
            if (c->output && isConstantExpression(c->fullExpression(), m_syntax))
                item = constantReference(q, *c, false);
            groups.append({item.isEmpty() ? expr(c->expression) : item});
        }
        return groups;
    }

    // ORDER BY reads a bare name as an output column's alias before a column
    // of the sources: a row whose expression is a name that another output
    // column takes as its alias is sorted by its own alias. The ORDER BY of
    // a compound query names output columns: an aliased row is sorted by
    // its alias there. Empty for a literal that neither an alias nor a
    // position names: a constant does not order rows.
    QString sortExpression(const SubQuery &q, const ColumnRow &c, bool compound) const
    {
        const QString e = expr(c.fullExpression());
        if (!c.output)
            return e;
        if (isConstantExpression(c.fullExpression(), m_syntax))
            return constantReference(q, c, true);
        if (c.alias.isEmpty())
            return e;
        if (compound && hasOwnAlias(q, c))
            return name(c.alias);
        const QString key = expressionKey(e, m_syntax);
        if (!key.startsWith(QLatin1String("n:")) || key.contains(QChar(0x1f)))
            return e;
        for (const ColumnRow &other : q.columns)
            if (&other != &c && other.output && !other.alias.isEmpty() &&
                nameKey(other.alias.text, other.alias.quoted, m_syntax) == key)
                return name(c.alias);
        return e;
    }

    QVector<QStringList> sortItems(const SubQuery &q, bool compound) const
    {
        QVector<const ColumnRow *> sorted;
        for (const ColumnRow &c : q.columns)
            if (c.sortType != SortType::None)
                sorted.append(&c);
        std::stable_sort(sorted.begin(), sorted.end(), [](const ColumnRow *a, const ColumnRow *b) {
            return a->sortOrder < b->sortOrder;
        });
        QVector<QStringList> orders;
        for (const ColumnRow *c : sorted) {
            const QString item = sortExpression(q, *c, compound);
            if (!item.isEmpty())
                orders.append(
                    {item + (c->sortType == SortType::Desc ? QStringLiteral(" DESC") : QString())});
        }
        return orders;
    }

    // `compound`: q is the last part of a union whose ORDER BY sorts the
    // whole result.
    QStringList select(const SubQuery &q, const TSQLBuilderSelectFormat &f,
                       bool compound = false) const
    {
        const RowLimitSyntax limitSyntax = m_syntax.rowLimitSyntax();
        if (limitSyntax == RowLimitSyntax::RowNum && q.limit >= 0 && !rowNumLimitsResult(q))
            return rowNumWrapped(q, f);
        checkRowLimit(q);
        const bool hasLimit = q.limit >= 0 || q.offset > 0;
        QString head = QStringLiteral("SELECT");
        if (q.distinct)
            head += QStringLiteral(" DISTINCT");
        if (hasLimit) {
            if (limitSyntax == RowLimitSyntax::Top && q.limit >= 0) {
                head += QStringLiteral(" TOP %1").arg(q.limit);
                if (q.offset > 0 && m_syntax.SupportsOffset())
                    head += QStringLiteral(" START AT %1").arg(saturatedSum(q.offset, 1));
            } else if (limitSyntax == RowLimitSyntax::FirstSkip) {
                const QString first =
                    q.limit >= 0 ? QStringLiteral(" FIRST %1").arg(q.limit) : QString();
                const QString skip = q.offset > 0 && m_syntax.SupportsOffset()
                                         ? QStringLiteral(" SKIP %1").arg(q.offset)
                                         : QString();
                head += m_syntax.skipBeforeFirst() ? skip + first : first + skip;
            }
        }

        QStringList out;
        QVector<QStringList> items;
        for (const ColumnRow &c : q.columns) {
            if (!c.output)
                continue;
            QString item = expr(c.fullExpression());
            if (!c.alias.isEmpty())
                item += QStringLiteral(" AS ") + name(c.alias);
            items.append({item});
        }
        if (items.isEmpty())
            items.append({QStringLiteral("*")});
        part(out, f, head, items, f.SelectListFormat.NewLineAfterItem);

        if (!q.sources.isEmpty())
            part(out, f, QStringLiteral("FROM"), fromItems(q, f),
                 f.FromClauseFormat.NewLineAfterDatasource);

        Condition where = rowConditions(q, ConditionType::Where, q.whereRest);
        if (q.limit >= 0 && limitSyntax == RowLimitSyntax::RowNum) {
            Condition rownum = Condition::atom(QStringLiteral("ROWNUM <= %1").arg(q.limit));
            if (where.kind == Condition::Kind::And)
                where.children.append(rownum);
            else
                where = Condition{Condition::Kind::And, {}, {where, rownum}};
        }
        if (!where.isEmpty())
            part(out, f, QStringLiteral("WHERE"), {condition(where, f.WhereFormat, 0, nullptr)},
                 true);

        const QVector<QStringList> groups = groupItems(q);
        if (!groups.isEmpty())
            part(out, f, QStringLiteral("GROUP BY"), groups, f.GroupByFormat.NewLineAfterItem);

        const Condition having = rowConditions(q, ConditionType::Having, q.havingRest);
        if (!having.isEmpty())
            part(out, f, QStringLiteral("HAVING"), {condition(having, f.HavingFormat, 0, nullptr)},
                 true);

        const QVector<QStringList> orders = sortItems(q, compound);
        if (!orders.isEmpty())
            part(out, f, QStringLiteral("ORDER BY"), orders, f.OrderByFormat.NewLineAfterItem);

        const QString tail = tailLimit(q);
        if (!tail.isEmpty()) {
            if (f.MainPartsFromNewLine)
                out << tail;
            else
                out.last() += QLatin1Char(' ') + tail;
        }

        const QString global(f.IndentGlobal, QLatin1Char(' '));
        if (!global.isEmpty())
            for (QString &l : out)
                l.prepend(global);
        return out;
    }

    QString tailLimit(const SubQuery &q) const
    {
        if (q.limit < 0 && q.offset <= 0)
            return {};
        const bool offset = q.offset > 0 && m_syntax.SupportsOffset();
        switch (m_syntax.rowLimitSyntax()) {
        case RowLimitSyntax::Limit: {
            if (q.limit < 0 && offset && hasOffsetAlone(m_syntax))
                return QStringLiteral("OFFSET %1").arg(q.offset);
            // LIMIT without a count: the largest count the servers take
            QString s = QStringLiteral("LIMIT %1")
                            .arg(q.limit >= 0 ? q.limit : std::numeric_limits<qint64>::max());
            if (offset)
                s += QStringLiteral(" OFFSET %1").arg(q.offset);
            return s;
        }
        case RowLimitSyntax::LimitComma: {
            const qint64 count = q.limit >= 0 ? q.limit : std::numeric_limits<qint64>::max();
            return offset ? QStringLiteral("LIMIT %1, %2").arg(q.offset).arg(count)
                          : QStringLiteral("LIMIT %1").arg(count);
        }
        case RowLimitSyntax::FetchFirst: {
            QString s;
            if (offset)
                s = QStringLiteral("OFFSET %1 ROWS").arg(q.offset);
            if (q.limit >= 0) {
                if (!s.isEmpty())
                    s += QLatin1Char(' ');
                s += QStringLiteral("FETCH FIRST %1 ROWS ONLY").arg(q.limit);
            }
            return s;
        }
        case RowLimitSyntax::Rows: {
            const qint64 first = saturatedSum(offset ? q.offset : 0, 1);
            if (q.limit < 0)
                return QStringLiteral("ROWS %1 TO %2")
                    .arg(first)
                    .arg(std::numeric_limits<qint64>::max());
            if (!offset)
                return QStringLiteral("ROWS %1").arg(q.limit);
            if (q.limit == 0) // no row: an empty range
                return QStringLiteral("ROWS %1 TO %2").arg(first).arg(first - 1);
            return QStringLiteral("ROWS %1 TO %2").arg(first).arg(saturatedSum(first, q.limit - 1));
        }
        default:
            return {};
        }
    }

    // The kind a source is joined with, and whether it is joined at all.
    // `links`: the links of q that end at source i (the later of their two).
    bool joinOf(const SubQuery &q, int i, const QVector<int> &links, JoinKind &kind,
                QStringList &on) const
    {
        bool linked = false;
        for (int at : links) {
            const Link &l = q.links[at];
            const bool leftHere = l.leftSource == i && l.rightSource < i;
            const bool rightHere = l.rightSource == i && l.leftSource < i;
            if (!leftHere && !rightHere)
                continue;
            if (!linked)
                kind = rightHere ? l.kind : mirrored(l.kind);
            linked = true;
            on << expr(reference(q.sources[l.leftSource]) + QLatin1Char('.') + l.leftField +
                       QStringLiteral(" = ") + reference(q.sources[l.rightSource]) +
                       QLatin1Char('.') + l.rightField);
        }
        const Condition &extra = q.sources[i].joinCondition;
        if (!linked) {
            if (extra.isEmpty())
                return false;
            kind = q.sources[i].joinKind;
        }
        if (!extra.isEmpty()) {
            if (extra.kind == Condition::Kind::And) {
                for (const Condition &c : extra.children)
                    on << inlineCondition(c, Condition::Kind::And);
            } else {
                on << inlineCondition(extra, Condition::Kind::And);
            }
        }
        return true;
    }

    QString sourceText(const DataSource &s, const TSQLBuilderSelectFormat &, QStringList &more,
                       int column) const
    {
        QString text;
        if (s.isDerived) {
            QStringList inner = query(*s.derived, m_options.FromSubQueryFormat);
            const QString pad(column + 1, QLatin1Char(' '));
            text = QLatin1Char('(') + inner.first();
            for (qsizetype k = 1; k < inner.size(); ++k)
                more << pad + inner[k];
            if (more.isEmpty())
                text += QLatin1Char(')');
            else
                more.last() += QLatin1Char(')');
        } else {
            text = objectName(s);
        }
        if (!s.alias.isEmpty()) {
            if (more.isEmpty())
                text += QLatin1Char(' ') + name(s.alias);
            else
                more.last() += QLatin1Char(' ') + name(s.alias);
        }
        return text;
    }

    // FROM items: each source that is not joined starts an item (a comma
    // join); a joined source goes into the item of the earliest source it
    // links to, so its ON names only sources of its own join.
    QVector<QStringList> fromItems(const SubQuery &q, const TSQLBuilderSelectFormat &f) const
    {
        QVector<QStringList> items;
        QVector<int> itemOf(q.sources.size(), -1);
        // each link under the later of its sources: a long chain of joins
        // is written in time that grows with it alone
        QVector<QVector<int>> linksAt(q.sources.size());
        for (int k = 0; k < q.links.size(); ++k) {
            const int later = std::max(q.links[k].leftSource, q.links[k].rightSource);
            if (later >= 0 && later < q.sources.size())
                linksAt[later].append(k);
        }
        const int itemColumn = f.IndentGlobal + f.IndentInPart;
        for (int i = 0; i < q.sources.size(); ++i) {
            JoinKind kind = JoinKind::Inner;
            QStringList on;
            const bool joined = i > 0 && joinOf(q, i, linksAt[i], kind, on);
            if (!joined && i > 0 && q.sources[i].crossJoin) {
                // stays in the item of the source before it
                QStringList &item = items[itemOf[i - 1]];
                QStringList more;
                const QString prefix = QStringLiteral("CROSS JOIN ");
                const bool ownLine = f.FromClauseFormat.NewLineAfterJoin;
                const int column =
                    ownLine ? itemColumn + int(prefix.size())
                            : int(item.last().size()) + 1 + int(prefix.size()) + itemColumn;
                const QString text = prefix + sourceText(q.sources[i], f, more, column);
                if (ownLine)
                    item << text;
                else
                    item.last() += QLatin1Char(' ') + text;
                item += more;
                itemOf[i] = itemOf[i - 1];
                continue;
            }
            if (!joined) {
                QStringList more;
                const QString first = sourceText(q.sources[i], f, more, itemColumn);
                items.append(QStringList{first} + more);
                itemOf[i] = int(items.size() - 1);
                continue;
            }
            int target = -1;
            for (int at : linksAt[i]) {
                const Link &l = q.links[at];
                const int other = l.leftSource == i    ? l.rightSource
                                  : l.rightSource == i ? l.leftSource
                                                       : -1;
                if (other >= 0 && other < i && (target < 0 || other < target))
                    target = other;
            }
            const int item_ = target >= 0 ? itemOf[target] : int(items.size() - 1);
            itemOf[i] = item_;
            const QString prefix = joinWord(kind) + QLatin1Char(' ');
            QStringList &item = items[item_];
            QStringList more;
            const bool ownLine = f.FromClauseFormat.NewLineAfterJoin;
            const int column = ownLine
                                   ? itemColumn + int(prefix.size())
                                   : int(item.last().size()) + 1 + int(prefix.size()) + itemColumn;
            QString text = prefix + sourceText(q.sources[i], f, more, column);
            QString onText = QStringLiteral(" ON ") + on.join(QStringLiteral(" AND "));
            if (more.isEmpty())
                text += onText;
            else
                more.last() += onText;
            if (ownLine) {
                item << text;
            } else {
                item.last() += QLatin1Char(' ') + text;
            }
            item += more;
        }
        return items;
    }

    // The expression a criterion follows: in parentheses when it holds an
    // operator that binds looser than the criterion's own ("a OR b" with
    // "= false" is "(a OR b) = false").
    QString criterionSubject(const ColumnRow &c) const
    {
        const QString e = c.fullExpression();
        return bindsLooserThanComparison(e, m_syntax) ? QLatin1Char('(') + e + QLatin1Char(')') : e;
    }

    // The tokens of "subject criterion" when the criterion's are known (it
    // holds a sub-query the parser read): the subject's, then the
    // criterion's; empty otherwise.
    QVector<Token> knownAtomTokens(const QString &subject, const QString &criterion) const
    {
        if (!m_cache)
            return {};
        const auto known = m_cache->texts.constFind(criterion);
        if (known == m_cache->texts.constEnd())
            return {};
        QVector<Token> tokens;
        try {
            tokens = tokenize(subject, m_syntax.lexerRules());
        } catch (const SqlLexError &) {
            return {};
        }
        tokens.removeLast(); // its End
        for (const Token &t : tokens)
            if (t.kind == TokenKind::Comment)
                return {};
        return tokens + *known;
    }

    // Criteria of rows (WHERE or HAVING) as a condition, ANDed with `rest`.
    Condition rowConditions(const SubQuery &q, ConditionType type, const Condition &rest) const
    {
        QVector<Condition> terms;
        const int columns = q.orColumnCount();
        for (int col = 0; col < columns; ++col) {
            Condition term{Condition::Kind::And, {}, {}};
            for (const ColumnRow &c : q.columns) {
                if (c.effectiveConditionType() != type)
                    continue;
                const QString crit = c.criteria.value(col).trimmed();
                if (crit.isEmpty())
                    continue;
                // a criterion is one unit: "= 1 OR b IS NULL" ANDed with
                // the others keeps its OR inside
                const QString subject = criterionSubject(c);
                QString atom = subject + QLatin1Char(' ') + crit;
                QVector<Token> tokens = knownAtomTokens(subject, crit);
                if (tokens.isEmpty() ? bindsLooserThanAnd(atom, m_syntax)
                                     : bindsLooserThanAnd(tokens, m_syntax)) {
                    atom = QLatin1Char('(') + atom + QLatin1Char(')');
                    if (!tokens.isEmpty()) {
                        Token open, close;
                        open.kind = TokenKind::LeftParen;
                        open.text = QStringLiteral("(");
                        close.kind = TokenKind::RightParen;
                        close.text = QStringLiteral(")");
                        tokens.prepend(open);
                        tokens.insert(tokens.size() - 1, close);
                    }
                }
                if (!tokens.isEmpty())
                    m_cache->texts.insert(atom, tokens);
                term.children.append(Condition::atom(atom));
            }
            if (term.children.size() == 1)
                terms.append(term.children.first());
            else if (!term.children.isEmpty())
                terms.append(term);
        }
        Condition rows;
        if (terms.size() == 1)
            rows = terms.first();
        else if (terms.size() > 1)
            rows = Condition{Condition::Kind::Or, {}, terms};
        if (rest.isEmpty())
            return rows;
        if (rows.isEmpty())
            return rest;
        Condition all{Condition::Kind::And, {}, {}};
        auto add = [&all](const Condition &c) {
            if (c.kind == Condition::Kind::And)
                all.children += c.children;
            else
                all.children.append(c);
        };
        add(rows);
        add(rest);
        return all;
    }

    bool needsParens(const Condition &c, const Condition *parent) const
    {
        if (!parent)
            return false;
        if (c.kind == Condition::Kind::Atom)
            return m_options.ParenthesizeSingleCriterion;
        if (c.kind == Condition::Kind::Or)
            return parent->kind == Condition::Kind::And;
        return parent->kind == Condition::Kind::Or && m_options.ParenthesizeANDGroups;
    }

    QString inlineCondition(const Condition &c, Condition::Kind parentKind) const
    {
        Condition parent{parentKind, {}, {}};
        return condition(c, TSQLBuilderConditionFormat{nlNone, 0}, 1, &parent)
            .join(QLatin1Char(' '));
    }

    // Lines of a condition; nested lines are indented relative to the first.
    QStringList condition(const Condition &c, const TSQLBuilderConditionFormat &f, int level,
                          const Condition *parent) const
    {
        QStringList lines;
        if (c.kind == Condition::Kind::Atom) {
            lines << expr(c.text);
        } else if (c.children.size() == 1) {
            return condition(c.children.first(), f, level, parent);
        } else {
            const bool breakHere =
                f.NewLineAfter == nlAllLogical ||
                (level == 0 && (f.NewLineAfter == nlTopmostLogical ||
                                (f.NewLineAfter == nlTopmostOr && c.kind == Condition::Kind::Or)));
            const QString op =
                c.kind == Condition::Kind::And ? QStringLiteral(" AND") : QStringLiteral(" OR");
            for (qsizetype k = 0; k < c.children.size(); ++k) {
                QStringList child = condition(c.children[k], f, level + 1, &c);
                if (k + 1 < c.children.size())
                    child.last() += op;
                if (lines.isEmpty() || breakHere) {
                    lines += child;
                } else {
                    lines.last() += QLatin1Char(' ') + child.first();
                    lines += child.mid(1);
                }
            }
        }
        if (needsParens(c, parent)) {
            lines.first().prepend(QLatin1Char('('));
            lines.last() += QLatin1Char(')');
            const QString indent(f.IndentNestedConditions, QLatin1Char(' '));
            for (qsizetype k = 1; k < lines.size(); ++k)
                lines[k].prepend(indent);
        }
        return lines;
    }

    const TacBaseSyntaxProvider &m_syntax;
    const SqlTextOptions &m_options;
    const bool m_canonicalText;
    SubQueryCache *m_cache;
    mutable QStringList m_warnings;
};

// Breaks lines longer than `margin` at blanks between tokens.
QString wrap(const QString &text, int margin, int indentStep, const LexerRules &rules)
{
    if (margin <= 0)
        return text;
    QVector<Token> tokens;
    try {
        tokens = tokenize(text, rules);
    } catch (const SqlLexError &) {
        return text;
    }
    QString out;
    out.reserve(text.size() + text.size() / 16);
    qsizetype lineStart = 0; // in `out`
    int lineIndent = 0;
    qsizetype pos = 0; // in `text`
    for (const Token &t : tokens) {
        if (t.kind == TokenKind::End) {
            out += text.mid(pos);
            break;
        }
        QString gap = text.mid(pos, t.offset - pos);
        if (gap.contains(QLatin1Char('\n'))) {
            out += gap;
            lineIndent = int(gap.size() - gap.lastIndexOf(QLatin1Char('\n')) - 1);
            lineStart = out.size() - lineIndent;
        } else if (!gap.isEmpty() && out.size() - lineStart + gap.size() + t.text.size() > margin &&
                   out.size() - lineStart > lineIndent) {
            out += QLatin1Char('\n');
            lineStart = out.size();
            lineIndent = std::min(lineIndent + indentStep, margin / 2);
            out += QString(lineIndent, QLatin1Char(' '));
        } else {
            out += gap;
        }
        out += t.text;
        const qsizetype nl = t.text.lastIndexOf(QLatin1Char('\n'));
        if (nl >= 0)
            lineStart = out.size() - (t.text.size() - nl - 1);
        pos = t.offset + t.text.size();
    }
    return out;
}

} // namespace

TSQLBuilderSelectFormat oneLineSelectFormat()
{
    TSQLBuilderSelectFormat f;
    f.MainPartsFromNewLine = false;
    f.NewLineAfterPartKeywords = false;
    f.SelectListFormat.NewLineAfterItem = false;
    f.FromClauseFormat.NewLineAfterDatasource = false;
    f.FromClauseFormat.NewLineAfterJoin = false;
    f.WhereFormat.NewLineAfter = nlNone;
    f.HavingFormat.NewLineAfter = nlNone;
    return f;
}

QString detail::renderWithSubQueries(const QVector<Token> &t, int from, int to,
                                     const TacBaseSyntaxProvider &syntax,
                                     const SqlTextOptions &options,
                                     const TSQLBuilderSelectFormat &format, const QString &source,
                                     SubQueryCache &cache)
{
    QString out;
    int done = from;
    for (int k = from; k + 1 < to; ++k) {
        if (t[k].kind != TokenKind::LeftParen ||
            !(t[k + 1].is("SELECT") || isSubQueryToken(t[k + 1])))
            continue;
        int depth = 0, close = -1;
        for (int j = k; j < to && close < 0; ++j) {
            if (t[j].kind == TokenKind::LeftParen)
                ++depth;
            else if (t[j].kind == TokenKind::RightParen && --depth == 0)
                close = j;
        }
        if (close < 0)
            break;
        QString inner;
        try {
            // a sub-query the parser wrote stands in its canonical text
            QString key;
            if (close == k + 2 && isSubQueryToken(t[k + 1]))
                key = t[k + 1].text;
            else if (!source.isEmpty())
                key = source.mid(t[k + 1].offset, t[close].offset - t[k + 1].offset);
            const auto known =
                key.isEmpty() ? cache.queries.constEnd() : cache.queries.constFind(key);
            const QueryExpr q = known != cache.queries.constEnd()
                                    ? *known
                                    : parseQueryInto(renderTokens(t, k + 1, close), syntax, cache);
            Writer w(syntax, options, &cache);
            inner = w.query(q, format).join(QLatin1Char('\n'));
        } catch (const SqlParseError &) {
            continue; // stays as its tokens
        }
        // the text before the sub-query, then the sub-query in its place
        QVector<Token> head = t.mid(done, k + 1 - done);
        Token mark;
        mark.kind = TokenKind::Word;
        mark.text = QStringLiteral("\x01");
        head.append(mark);
        QString before = renderTokens(head, 0, int(head.size()));
        before.chop(1);
        if (!out.isEmpty() && !before.isEmpty() && !before.startsWith(QLatin1Char(')')) &&
            !before.startsWith(QLatin1Char(',')))
            out += QLatin1Char(' ');
        out += before + inner;
        done = close;
        k = close - 1;
    }
    if (done == from)
        return renderTokens(t, from, to);
    QVector<Token> tail = t.mid(done, to - done);
    out += renderTokens(tail, 0, int(tail.size()));
    return out;
}

QString detail::writeCanonicalSubQuery(const QueryExpr &query, const TacBaseSyntaxProvider &syntax,
                                       SubQueryCache *cache)
{
    static const SqlTextOptions canonical = [] {
        SqlTextOptions o;
        o.RightMargin = 0;
        return o;
    }();
    Writer w(syntax, canonical, cache, true);
    return w.query(query, canonical.ExpressionsSubQueryFormat).join(QLatin1Char('\n'));
}

QString generateSql(const QueryExpr &query, const TacBaseSyntaxProvider &syntax,
                    const SqlTextOptions &options, QStringList *warnings)
{
    if (query == QueryExpr{}) { // nothing chosen yet: no text
        if (warnings)
            warnings->clear();
        return {};
    }
    SubQueryCache cache;
    Writer w(syntax, options, &cache);
    const QString text = w.query(query, options.MainQueryFormat).join(QLatin1Char('\n'));
    if (warnings) {
        warnings->clear();
        for (const QString &m : w.warnings())
            if (!warnings->contains(m))
                warnings->append(m);
    }
    return wrap(text, options.RightMargin, options.MainQueryFormat.IndentInPart,
                syntax.lexerRules());
}

// --- the component

} // namespace lv::qb
