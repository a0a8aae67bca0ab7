#include "TacQueryBuilder.h"

#include "AddObjectDialog.h"
#include "ColumnsPane.h"
#include "DesignPane.h"
#include "QueryBuilderDialogs.h"
#include "QueryTreePane.h"
#include "SubQueryTabs.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace lv::qb {

TacQueryBuilder::TacQueryBuilder(QWidget *parent)
    : QWidget(parent), m_addObjectStyle(ListViewStyle::Icon)
{
    setObjectName(QStringLiteral("QueryBuilder"));
    buildPanes();
    buildActions();
    connect(&m_core.query(), &QbQuery::changed, this, &TacQueryBuilder::queryChanged);
    connect(&m_core, &TacQueryBuilderCore::metadataChanged, this, &TacQueryBuilder::refreshPanes);
    connect(&m_core, &TacQueryBuilderCore::OnSQLError, this, &TacQueryBuilder::OnSQLError);
    connect(
        &m_core, &TacQueryBuilderCore::OnWakeQuery, this,
        [this](bool &allow) { emit OnWakeQuery(allow); }, Qt::DirectConnection);
    m_metadataTree->setContainer(&m_core.MetadataContainer());
    applyLook();
    refreshPanes();
}

TacQueryBuilder::~TacQueryBuilder()
{
    // The panes read the core, which goes before QWidget deletes children.
    disconnect(&m_core, nullptr, this, nullptr);
    disconnect(&m_core.query(), nullptr, this, nullptr);
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TacQueryBuilder::buildPanes()
{
    m_metadataTree = new MetadataTreePane(this);
    m_queryTree = new QueryTreePane(this, this);
    m_tabs = new SubQueryTabs(this, this);
    m_design = new DesignPane(this, this);
    m_columns = new ColumnsPane(this, this);

    m_leftSplitter = new QSplitter(Qt::Vertical, this);
    m_leftSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    m_leftSplitter->addWidget(m_metadataTree);
    m_leftSplitter->addWidget(m_queryTree);

    m_designFrame = new QFrame(this);
    m_designFrame->setObjectName(QStringLiteral("DesignFrame"));
    auto *designLayout = new QVBoxLayout(m_designFrame);
    designLayout->setContentsMargins(0, 0, 0, 0);
    designLayout->setSpacing(0);
    designLayout->addWidget(m_tabs);
    // While asleep the boxes are the last query built, not the loaded text.
    m_sleepNote = new QLabel(
        tr("The SQL text is not a query the diagram can show: the diagram is the last query "
           "built and no longer matches the text. A change here replaces the text."),
        m_designFrame);
    m_sleepNote->setObjectName(QStringLiteral("SleepNote"));
    m_sleepNote->setWordWrap(true);
    m_sleepNote->setMargin(4);
    m_sleepNote->setFrameShape(QFrame::StyledPanel);
    m_sleepNote->setAutoFillBackground(true);
    m_sleepNote->setBackgroundRole(QPalette::ToolTipBase);
    m_sleepNote->setForegroundRole(QPalette::ToolTipText);
    m_sleepNote->hide();
    designLayout->addWidget(m_sleepNote);
    designLayout->addWidget(m_design, 1);

    m_designSplitter = new QSplitter(Qt::Vertical, this);
    m_designSplitter->setObjectName(QStringLiteral("ColumnsSplitter"));
    m_designSplitter->addWidget(m_designFrame);
    m_designSplitter->addWidget(m_columns);
    m_designSplitter->setStretchFactor(0, 3);
    m_designSplitter->setStretchFactor(1, 1);

    m_treeSplitter = new QSplitter(Qt::Horizontal, this);
    m_treeSplitter->setObjectName(QStringLiteral("MainSplitter"));
    m_treeSplitter->addWidget(m_leftSplitter);
    m_treeSplitter->addWidget(m_designSplitter);
    m_treeSplitter->setStretchFactor(1, 1);
    m_treeSplitter->setSizes({200, 600});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_treeSplitter);

    m_queryTree->setVisible(m_treeOptions.TreeVisible);
    connect(m_metadataTree, &MetadataTreePane::addObjectRequested, this,
            [this](int index) { addObject(index); });
}

void TacQueryBuilder::buildActions()
{
    struct Def {
        const char *name;
        const char *text;
        QKeySequence key;
        std::function<void()> run;
    };
    const std::vector<Def> defs{
        {"actAddObject", "Add &Object...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
         [this] { showAddObjectDialog(); }},
        {"actAddDerivedTable", "Add &Derived Table", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
         [this] { addDerivedTable(); }},
        {"actAddUnionSubQuery", "Add &Union Subquery",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), [this] { addUnionSubQuery(); }},
        {"actCopyUnionSubQuery", "&Copy Union Subquery",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { copyUnionSubQuery(); }},
        {"actNewLink", "New &Link...", QKeySequence(Qt::CTRL | Qt::Key_L),
         [this] { showLinkDialog(-1); }},
        {"actQueryProperties", "Query &Properties...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { showQueryPropertiesDialog(); }},
        {"actMetadataContainer", "&Metadata Container...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { showMetadataContainerEditor(); }},
        {"actFocusMetadataTree", "Go to Metadata Tree", QKeySequence(Qt::CTRL | Qt::Key_1),
         [this] { m_metadataTree->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusDesignPane", "Go to Design Pane", QKeySequence(Qt::CTRL | Qt::Key_2),
         [this] { m_design->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusColumnsPane", "Go to Columns Pane", QKeySequence(Qt::CTRL | Qt::Key_3),
         [this] { m_columns->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusQueryTree", "Go to Query Tree", QKeySequence(Qt::CTRL | Qt::Key_4),
         [this] { m_queryTree->setFocus(Qt::ShortcutFocusReason); }},
    };
    for (const Def &d : defs) {
        auto *a = new QAction(tr(d.text), this);
        a->setObjectName(QString::fromLatin1(d.name));
        a->setShortcut(d.key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        auto run = d.run;
        connect(a, &QAction::triggered, this, [run] { run(); });
        addAction(a);
    }
}

QAction *TacQueryBuilder::action(const QString &name) const
{
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

// ---- state -----------------------------------------------------------------

void TacQueryBuilder::setMetadataProvider(TacBaseMetadataProvider *provider)
{
    m_core.setMetadataProvider(provider);
}

void TacQueryBuilder::setWorkOffline(bool on)
{
    m_core.setOffline(on);
}

void TacQueryBuilder::RefreshMetadata()
{
    m_core.RefreshMetadata();
}

bool TacQueryBuilder::setSQL(const QString &text)
{
    bool ok = m_core.setSQL(text);
    fixActivePath();
    refreshPanes();
    return ok;
}

QString TacQueryBuilder::SQL() const
{
    if (m_core.Sleeping())
        return m_core.sleepingSQL();
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    if (!syntax)
        return {};
    SqlTextOptions options;
    options.QuoteAllIdentifiers = m_core.QuoteAllIdentifiers();
    return generateSql(m_core.query().root(), *syntax, options);
}

void TacQueryBuilder::setActiveUnionSubQuery(const SubQueryPath &path)
{
    if (!m_core.query().subQuery(path) || path == m_active)
        return;
    m_active = path;
    refreshPanes();
    emit activeUnionSubQueryChanged();
}

void TacQueryBuilder::fixActivePath()
{
    if (m_core.query().subQuery(m_active))
        return;
    // Walk up to the nearest sub-query that is still there.
    SubQueryPath path = m_active;
    while (path.size() > 1) {
        path.resize(path.size() - 2);
        path.last() = 0;
        if (m_core.query().subQuery(path)) {
            m_active = path;
            emit activeUnionSubQueryChanged();
            return;
        }
    }
    m_active = SubQueryPath{0};
    emit activeUnionSubQueryChanged();
}

void TacQueryBuilder::queryChanged()
{
    fixActivePath();
    refreshPanes();
}

void TacQueryBuilder::refreshPanes()
{
    // Showing a box may read its fields for the first time, which changes
    // the metadata and asks for another refresh: run that one afterwards.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    m_sleepNote->setVisible(m_core.Sleeping());
    do {
        m_refreshAgain = false;
        m_tabs->refresh();
        m_design->refresh();
        m_columns->refresh();
        m_queryTree->refresh();
    } while (m_refreshAgain);
    m_refreshing = false;
    emit panesRefreshed();
}

bool TacQueryBuilder::userChangeAllowed()
{
    if (!m_core.Sleeping())
        return true;
    return m_core.wake();
}

// ---- look ------------------------------------------------------------------

void TacQueryBuilder::applyLook()
{
    m_treeSplitter->setHandleWidth(m_look.treeSplitterWidth);
    m_leftSplitter->setHandleWidth(m_look.treeSplitterWidth);
    m_designSplitter->setHandleWidth(m_look.splitterHeight);
    switch (m_look.borderStyle) {
    case qb::BorderStyle::ThreeD:
        m_designFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        break;
    case qb::BorderStyle::Flat:
        m_designFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    case qb::BorderStyle::UltraFlat:
        m_designFrame->setFrameStyle(QFrame::HLine | QFrame::Plain);
        m_designFrame->setFrameShape(QFrame::Panel);
        break;
    case qb::BorderStyle::None:
        m_designFrame->setFrameStyle(QFrame::NoFrame);
        break;
    }
    const int width = m_look.borderStyle == qb::BorderStyle::None ? 0 : m_look.borderWidth;
    m_designFrame->setLineWidth(std::min(width, 20));
    m_designFrame->setMidLineWidth(0);
    m_tabs->setTabStyle(m_look.tabStyle);
    m_design->updateColors();
}

void TacQueryBuilder::setColumnsPaneVisible(bool on)
{
    m_columnsVisible = on;
    m_columns->setVisible(on);
}

void TacQueryBuilder::setTreeSplitterWidth(int width)
{
    m_look.treeSplitterWidth = std::clamp(width, 1, 20);
    applyLook();
}

void TacQueryBuilder::setSplitterHeight(int height)
{
    m_look.splitterHeight = std::clamp(height, 1, 20);
    applyLook();
}

void TacQueryBuilder::setBorderWidth(int width)
{
    m_look.borderWidth = std::clamp(width, 0, 20);
    applyLook();
}

void TacQueryBuilder::setBorderStyle(qb::BorderStyle style)
{
    m_look.borderStyle = style;
    applyLook();
}

void TacQueryBuilder::setBkImageDarkness(qb::BkImageDarkness darkness)
{
    m_look.bkImageDarkness = darkness;
    applyLook();
}

void TacQueryBuilder::setTabStyle(qb::TabStyle style)
{
    m_look.tabStyle = style;
    applyLook();
}

void TacQueryBuilder::setLinkPainterClass(LinkPainterClass kind)
{
    m_linkPainter = kind;
    m_design->setLinkPainterClass(kind);
}

// ---- panes -----------------------------------------------------------------

void TacQueryBuilder::setQueryTreeOptions(const QueryTreeOptions &options)
{
    m_treeOptions = options;
    m_queryTree->setVisible(options.TreeVisible);
    m_leftSplitter->setVisible(m_metadataVisible || options.TreeVisible);
    m_queryTree->refresh();
}

void TacQueryBuilder::setMetadataTreeVisible(bool on)
{
    m_metadataVisible = on;
    m_metadataTree->setVisible(on);
    m_leftSplitter->setVisible(on || m_treeOptions.TreeVisible);
}

GroupingType TacQueryBuilder::metadataGroupingType() const
{
    return m_metadataTree->groupingType();
}

void TacQueryBuilder::setMetadataGroupingType(GroupingType type)
{
    m_metadataTree->setGroupingType(type);
}

MetadataTreeFilter TacQueryBuilder::metadataFilter() const
{
    return m_metadataTree->filter();
}

void TacQueryBuilder::setMetadataFilter(const MetadataTreeFilter &filter)
{
    m_metadataTree->setFilter(filter);
}

void TacQueryBuilder::setAddObjectListViewStyle(ListViewStyle style)
{
    m_addObjectStyle = style;
    if (m_addObjectDialog)
        m_addObjectDialog->setListViewStyle(style);
}

// ---- fields ----------------------------------------------------------------

QString TacQueryBuilder::quotedField(const QString &field) const
{
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    if (field == QLatin1String("*") || !syntax)
        return field;
    return m_core.QuoteAllIdentifiers() ? syntax->QuoteIdentifier(field)
                                        : syntax->QuoteIdentifierIfNeed(field);
}

QString TacQueryBuilder::fieldExpression(const DataSource &source, const QString &field) const
{
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    const SqlName &ref = source.alias.isEmpty() ? source.name : source.alias;
    QString qualifier = ref.quoted && syntax ? syntax->QuoteIdentifier(ref.text) : ref.text;
    return qualifier + QLatin1Char('.') + quotedField(field);
}

bool TacQueryBuilder::expressionIsField(const QString &expression, const DataSource &source,
                                        const QString &field) const
{
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    if (!syntax)
        return expression.compare(fieldExpression(source, field), Qt::CaseInsensitive) == 0;
    // Every quoting style: the text may come from an earlier dialect.
    LexerRules rules = syntax->lexerRules();
    rules.doubleQuoteNames = rules.bracketNames = rules.backQuoteNames = true;
    QVector<Token> tokens;
    try {
        tokens = tokenize(expression, rules);
    } catch (const SqlLexError &) {
        return false;
    }
    // qualifier "." field, and nothing else
    if (tokens.size() != 4 || !tokens[1].isSymbol("."))
        return false;
    auto sameName = [&](const Token &t, const QString &name) {
        if (t.kind == TokenKind::QuotedName)
            return syntax->UnquoteIdentifier(t.text) == name;
        return t.kind == TokenKind::Word && t.text.compare(name, Qt::CaseInsensitive) == 0;
    };
    const SqlName &ref = source.alias.isEmpty() ? source.name : source.alias;
    if (!sameName(tokens[0], ref.text))
        return false;
    if (field == QLatin1String("*"))
        return tokens[2].isSymbol("*");
    return sameName(tokens[2], field);
}

QStringList TacQueryBuilder::sourceFields(const SubQuery &query, int source)
{
    QStringList fields;
    if (source < 0 || source >= query.sources.size())
        return fields;
    const DataSource &src = query.sources[source];
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    if (src.isDerived) {
        // A derived table offers the names of its first part's columns.
        const SubQuery &inner = src.derived->parts.value(0).query;
        for (const ColumnRow &c : inner.columns) {
            if (!c.output)
                continue;
            QString name =
                c.alias.isEmpty() ? c.expression.section(QLatin1Char('.'), -1) : c.alias.text;
            if (!c.alias.isEmpty() || c.aggregate.isEmpty()) {
                if (c.alias.isEmpty() && syntax && syntax->IsQuotedIdentifier(name))
                    name = syntax->UnquoteIdentifier(name);
                if (name != QLatin1String("*") && !fields.contains(name))
                    fields << name;
            }
        }
        return fields;
    }
    TacMetadataContainer &container = m_core.MetadataContainer();
    int index = container.find(src.database.text, src.schema.text, src.name.text);
    if (index < 0)
        return fields;
    try {
        for (const MetadataField &f : container.fields(index))
            fields << f.name;
    } catch (const std::exception &) {
        // A box whose fields cannot be read shows only "*"; the query
        // stays usable.
    }
    return fields;
}

// ---- commands --------------------------------------------------------------

int TacQueryBuilder::addObject(int index)
{
    TacMetadataContainer &container = m_core.MetadataContainer();
    if (index < 0 || index >= container.objects().size() || !userChangeAllowed())
        return -1;
    const SubQuery *q = m_core.query().subQuery(m_active);
    if (!q)
        return -1;
    DataSource source = m_core.dataSourceFor(container.objects()[index], *q);
    return m_core.query().addDataSource(m_active, source);
}

void TacQueryBuilder::addObjects(const std::vector<int> &indexes)
{
    BeginUpdate();
    for (int i : indexes)
        addObject(i);
    EndUpdate();
}

int TacQueryBuilder::addDerivedTable()
{
    // Waking the designer replaces the query, so look the sub-query up after it.
    if (!userChangeAllowed())
        return -1;
    const SubQuery *q = m_core.query().subQuery(m_active);
    if (!q)
        return -1;
    DataSource d;
    d.isDerived = true;
    QString alias = QStringLiteral("SubQuery");
    for (int n = 1;; ++n) {
        bool taken = false;
        for (const DataSource &s : q->sources)
            taken = taken || s.referenceName().compare(alias, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
        alias = QStringLiteral("SubQuery%1").arg(n);
    }
    d.alias = SqlName{alias, false};
    ColumnRow all;
    all.expression = QStringLiteral("*");
    d.derived->parts[0].query.columns.append(all);
    return m_core.query().addDataSource(m_active, d);
}

int TacQueryBuilder::addUnionSubQuery()
{
    if (!userChangeAllowed())
        return -1;
    const SubQueryPath prefix = m_active.mid(0, m_active.size() - 1);
    int index = -1;
    BeginUpdate();
    m_core.query().edit([&](QueryExpr &root) {
        if (QueryExpr *owner = queryAt(root, prefix)) {
            owner->parts.append(UnionPart{});
            index = int(owner->parts.size()) - 1;
        }
    });
    EndUpdate();
    if (index >= 0)
        setActiveUnionSubQuery(prefix + SubQueryPath{index});
    return index;
}

int TacQueryBuilder::copyUnionSubQuery()
{
    if (!userChangeAllowed())
        return -1;
    const SubQueryPath from = m_active;
    const SubQueryPath prefix = from.mid(0, from.size() - 1);
    int index = -1;
    const QString layout = saveLayout(from);
    BeginUpdate();
    m_core.query().edit([&](QueryExpr &root) {
        QueryExpr *owner = queryAt(root, prefix);
        if (!owner || from.last() >= owner->parts.size())
            return;
        UnionPart copy;
        copy.query = owner->parts[from.last()].query;
        owner->parts.append(copy);
        index = int(owner->parts.size()) - 1;
    });
    if (index >= 0)
        loadLayout(prefix + SubQueryPath{index}, layout);
    EndUpdate();
    if (index >= 0)
        setActiveUnionSubQuery(prefix + SubQueryPath{index});
    return index;
}

bool TacQueryBuilder::removeDataSource(int source)
{
    return userChangeAllowed() && m_core.query().removeDataSource(m_active, source);
}

bool TacQueryBuilder::removeLink(int link)
{
    return userChangeAllowed() && m_core.query().removeLink(m_active, link);
}

bool TacQueryBuilder::setLinkKind(int link, JoinKind kind)
{
    const SubQuery *q = m_core.query().subQuery(m_active);
    if (!q || link < 0 || link >= q->links.size() || q->links[link].kind == kind)
        return false;
    return userChangeAllowed() && m_core.query().setLinkKind(m_active, link, kind);
}

int TacQueryBuilder::addLink(const Link &link)
{
    if (!userChangeAllowed())
        return -1;
    return m_core.query().addLink(m_active, link);
}

bool TacQueryBuilder::setFieldChecked(int source, const QString &field, bool checked)
{
    const SubQuery *q = m_core.query().subQuery(m_active);
    if (!q || source < 0 || source >= q->sources.size())
        return false;
    const DataSource src = q->sources[source];
    const QString expr = fieldExpression(src, field);
    return editActive([&](SubQuery &s) {
        auto same = [&](const ColumnRow &c) {
            return c.aggregate.isEmpty() && expressionIsField(c.expression, src, field);
        };
        if (checked) {
            for (ColumnRow &c : s.columns)
                if (same(c)) {
                    c.output = true;
                    return;
                }
            ColumnRow c;
            c.expression = expr;
            s.columns.append(c);
            return;
        }
        // A row that also sorts, groups or filters stays, out of the list.
        for (int i = int(s.columns.size()) - 1; i >= 0; --i) {
            ColumnRow &c = s.columns[i];
            if (!same(c))
                continue;
            const bool otherRole = c.sortType != lv::qb::SortType::None || c.grouping ||
                                   !c.criteria.join(QString()).isEmpty();
            if (otherRole)
                c.output = false;
            else
                s.columns.remove(i);
        }
    });
}

void TacQueryBuilder::showAddObjectDialog()
{
    if (!m_addObjectDialog) {
        m_addObjectDialog = new AddObjectDialog(this);
        m_addObjectDialog->setMinimumSize(m_addObjectMinimum);
        connect(m_addObjectDialog, &AddObjectDialog::addObjectsRequested, this,
                [this](const std::vector<int> &ids) { addObjects(ids); });
    }
    m_addObjectDialog->setListViewStyle(m_addObjectStyle);
    m_addObjectDialog->setObjects(m_core.MetadataContainer().objects(), m_metadataTree->filter());
    m_addObjectDialog->open();
}

void TacQueryBuilder::showQueryPropertiesDialog()
{
    auto *dialog = new QueryPropertiesDialog(this, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TacQueryBuilder::showLinkDialog(int link)
{
    auto *dialog = new LinkDialog(this, link, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TacQueryBuilder::showMetadataContainerEditor()
{
    auto *dialog = new MetadataContainerEditor(&m_core.MetadataContainer(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace lv::qb
