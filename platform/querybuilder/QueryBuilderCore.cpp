#include "QueryBuilderCore.h"

#include "MetadataProviders.h"
#include "SyntaxProviders.h"

namespace lv::qb {

TacQueryBuilderCore::TacQueryBuilderCore(QObject *parent)
    : QObject(parent), m_fallbackSyntax(std::make_unique<TacUniversalSyntaxProvider>())
{
    m_syntax = m_fallbackSyntax.get();
    connect(&m_query, &QbQuery::changed, this, &TacQueryBuilderCore::sqlChanged);
    connect(&m_container, &TacMetadataContainer::changed, this,
            &TacQueryBuilderCore::metadataChanged);
}

TacQueryBuilderCore::~TacQueryBuilderCore() = default;

void TacQueryBuilderCore::setSyntaxProvider(TacBaseSyntaxProvider *provider)
{
    m_syntax = provider ? provider : m_fallbackSyntax.get();
    if (auto *u = qobject_cast<TacUniversalSyntaxProvider *>(m_syntax.data()))
        u->detectServer(m_metadata);
    emit sqlChanged();
}

void TacQueryBuilderCore::setMetadataProvider(TacBaseMetadataProvider *provider)
{
    m_metadata = provider;
    m_container.setMetadataProvider(provider);
    if (!provider)
        m_offline = true;
}

void TacQueryBuilderCore::setOffline(bool on)
{
    m_offline = on || !m_metadata;
}

void TacQueryBuilderCore::RefreshMetadata()
{
    if (m_offline || !m_metadata)
        return;
    if (auto *u = qobject_cast<TacUniversalSyntaxProvider *>(m_syntax.data()))
        if (u->AutoDetectServer())
            u->detectServer(m_metadata);
    m_container.refresh();
}

void TacQueryBuilderCore::setQuoteAllIdentifiers(bool on)
{
    m_quoteAll = on;
}

bool TacQueryBuilderCore::setSQL(const QString &text)
{
    const TacBaseSyntaxProvider &syntax = *m_syntax;
    if (!isSelectStatement(text, syntax)) {
        if (text.trimmed().isEmpty()) {
            m_sleeping = false;
            m_sleepingSQL.clear();
            m_query.clear();
            return true;
        }
        if (m_allowSleepMode) {
            m_sleeping = true;
            m_sleepingSQL = text;
            emit sqlChanged();
            return true;
        }
    }
    try {
        QueryExpr parsed = parseQuery(text, syntax);
        if (m_errorOnUnknown)
            checkKnownObjects(parsed, text);
        m_sleeping = false;
        m_sleepingSQL.clear();
        m_query.setRoot(parsed);
        return true;
    } catch (const SqlParseError &e) {
        emit OnSQLError(e);
        return false;
    }
}

void TacQueryBuilderCore::checkKnownObjects(const QueryExpr &query, const QString &text) const
{
    for (const UnionPart &part : query.parts)
        for (const DataSource &s : part.query.sources) {
            if (s.isDerived) {
                checkKnownObjects(*s.derived, text);
                continue;
            }
            const bool quoted = s.name.quoted || s.schema.quoted || s.database.quoted;
            if (m_container.find(s.database.text, s.schema.text, s.name.text,
                                 quoted ? Qt::CaseSensitive : Qt::CaseInsensitive) >= 0)
                continue;
            // point at the first name token that spells it
            int at = 0;
            QString token = s.name.text;
            for (const Token &t : tokenize(text, m_syntax->lexerRules())) {
                const bool same = (t.kind == TokenKind::Word &&
                                   t.text.compare(s.name.text, Qt::CaseInsensitive) == 0) ||
                                  (t.kind == TokenKind::QuotedName &&
                                   m_syntax->UnquoteIdentifier(t.text) == s.name.text);
                if (same) {
                    at = t.offset;
                    token = t.text;
                    break;
                }
            }
            throw SqlParseError(QStringLiteral("Unknown object"), token, at);
        }
}

bool TacQueryBuilderCore::wake()
{
    if (!m_sleeping)
        return true;
    bool allow = true;
    emit OnWakeQuery(allow);
    if (!allow)
        return false;
    m_sleeping = false;
    m_sleepingSQL.clear();
    m_query.clear();
    return true;
}

DataSource TacQueryBuilderCore::dataSourceFor(const MetadataObject &object,
                                              const SubQuery &into) const
{
    const TacBaseSyntaxProvider &syntax = *m_syntax;
    auto named = [&](const QString &n) { return SqlName{n, m_quoteAll || syntax.NeedsQuoting(n)}; };
    DataSource s;
    if (!object.database.isEmpty())
        s.database = named(object.database);
    if (!object.schema.isEmpty())
        s.schema = named(object.schema);
    s.name = named(object.name);
    // a second use of a name gets an alias: name_1, name_2, ...
    auto taken = [&](const QString &ref) {
        for (const DataSource &d : into.sources)
            if (d.referenceName().compare(ref, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (taken(object.name)) {
        for (int n = 1;; ++n) {
            const QString alias = QStringLiteral("%1_%2").arg(object.name).arg(n);
            if (!taken(alias)) {
                s.alias = named(alias);
                break;
            }
        }
    }
    return s;
}

} // namespace lv::qb
