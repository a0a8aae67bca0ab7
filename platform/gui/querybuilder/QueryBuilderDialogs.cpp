/*
 * Three dialogs that edit the builder's state. The first sets distinct, limit, offset and the
 * union operator of the active union sub-query. The second makes or changes a link between two
 * sources of the active sub-query. The third lists the metadata container's objects and their
 * fields and lets objects be added by hand. The first two read the active sub-query from the core
 * when they are built and write back through the core when OK is pressed. The editor works
 * straight on the container and redraws its grids from it after each change.
 */
#include "QueryBuilderDialogs.h"

#include "querybuilder/MetadataContainer.h"

#include "gui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv::qb {

namespace {

// Adds OK and Cancel buttons owned by d and wired to its accept and reject; the caller places the
// box in its own layout. Both buttons carry object names so they can be looked up by name.
QDialogButtonBox *okCancel(QDialog *d)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return buttons;
}

} // namespace

// ---- query properties ------------------------------------------------------

QueryPropertiesDialog::QueryPropertiesDialog(TacQueryBuilderCore *core, QWidget *parent)
    : QDialog(parent), m_core(core), m_distinct(new QCheckBox(tr("&Distinct"), this)),
      m_limitOn(new QCheckBox(tr("&Limit rows to:"), this)), m_limit(new QSpinBox(this)),
      m_offset(new QSpinBox(this)), m_unionOperator(new QComboBox(this))
{
    setObjectName(QStringLiteral("QueryPropertiesForm"));
    setWindowTitle(tr("Query Properties"));
    m_distinct->setObjectName(QStringLiteral("cbDistinct"));
    m_limitOn->setObjectName(QStringLiteral("cbLimit"));
    m_limit->setObjectName(QStringLiteral("edLimit"));
    m_offset->setObjectName(QStringLiteral("edOffset"));
    m_unionOperator->setObjectName(QStringLiteral("cbUnionOperator"));
    // The limit box starts at 1 because "no limit" is shown by the unticked check box, not by a
    // zero in the box; it is stored as -1.
    m_limit->setRange(1, std::numeric_limits<int>::max());
    m_offset->setRange(0, std::numeric_limits<int>::max());
    // The item order must follow UnionOperator, since the current index is cast to and from that
    // enum.
    m_unionOperator->addItems({QStringLiteral("UNION"), QStringLiteral("UNION ALL"),
                               QStringLiteral("EXCEPT"), QStringLiteral("INTERSECT")});
    // The last entry of the path is the part's index in its owner query; the entries before it
    // lead to that owner.
    const SubQueryPath path = core->ActiveUnionSubQuery();
    QueryExpr root = core->query().root();
    if (const SubQuery *q = QbQuery::subQuery(root, path)) {
        m_distinct->setChecked(q->distinct);
        m_limitOn->setChecked(q->limit >= 0);
        // Values above INT_MAX are cut to fit the spin box. A stored limit below 1 shows 100, so
        // ticking the box gives a usable start.
        m_limit->setValue(q->limit >= 1 ? int(std::min<qint64>(q->limit, INT_MAX)) : 100);
        m_offset->setValue(int(std::min<qint64>(q->offset, INT_MAX)));
    }
    // The owner is the path without its last entry. For example, path [0, 2, 1] has owner path [0,
    // 2] and part index 1.
    const QueryExpr *owner = queryAt(root, path.mid(0, path.size() - 1));
    if (owner && !path.isEmpty() && path.last() < owner->parts.size())
        m_unionOperator->setCurrentIndex(static_cast<int>(owner->parts[path.last()].op));
    // The first part has no operator before it.
    m_unionOperator->setEnabled(!path.isEmpty() && path.last() > 0);
    // Keeps the limit box enabled only while the limit is ticked, both now and on every later
    // toggle.
    m_limit->setEnabled(m_limitOn->isChecked());
    connect(m_limitOn, &QCheckBox::toggled, m_limit, &QWidget::setEnabled);

    auto *form = new QFormLayout;
    form->addRow(m_distinct);
    form->addRow(m_limitOn, m_limit);
    form->addRow(tr("&Skip rows:"), m_offset);
    form->addRow(tr("&Union operator:"), m_unionOperator);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

// Closes whether or not apply made the change.
void QueryPropertiesDialog::accept()
{
    apply();
    QDialog::accept();
}

bool QueryPropertiesDialog::apply()
{
    // The path is read before the permission check; when changes are not allowed, nothing is
    // written and false comes back.
    const SubQueryPath path = m_core->ActiveUnionSubQuery();
    if (!m_core->userChangeAllowed())
        return false;
    bool done = false;
    const bool distinct = m_distinct->isChecked();
    // An unticked limit is stored as -1, the same value the constructor reads as off.
    const qint64 limit = m_limitOn->isChecked() ? m_limit->value() : -1;
    const qint64 offset = m_offset->value();
    const auto op = static_cast<UnionOperator>(m_unionOperator->currentIndex());
    // All values are written in one edit call, so they form a single change. done stays false when
    // the path no longer names a part.
    m_core->query().edit([&](QueryExpr &root) {
        QueryExpr *owner = queryAt(root, path.mid(0, path.size() - 1));
        if (!owner || path.isEmpty() || path.last() >= owner->parts.size())
            return;
        UnionPart &part = owner->parts[path.last()];
        part.query.distinct = distinct;
        part.query.limit = limit;
        part.query.offset = offset;
        // The first part keeps its operator, matching the disabled combo box.
        if (path.last() > 0)
            part.op = op;
        done = true;
    });
    return done;
}

// ---- link properties -------------------------------------------------------

LinkDialog::LinkDialog(TacQueryBuilderCore *core, int link, QWidget *parent)
    : QDialog(parent), m_core(core), m_link(link), m_leftSource(new QComboBox(this)),
      m_leftField(new QComboBox(this)), m_rightSource(new QComboBox(this)),
      m_rightField(new QComboBox(this)), m_allLeft(new QCheckBox(this)),
      m_allRight(new QCheckBox(this))
{
    setObjectName(QStringLiteral("LinkPropertiesForm"));
    setWindowTitle(link < 0 ? tr("New Link") : tr("Link Properties"));
    m_leftSource->setObjectName(QStringLiteral("cbLeftObject"));
    m_leftField->setObjectName(QStringLiteral("cbLeftField"));
    m_rightSource->setObjectName(QStringLiteral("cbRightObject"));
    m_rightField->setObjectName(QStringLiteral("cbRightField"));
    m_allLeft->setObjectName(QStringLiteral("cbAllLeft"));
    m_allRight->setObjectName(QStringLiteral("cbAllRight"));
    // Both source combos list the sources of the active sub-query in order, with the source index
    // as item data, so a combo index equals a source index.
    const SubQuery *q = core->query().subQuery(core->ActiveUnionSubQuery());
    if (q)
        for (int s = 0; s < q->sources.size(); ++s) {
            m_leftSource->addItem(q->sources[s].referenceName(), s);
            m_rightSource->addItem(q->sources[s].referenceName(), s);
        }
    // Changing a source refills its field list and renames the matching check box.
    connect(m_leftSource, &QComboBox::currentIndexChanged, this, [this] {
        fillFields(m_leftSource, m_leftField);
        updateCaptions();
    });
    connect(m_rightSource, &QComboBox::currentIndexChanged, this, [this] {
        fillFields(m_rightSource, m_rightField);
        updateCaptions();
    });
    // setCurrentIndex fires no signal when the index is already 0, which the first added item
    // makes current. That is why the fields are filled explicitly afterwards.
    if (q && link >= 0 && link < q->links.size()) {
        const Link &l = q->links[link];
        m_leftSource->setCurrentIndex(l.leftSource);
        m_rightSource->setCurrentIndex(l.rightSource);
        fillFields(m_leftSource, m_leftField);
        fillFields(m_rightSource, m_rightField);
        // Field items hold the quoted field as data. A stored field that is not in the list falls
        // back to the first field.
        m_leftField->setCurrentIndex(std::max(0, m_leftField->findData(l.leftField)));
        m_rightField->setCurrentIndex(std::max(0, m_rightField->findData(l.rightField)));
        // Left ticks the left box, Right the right box, FullOuter both and Inner neither; apply
        // maps the boxes back the same way.
        m_allLeft->setChecked(l.kind == JoinKind::Left || l.kind == JoinKind::FullOuter);
        m_allRight->setChecked(l.kind == JoinKind::Right || l.kind == JoinKind::FullOuter);
    } else {
        // A new link starts with the second source on the right, so the two sides differ whenever
        // there are at least two sources.
        if (m_rightSource->count() > 1)
            m_rightSource->setCurrentIndex(1);
        fillFields(m_leftSource, m_leftField);
        fillFields(m_rightSource, m_rightField);
    }
    updateCaptions();
    auto *form = new QFormLayout;
    form->addRow(tr("&Left object:"), m_leftSource);
    form->addRow(tr("Left &field:"), m_leftField);
    form->addRow(tr("&Right object:"), m_rightSource);
    form->addRow(tr("Right f&ield:"), m_rightField);
    form->addRow(m_allLeft);
    form->addRow(m_allRight);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

// Lists the fields of the source chosen in sources, showing the plain name and keeping the quoted
// name as data. The list stays empty when there is no active sub-query or no source is chosen.
void LinkDialog::fillFields(QComboBox *sources, QComboBox *fields)
{
    fields->clear();
    const SubQuery *q = m_core->query().subQuery(m_core->ActiveUnionSubQuery());
    if (!q || sources->currentIndex() < 0)
        return;
    const SubQuery copy = *q;
    for (const QString &f : m_core->sourceFields(copy, sources->currentData().toInt()))
        fields->addItem(f, m_core->quotedField(f));
}

void LinkDialog::updateCaptions()
{
    // The captions name the currently chosen sources and are refreshed on every source change.
    m_allLeft->setText(tr("Include &all rows from %1").arg(m_leftSource->currentText()));
    m_allRight->setText(tr("Include all ro&ws from %1").arg(m_rightSource->currentText()));
}

void LinkDialog::accept()
{
    // Besides an incomplete link, a false result from the core also keeps the dialog open.
    if (apply())
        QDialog::accept();
}

bool LinkDialog::apply()
{
    Link l;
    l.leftSource = m_leftSource->currentData().toInt();
    l.rightSource = m_rightSource->currentData().toInt();
    l.leftField = m_leftField->currentData().toString();
    l.rightField = m_rightField->currentData().toString();
    // A field combo with no current item yields empty data, which counts as no field chosen.
    if (m_leftSource->currentIndex() < 0 || m_rightSource->currentIndex() < 0 ||
        l.leftField.isEmpty() || l.rightField.isEmpty()) {
        Prompt::error(this, tr("Choose an object and a field on both sides of the link."));
        return false;
    }
    if (l.leftSource == l.rightSource) {
        Prompt::error(this, tr("A link joins two different objects."));
        return false;
    }
    const bool all1 = m_allLeft->isChecked(), all2 = m_allRight->isChecked();
    l.kind = all1 && all2 ? JoinKind::FullOuter
             : all1       ? JoinKind::Left
             : all2       ? JoinKind::Right
                          : JoinKind::Inner;
    // With m_link -1 the link is added, and a negative index from addLink counts as failure.
    // Otherwise the link is replaced inside the active sub-query, with the index checked again
    // inside the edit.
    if (m_link < 0)
        return m_core->addLink(l) >= 0;
    return m_core->editActive([&](SubQuery &q) {
        if (m_link < q.links.size())
            q.links[m_link] = l;
    });
}

// ---- metadata container editor --------------------------------------------

MetadataContainerEditor::MetadataContainerEditor(TacMetadataContainer *container, QWidget *parent)
    : QDialog(parent), m_container(container), m_objects(new QTableWidget(this)),
      m_fields(new QTableWidget(this)), m_schema(new QLineEdit(this)), m_name(new QLineEdit(this)),
      m_kind(new QComboBox(this))
{
    setObjectName(QStringLiteral("MetadataContainerEditor"));
    setWindowTitle(tr("Metadata Container"));
    resize(640, 480);
    m_objects->setObjectName(QStringLiteral("gridObjects"));
    m_fields->setObjectName(QStringLiteral("gridFields"));
    m_schema->setObjectName(QStringLiteral("edSchema"));
    m_name->setObjectName(QStringLiteral("edName"));
    m_kind->setObjectName(QStringLiteral("cbKind"));
    // Both grids are read-only row lists; the container changes only through the add row and the
    // load button.
    for (QTableWidget *t : {m_objects, m_fields}) {
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->horizontalHeader()->setStretchLastSection(true);
        t->verticalHeader()->hide();
    }
    m_objects->setColumnCount(5);
    m_objects->setHorizontalHeaderLabels(
        {tr("Database"), tr("Schema"), tr("Name"), tr("Type"), tr("System")});
    m_fields->setColumnCount(4);
    m_fields->setHorizontalHeaderLabels({tr("Field"), tr("Type"), tr("Nullable"), tr("Key")});
    // The kind order must follow MetadataObjectKind, since addObject casts the index to that enum.
    m_kind->addItems({tr("Table"), tr("View"), tr("Procedure"), tr("Synonym")});
    m_schema->setPlaceholderText(tr("Schema"));
    m_name->setPlaceholderText(tr("Name"));
    auto *add = new QPushButton(tr("&Add Object"), this);
    add->setObjectName(QStringLiteral("btnAddObject"));
    auto *loadAll = new QPushButton(tr("Load &All Fields"), this);
    loadAll->setObjectName(QStringLiteral("btnLoadAllFields"));
    auto *close = new QPushButton(tr("Close"), this);
    connect(add, &QPushButton::clicked, this, &MetadataContainerEditor::addObject);
    connect(loadAll, &QPushButton::clicked, this, &MetadataContainerEditor::loadAllFields);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // currentCellChanged passes the new row first, which is all showFields needs.
    connect(m_objects, &QTableWidget::currentCellChanged, this,
            [this](int row) { showFields(row); });

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_objects);
    split->addWidget(m_fields);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_schema);
    addRow->addWidget(m_name);
    addRow->addWidget(m_kind);
    addRow->addWidget(add);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(loadAll);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(addRow);
    layout->addLayout(buttons);
    refresh();
}

// Rewrites every object row from the container, then the field grid of the current row.
// setRowCount drops the rows past the new count.
void MetadataContainerEditor::refresh()
{
    const auto &objects = m_container->objects();
    m_objects->setRowCount(int(objects.size()));
    // The list is indexed by MetadataObjectKind. Being static, the captions are translated on the
    // first call only.
    static const QStringList kinds{tr("Table"), tr("View"), tr("Procedure"), tr("Synonym")};
    for (int r = 0; r < objects.size(); ++r) {
        const MetadataObject &o = objects[r];
        const QStringList cells{o.database, o.schema, o.name, kinds[static_cast<int>(o.kind)],
                                o.system ? tr("Yes") : QString()};
        for (int c = 0; c < cells.size(); ++c)
            m_objects->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    showFields(m_objects->currentRow());
}

// Fields are read on demand. If loadFields throws, the message is shown and the field grid stays
// empty. A row out of range, such as -1 when no row is current, also leaves it empty.
void MetadataContainerEditor::showFields(int object)
{
    m_fields->setRowCount(0);
    if (object < 0 || object >= m_container->objects().size())
        return;
    try {
        m_container->loadFields(object);
    } catch (const std::exception &e) {
        Prompt::error(this, QString::fromUtf8(e.what()));
        return;
    }
    const QVector<MetadataField> fields = m_container->fields(object);
    m_fields->setRowCount(int(fields.size()));
    for (int r = 0; r < fields.size(); ++r) {
        const MetadataField &f = fields[r];
        const QStringList cells{f.name, f.typeName, f.nullable ? tr("Yes") : tr("No"),
                                f.primaryKey ? tr("Yes") : QString()};
        for (int c = 0; c < cells.size(); ++c)
            m_fields->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void MetadataContainerEditor::addObject()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        Prompt::error(this, tr("Type the name of the object."));
        return;
    }
    // Duplicates are looked up by schema and name with an empty database, the same database a
    // hand-added object gets.
    if (m_container->find(QString(), m_schema->text().trimmed(), name) >= 0) {
        Prompt::error(this, tr("The container already holds %1.").arg(name));
        return;
    }
    MetadataObject o;
    o.schema = m_schema->text().trimmed();
    o.name = name;
    o.kind = static_cast<MetadataObjectKind>(m_kind->currentIndex());
    // A hand-made object has no database and no fields, and it is marked as loaded.
    o.fieldsLoaded = true;
    m_container->addObject(o);
    // Only the name is cleared, so several objects can be added to the same schema in a row.
    m_name->clear();
    refresh();
}

void MetadataContainerEditor::loadAllFields()
{
    try {
        m_container->loadAllFields();
    } catch (const std::exception &e) {
        Prompt::error(this, QString::fromUtf8(e.what()));
    }
    // The grids are redrawn even after a failure.
    refresh();
}

} // namespace lv::qb
