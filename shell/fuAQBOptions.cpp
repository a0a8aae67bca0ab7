/*
 * Edits the options of a QueryBuilder object and an SQLBuilder object on five tabs, and keeps
 * defaults for them in an ini file. Each stored control is created through a stored helper that
 * records its section, key and default, so LoadDefaults and SaveDefaults just walk those
 * registries. Showing the dialog copies the objects' current values into the controls, and OK
 * copies them back through SaveSettingsToObject. Save defaults writes the controls to the ini
 * file. The three SELECT layouts live in member formats reached through m_layouts; they are edited
 * in the layout window or copied between each other through ClipSelectFormat.
 */
#include "fuAQBOptions.h"

#include "fuSQLBuilderOptions.h"
#include "gui/Prompt.h"
#include "gui/querybuilder/AddObjectDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Ini section names; each stored control's key lives in one of these.
const QString kBehavior = QStringLiteral("Behavior");
const QString kCommon = QStringLiteral("Common");
const QString kTreePane = QStringLiteral("TreePane");
const QString kMetadataTreePane = QStringLiteral("MetadataTreePane");
const QString kBuilder = QStringLiteral("Builder");

// The margin shown while word wrap is off.
constexpr int kDefaultRightMargin = 80;

// The selected item, or -1 when a stored index fell outside the list; the
// designer then keeps its own value.
int listIndex(const QComboBox *list)
{
    return list->currentIndex();
}

// Flags are written as 1 and 0, the usual form in ini files of this kind;
// words such as TRUE and NO read as well.
bool readFlag(const lv::IniStorage &ini, const QString &section, const QString &key, bool def)
{
    // Trimmed first, so " 1" still reads as set; any other text goes to readBool with the default.
    const QString v = ini.readString(section, key).trimmed();
    if (v == u"1")
        return true;
    if (v == u"0")
        return false;
    return ini.readBool(section, key, def);
}

void writeFlag(lv::IniStorage &ini, const QString &section, const QString &key, bool on)
{
    // Written as the integer 1 or 0, which readFlag recognizes without readBool.
    ini.writeInt(section, key, on ? 1 : 0);
}

template <typename E> void selectItem(QComboBox *list, E value)
{
    // An item's position stands for the enum value, and SaveSettingsToObject casts the index back
    // the same way, so each list's items must stay in the enum's order.
    list->setCurrentIndex(static_cast<int>(value));
}

QWidget *page(QTabWidget *tabs, const QString &name, const QString &caption)
{
    auto *w = new QWidget(tabs);
    w->setObjectName(name);
    tabs->addTab(w, caption);
    return w;
}

} // namespace

// With an empty settingsPath the ini file beside the program is used.
TfmAQBOptions::TfmAQBOptions(QWidget *parent, const QString &settingsPath)
    : QDialog(parent), Settings(std::make_unique<lv::IniStorage>(
                           settingsPath.isEmpty() ? defaultSettingsPath() : settingsPath))
{
    setObjectName(QStringLiteral("fmAQBOptions"));
    setWindowTitle(QStringLiteral("Query Builder Options"));
    setModal(true);
    // m_layouts must be filled before buildBuilderPage, which stores each section's paste button
    // in it and captures the entries by reference.
    m_layouts[0] = {QStringLiteral("MainQuery"), &MainSelectFormat, nullptr};
    m_layouts[1] = {QStringLiteral("Subqueries"), &ExpressionSelectFormat, nullptr};
    m_layouts[2] = {QStringLiteral("DerivedQueries"), &DerivedSelectFormat, nullptr};

    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    // Every stored control is registered while its page is built, so all pages must exist before
    // LoadDefaults runs.
    buildBehaviorPage();
    buildCommonPage();
    buildQueryTreePage();
    buildMetadataTreePage();
    buildBuilderPage();

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // A button with ActionRole does not close the dialog; this one only writes the ini file.
    auto *save = buttons->addButton(QStringLiteral("Save defaults"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("btnSaveDefaults"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &TfmAQBOptions::saveDefaultsClicked);
    // OK closes the dialog and, through accepted, pushes the controls' values into the objects;
    // Cancel pushes nothing.
    connect(this, &QDialog::accepted, this, &TfmAQBOptions::SaveSettingsToObject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcOptions);
    layout->addWidget(buttons);

    // The ini values fill the controls now, and a later show replaces them with the objects'
    // values wherever QueryBuilder or SQLBuilder is set.
    LoadDefaults();
    pcOptions->setCurrentIndex(0);
}

TfmAQBOptions::~TfmAQBOptions() = default;

QString TfmAQBOptions::defaultSettingsPath()
{
    return lv::IniStorage::pathBesideProgram(QStringLiteral("options.ini"));
}

// --- stored controls

QCheckBox *TfmAQBOptions::storedCheck(QWidget *parent, const QString &section, const QString &key,
                                      bool def, const QString &caption)
{
    // The object name joins a prefix and the key, so key AllowSleepMode gives cbAllowSleepMode.
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QStringLiteral("cb") + key);
    // LoadDefaults and SaveDefaults reach the control only through this registry entry.
    m_checks.push_back({c, section, key, def});
    return c;
}

QSpinBox *TfmAQBOptions::storedSpin(QWidget *parent, const QString &section, const QString &key,
                                    int def, int min, int max)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QStringLiteral("se") + key);
    // The range is set before any value, so stored values are clamped into it when LoadDefaults
    // sets them.
    s->setRange(min, max);
    m_spins.push_back({s, section, key, def});
    return s;
}

QComboBox *TfmAQBOptions::storedList(QWidget *parent, const QString &section, const QString &key,
                                     int def, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QStringLiteral("cmb") + key);
    c->addItems(items);
    // The items come before registration, so LoadDefaults can check a stored index against
    // count().
    m_lists.push_back({c, section, key, def});
    return c;
}

QLineEdit *TfmAQBOptions::storedText(QWidget *parent, const QString &section, const QString &key,
                                     const QString &def)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("ed") + key);
    m_texts.push_back({e, section, key, def});
    return e;
}

// --- pages

QWidget *TfmAQBOptions::buildBehaviorPage()
{
    // Each builder creates its page, registers its stored controls and lays them out; the
    // constructor does not use the returned page.
    QWidget *p = page(pcOptions, QStringLiteral("tsBehavior"), QStringLiteral("Behavior Options"));
    cbAllowSleepMode = storedCheck(p, kBehavior, QStringLiteral("AllowSleepMode"), true,
                                   QStringLiteral("Allow Sleep Mode"));
    cbParsingErrorOnUnknownObjects =
        storedCheck(p, kBehavior, QStringLiteral("ParsingErrorOnUnknownObjects"), false,
                    QStringLiteral("Loading Error On Unknown Objects"));
    auto *l = new QVBoxLayout(p);
    l->addWidget(cbAllowSleepMode);
    l->addWidget(cbParsingErrorOnUnknownObjects);
    l->addStretch();
    return p;
}

QWidget *TfmAQBOptions::buildCommonPage()
{
    QWidget *p = page(pcOptions, QStringLiteral("tsCommon"), QStringLiteral("Common Options"));
    // The Query Tree panel switch is stored in the Common section, although SaveSettingsToObject
    // writes it into the tree options.
    cbShowTreePane = storedCheck(p, kCommon, QStringLiteral("ShowTreePane"), false,
                                 QStringLiteral("Show Query Tree panel"));
    cbShowMetadataTreePane = storedCheck(p, kCommon, QStringLiteral("ShowMetadataTreePane"), true,
                                         QStringLiteral("Show Metadata Tree panel"));
    cbShowColumnsPane = storedCheck(p, kCommon, QStringLiteral("ShowColumnsPane"), true,
                                    QStringLiteral("Show Columns panel"));
    // Splitter sizes run from 1 to 20 with defaults 2 and 6; border width runs from 0 to 20 with
    // default 3.
    seSplitVertical = storedSpin(p, kCommon, QStringLiteral("SplitVertical"), 2, 1, 20);
    seSplitHorizontal = storedSpin(p, kCommon, QStringLiteral("SplitHorizontal"), 6, 1, 20);
    seBorderWidth = storedSpin(p, kCommon, QStringLiteral("BorderWidth"), 3, 0, 20);
    cmbBorderStyle = storedList(p, kCommon, QStringLiteral("BorderStyle"), 0,
                                {QStringLiteral("3D style"), QStringLiteral("Flat style"),
                                 QStringLiteral("Ultraflat style"), QStringLiteral("No border")});
    cmbBkDarkness = storedList(p, kCommon, QStringLiteral("BkDarkness"), 0,
                               {QStringLiteral("Light gray on White"),
                                QStringLiteral("Dark gray on Light gray"),
                                QStringLiteral("Light gray on Dark gray")});
    cmbTabStyle = storedList(
        p, kCommon, QStringLiteral("TabStyle"), 0,
        {QStringLiteral("Tabs"), QStringLiteral("Buttons"), QStringLiteral("Flat Buttons")});
    cmbAddObjectStyle =
        storedList(p, kCommon, QStringLiteral("AddObjectStyle"), 0,
                   {QStringLiteral("Icon style"), QStringLiteral("Small Icon style"),
                    QStringLiteral("List style"), QStringLiteral("Report style")});
    // Default 1 selects the MS Access style.
    cmbLinkPainter = storedList(p, kCommon, QStringLiteral("LinkPainter"), 1,
                                {QStringLiteral("Simple style"), QStringLiteral("MS Access style"),
                                 QStringLiteral("SQL Server Enterpise Manager style")});

    auto *border = new QHBoxLayout;
    border->addWidget(seBorderWidth);
    border->addWidget(cmbBorderStyle, 1);
    auto *form = new QFormLayout(p);
    form->addRow(cbShowTreePane);
    form->addRow(cbShowMetadataTreePane);
    form->addRow(cbShowColumnsPane);
    form->addRow(QStringLiteral("Vertical splitter witdth:"), seSplitVertical);
    form->addRow(QStringLiteral("Horizontal splitter height:"), seSplitHorizontal);
    // A doubled ampersand shows as a single "&" instead of marking a shortcut letter.
    auto *borderLabel = new QLabel(QStringLiteral("Border width && style:"), p);
    borderLabel->setBuddy(seBorderWidth);
    form->addRow(borderLabel, border);
    form->addRow(QStringLiteral("Bk image darkness:"), cmbBkDarkness);
    form->addRow(QStringLiteral("SubQuery tabs style:"), cmbTabStyle);
    form->addRow(QStringLiteral("Add Object Window object list style:"), cmbAddObjectStyle);
    form->addRow(QStringLiteral("Link painting style:"), cmbLinkPainter);
    return p;
}

QWidget *TfmAQBOptions::buildQueryTreePage()
{
    QWidget *p =
        page(pcOptions, QStringLiteral("tsQueryTree"), QStringLiteral("Query Tree Options"));
    cbShowFields = storedCheck(p, kTreePane, QStringLiteral("ShowFields"), true,
                               QStringLiteral("Show list of fields for each subquery"));
    cbShowObjects =
        storedCheck(p, kTreePane, QStringLiteral("ShowObjects"), true,
                    QStringLiteral("Show list of data source objects for each subquery"));
    edFieldsCaption =
        storedText(p, kTreePane, QStringLiteral("FieldsCaption"), QStringLiteral("Expressions"));
    edObjectsCaption =
        storedText(p, kTreePane, QStringLiteral("ObjectsCaption"), QStringLiteral("Objects"));
    edUnionsCaption =
        storedText(p, kTreePane, QStringLiteral("UnionsCaption"), QStringLiteral("Unions"));

    // The four expand flags sit in a group box but are stored in the TreePane section like the
    // rest of the page.
    auto *expand = new QGroupBox(QStringLiteral("Expand nodes"), p);
    expand->setObjectName(QStringLiteral("gbExpand"));
    cbExpandFields = storedCheck(expand, kTreePane, QStringLiteral("ExpandFields"), false,
                                 QStringLiteral("Fields list node"));
    cbExpandObjects = storedCheck(expand, kTreePane, QStringLiteral("ExpandObjects"), false,
                                  QStringLiteral("Data source objects node"));
    cbExpandSubqueries = storedCheck(expand, kTreePane, QStringLiteral("ExpandSubqueries"), true,
                                     QStringLiteral("Subquery nodes"));
    cbExpandUnions = storedCheck(expand, kTreePane, QStringLiteral("ExpandUnions"), true,
                                 QStringLiteral("Union subqueries node"));
    auto *el = new QVBoxLayout(expand);
    for (QCheckBox *c : {cbExpandFields, cbExpandObjects, cbExpandSubqueries, cbExpandUnions})
        el->addWidget(c);

    auto *form = new QFormLayout(p);
    form->addRow(cbShowFields);
    form->addRow(cbShowObjects);
    form->addRow(QStringLiteral("Expressions list node caption:"), edFieldsCaption);
    form->addRow(QStringLiteral("Data source objects node caption:"), edObjectsCaption);
    form->addRow(QStringLiteral("Union subqueries node caption:"), edUnionsCaption);
    form->addRow(expand);
    return p;
}

QWidget *TfmAQBOptions::buildMetadataTreePage()
{
    QWidget *p =
        page(pcOptions, QStringLiteral("tsMetadataTree"), QStringLiteral("Metadata Tree Options"));
    // Default 6 is the seventh item, "Group by Database, Schema, Object Type".
    cmbGroupingType = storedList(
        p, kMetadataTreePane, QStringLiteral("GroupingType"), 6,
        {QStringLiteral("No grouping"), QStringLiteral("Group by Database"),
         QStringLiteral("Group by Object Type"), QStringLiteral("Group by Database, Schema"),
         QStringLiteral("Group by Database, Object Type"),
         QStringLiteral("Group by Object Type, Database"),
         QStringLiteral("Group by Database, Schema, Object Type"),
         QStringLiteral("Group by Database, Object Type, Schema"),
         QStringLiteral("Group by Object Type, Database, Schema")});
    auto *form = new QFormLayout(p);
    form->addRow(QStringLiteral("Database objects grouping mode:"), cmbGroupingType);
    // Registers a check box keyed "Show" plus the kind in the MetadataTreePane section and adds it
    // to the form.
    const auto show = [&](const char *kind, bool def) {
        const QString key = QStringLiteral("Show") + QLatin1String(kind);
        QString caption = QLatin1String(kind);
        // "UserTables" -> "Show user tables"
        caption = QStringLiteral("Show ") +
                  caption
                      .replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")),
                               QStringLiteral("\\1 \\2"))
                      .toLower();
        // For "SystemSynonyms" the key is ShowSystemSynonyms and the object name
        // cbShowSystemSynonyms.
        QCheckBox *c = storedCheck(p, kMetadataTreePane, key, def, caption);
        form->addRow(c);
        return c;
    };
    // User tables, views, procedures and synonyms are shown by default; the system kinds are
    // hidden.
    cbShowUserTables = show("UserTables", true);
    cbShowUserViews = show("UserViews", true);
    cbShowUserProcedures = show("UserProcedures", true);
    cbShowUserSynonyms = show("UserSynonyms", true);
    cbShowSystemTables = show("SystemTables", false);
    cbShowSystemViews = show("SystemViews", false);
    cbShowSystemProcedures = show("SystemProcedures", false);
    cbShowSystemSynonyms = show("SystemSynonyms", false);
    return p;
}

QWidget *TfmAQBOptions::buildBuilderPage()
{
    // Stored defaults: wrap on, margin 80, AND groups parenthesized, single criteria not.
    QWidget *p = page(pcOptions, QStringLiteral("tsBuilder"), QStringLiteral("SQL Text Options"));
    cbWordWrap = storedCheck(p, kBuilder, QStringLiteral("WordWrap"), true,
                             QStringLiteral("Enable word wrap"));
    // A margin from 20 to 100000 characters; with word wrap off the generator gets 0 instead (see
    // SaveSettingsToObject).
    seRightMargin =
        storedSpin(p, kBuilder, QStringLiteral("RightMargin"), kDefaultRightMargin, 20, 100000);
    cbParenthesizeANDGroups = storedCheck(
        p, kBuilder, QStringLiteral("ParenthesizeANDGroups"), true,
        QStringLiteral(
            "Parenthesize AND Groups: (Condition1 AND Condition2) OR (Condition3 AND Condition4)"));
    cbParenthesizeSingleCriterion = storedCheck(
        p, kBuilder, QStringLiteral("ParenthesizeSingleCriterion"), false,
        QStringLiteral("Parenthesize Single Criterion: (Condition1) AND (Condition2) OR "
                       "(Condition3) AND (Condition4)"));
    // clicked fires on user clicks and not on setChecked, so the load functions call
    // updateWordWrap themselves.
    connect(cbWordWrap, &QCheckBox::clicked, this, &TfmAQBOptions::updateWordWrap);

    auto *form = new QFormLayout(p);
    form->addRow(cbWordWrap);
    form->addRow(QStringLiteral("Maximum characters in line:"), seRightMargin);
    form->addRow(cbParenthesizeANDGroups);
    form->addRow(cbParenthesizeSingleCriterion);
    // Each layout row is tied to its m_layouts entry; the entries are elements of a member array,
    // so their addresses stay valid for the row's lambdas.
    form->addRow(buildLayoutRow(QStringLiteral("Main query layout options"),
                                QStringLiteral("MainQuery"), m_layouts[0]));
    form->addRow(buildLayoutRow(QStringLiteral("Expression subqueries layout options"),
                                QStringLiteral("Subqueries"), m_layouts[1]));
    form->addRow(buildLayoutRow(QStringLiteral("Derived subqueries layout options"),
                                QStringLiteral("DerivedQueries"), m_layouts[2]));
    return p;
}

QWidget *TfmAQBOptions::buildLayoutRow(const QString &caption, const QString &name,
                                       LayoutSection &s)
{
    // Created with the dialog as parent; adding it to the form moves it onto the page.
    auto *row = new QWidget(this);
    auto *edit = new QPushButton(caption, row);
    edit->setObjectName(QStringLiteral("btn") + name + QStringLiteral("Options"));
    auto *copy = new QPushButton(QStringLiteral("Copy layout"), row);
    copy->setObjectName(QStringLiteral("btnCopy") + name);
    s.paste = new QPushButton(QStringLiteral("Paste layout"), row);
    s.paste->setObjectName(QStringLiteral("btnPaste") + name);
    // Paste stays off until some Copy has filled ClipSelectFormat.
    s.paste->setEnabled(false);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit, 1);
    l->addWidget(copy);
    l->addWidget(s.paste);

    connect(edit, &QPushButton::clicked, this, [this, &s] { editLayout(s); });
    connect(copy, &QPushButton::clicked, this, [this, &s] {
        // Copy takes a snapshot of this section's format and enables Paste in all three rows, its
        // own included.
        ClipSelectFormat = *s.format;
        for (LayoutSection &other : m_layouts)
            other.paste->setEnabled(true);
    });
    // Paste overwrites only the dialog's member format; it reaches SQLBuilder on OK.
    connect(s.paste, &QPushButton::clicked, this, [this, &s] { *s.format = ClipSelectFormat; });
    return row;
}

void TfmAQBOptions::editLayout(LayoutSection &s)
{
    // The layout window gets the address of the section's format, and nothing is read back here,
    // so its changes can reach the format only through that pointer.
    TfmSQLBuilderOptions dialog(this);
    dialog.SelectFormat = s.format;
    dialog.exec();
}

void TfmAQBOptions::updateWordWrap()
{
    // The margin is editable only while word wrap is checked.
    seRightMargin->setEnabled(cbWordWrap->isChecked());
}

// --- showing and closing

void TfmAQBOptions::showEvent(QShowEvent *event)
{
    // The window shows the designer's current settings, not the stored ones.
    LoadSettingsFromObject();
    // Paste buttons start off on every showing, though ClipSelectFormat keeps its last copy.
    for (LayoutSection &s : m_layouts)
        s.paste->setEnabled(false);
    // Example: a tab bar wanting 500 pixels with a 2-pixel frame gives a minimum width of 500 + 4
    // + 4 = 508, so the whole tab bar fits.
    const int frame =
        pcOptions->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pcOptions);
    pcOptions->setMinimumWidth(pcOptions->tabBar()->sizeHint().width() + 2 * frame + 4);
    QDialog::showEvent(event);
}

void TfmAQBOptions::saveDefaultsClicked()
{
    // Writes the controls as shown, not the objects' values; the returned success is not used
    // here.
    SaveDefaults();
}

// --- designer and generator

void TfmAQBOptions::SaveSettingsToObject()
{
    using namespace lv::qb;
    // Each object is optional, and with a null pointer its part of the dialog is not applied.
    if (QueryBuilder) {
        TacQueryBuilder &qb = *QueryBuilder;
        qb.setAllowSleepMode(cbAllowSleepMode->isChecked());
        qb.setParsingErrorOnUnknownObjects(cbParsingErrorOnUnknownObjects->isChecked());
        qb.setMetadataTreeVisible(cbShowMetadataTreePane->isChecked());
        qb.setColumnsPaneVisible(cbShowColumnsPane->isChecked());
        qb.setTreeSplitterWidth(seSplitVertical->value());
        qb.setSplitterHeight(seSplitHorizontal->value());
        qb.setBorderWidth(seBorderWidth->value());
        // The same guard stands before every list below, so a list with nothing selected leaves
        // the object's setting alone.
        if (listIndex(cmbBorderStyle) >= 0)
            qb.setBorderStyle(static_cast<BorderStyle>(listIndex(cmbBorderStyle)));
        if (listIndex(cmbBkDarkness) >= 0)
            qb.setBkImageDarkness(static_cast<BkImageDarkness>(listIndex(cmbBkDarkness)));
        if (listIndex(cmbTabStyle) >= 0)
            qb.setTabStyle(static_cast<TabStyle>(listIndex(cmbTabStyle)));
        if (listIndex(cmbAddObjectStyle) >= 0)
            qb.setAddObjectListViewStyle(static_cast<ListViewStyle>(listIndex(cmbAddObjectStyle)));
        if (listIndex(cmbLinkPainter) >= 0)
            qb.setLinkPainterClass(static_cast<LinkPainterClass>(listIndex(cmbLinkPainter)));

        // Starts from the object's current tree options, so members this dialog does not show keep
        // their values.
        QueryTreeOptions tree = qb.queryTreeOptions();
        tree.TreeVisible = cbShowTreePane->isChecked();
        tree.ShowFields = cbShowFields->isChecked();
        tree.ShowFrom = cbShowObjects->isChecked();
        tree.FieldsNodeText = edFieldsCaption->text();
        tree.FromNodeText = edObjectsCaption->text();
        tree.UnionsNodeText = edUnionsCaption->text();
        tree.ExpandFieldsNodes = cbExpandFields->isChecked();
        tree.ExpandFromNodes = cbExpandObjects->isChecked();
        tree.ExpandQueryNodes = cbExpandSubqueries->isChecked();
        tree.ExpandUnionsNodes = cbExpandUnions->isChecked();
        qb.setQueryTreeOptions(tree);

        if (listIndex(cmbGroupingType) >= 0)
            qb.setMetadataGroupingType(static_cast<GroupingType>(listIndex(cmbGroupingType)));
        // A fresh filter: any member not set below has the filter type's initial value, not the
        // object's.
        MetadataTreeFilter filter;
        filter.ShowUserTables = cbShowUserTables->isChecked();
        filter.ShowUserViews = cbShowUserViews->isChecked();
        filter.ShowUserProcedures = cbShowUserProcedures->isChecked();
        filter.ShowUserSynonyms = cbShowUserSynonyms->isChecked();
        filter.ShowSystemTables = cbShowSystemTables->isChecked();
        filter.ShowSystemViews = cbShowSystemViews->isChecked();
        filter.ShowSystemProcedures = cbShowSystemProcedures->isChecked();
        filter.ShowSystemSynonyms = cbShowSystemSynonyms->isChecked();
        qb.setMetadataFilter(filter);
    }
    if (SQLBuilder) {
        SqlTextOptions o = SQLBuilder->options();
        // Word wrap off is stored as margin 0. Wrap off with 120 in the box sends 0, and
        // LoadSettingsFromObject turns 0 back into wrap off with 80 shown.
        o.RightMargin = cbWordWrap->isChecked() ? seRightMargin->value() : 0;
        o.ParenthesizeANDGroups = cbParenthesizeANDGroups->isChecked();
        o.ParenthesizeSingleCriterion = cbParenthesizeSingleCriterion->isChecked();
        // The three formats come from the members, which layout editing and Paste may have changed
        // since the dialog was shown.
        o.MainQueryFormat = MainSelectFormat;
        o.ExpressionsSubQueryFormat = ExpressionSelectFormat;
        o.FromSubQueryFormat = DerivedSelectFormat;
        // One change, so the text is written once.
        SQLBuilder->setOptions(o);
    }
}

void TfmAQBOptions::LoadSettingsFromObject()
{
    // Only controls backed by a set object are overwritten; the others keep what LoadDefaults put
    // there.
    if (QueryBuilder) {
        const TacQueryBuilder &qb = *QueryBuilder;
        cbAllowSleepMode->setChecked(qb.AllowSleepMode());
        cbParsingErrorOnUnknownObjects->setChecked(qb.ParsingErrorOnUnknownObjects());
        cbShowMetadataTreePane->setChecked(qb.MetadataTreeVisible());
        cbShowColumnsPane->setChecked(qb.ColumnsPaneVisible());
        seSplitVertical->setValue(qb.TreeSplitterWidth());
        seSplitHorizontal->setValue(qb.SplitterHeight());
        seBorderWidth->setValue(qb.BorderWidth());
        selectItem(cmbBorderStyle, qb.BorderStyle());
        selectItem(cmbBkDarkness, qb.BkImageDarkness());
        selectItem(cmbTabStyle, qb.TabStyle());
        selectItem(cmbAddObjectStyle, qb.addObjectListViewStyle());
        selectItem(cmbLinkPainter, qb.linkPainterClass());

        const lv::qb::QueryTreeOptions &tree = qb.queryTreeOptions();
        cbShowTreePane->setChecked(tree.TreeVisible);
        cbShowFields->setChecked(tree.ShowFields);
        cbShowObjects->setChecked(tree.ShowFrom);
        edFieldsCaption->setText(tree.FieldsNodeText);
        edObjectsCaption->setText(tree.FromNodeText);
        edUnionsCaption->setText(tree.UnionsNodeText);
        cbExpandFields->setChecked(tree.ExpandFieldsNodes);
        cbExpandObjects->setChecked(tree.ExpandFromNodes);
        cbExpandSubqueries->setChecked(tree.ExpandQueryNodes);
        cbExpandUnions->setChecked(tree.ExpandUnionsNodes);

        selectItem(cmbGroupingType, qb.metadataGroupingType());
        const lv::qb::MetadataTreeFilter filter = qb.metadataFilter();
        cbShowUserTables->setChecked(filter.ShowUserTables);
        cbShowUserViews->setChecked(filter.ShowUserViews);
        cbShowUserProcedures->setChecked(filter.ShowUserProcedures);
        cbShowUserSynonyms->setChecked(filter.ShowUserSynonyms);
        cbShowSystemTables->setChecked(filter.ShowSystemTables);
        cbShowSystemViews->setChecked(filter.ShowSystemViews);
        cbShowSystemProcedures->setChecked(filter.ShowSystemProcedures);
        cbShowSystemSynonyms->setChecked(filter.ShowSystemSynonyms);
    }
    if (SQLBuilder) {
        const int margin = SQLBuilder->RightMargin();
        // A margin of 0 unchecks word wrap and the box then shows the default 80.
        cbWordWrap->setChecked(margin != 0);
        seRightMargin->setValue(margin != 0 ? margin : kDefaultRightMargin);
        cbParenthesizeANDGroups->setChecked(SQLBuilder->ParenthesizeANDGroups());
        cbParenthesizeSingleCriterion->setChecked(SQLBuilder->ParenthesizeSingleCriterion());
        // Reloading the formats drops edits and pastes from an earlier showing that ended with
        // Cancel.
        MainSelectFormat = SQLBuilder->MainQueryFormat();
        ExpressionSelectFormat = SQLBuilder->ExpressionsSubQueryFormat();
        DerivedSelectFormat = SQLBuilder->FromSubQueryFormat();
    }
    // Called directly because setChecked does not emit clicked.
    updateWordWrap();
}

// --- the ini file

void TfmAQBOptions::LoadDefaults()
{
    // Walks the registries in the order the controls were created; the three layout formats are
    // read separately.
    const lv::IniStorage &ini = *Settings;
    for (const auto &s : m_checks)
        s.widget->setChecked(readFlag(ini, s.section, s.key, s.def));
    for (const auto &s : m_spins)
        s.widget->setValue(ini.readInt(s.section, s.key, s.def)); // the spin edit clamps
    for (const auto &s : m_lists) {
        const int i = ini.readInt(s.section, s.key, s.def);
        // An index outside 0 to count()-1 selects nothing: with 4 items a stored 7 gives -1, and
        // SaveSettingsToObject then skips that list.
        s.widget->setCurrentIndex(i >= 0 && i < s.widget->count() ? i : -1);
    }
    for (const auto &s : m_texts)
        s.widget->setText(ini.readString(s.section, s.key, s.def));
    // Each layout reads its own ini section: MainQuery, Subqueries or DerivedQueries.
    for (LayoutSection &s : m_layouts)
        LoadSelectFormat(s.section, *s.format);
    updateWordWrap();
}

bool TfmAQBOptions::SaveDefaults()
{
    // Every registered control is written, whether or not the user changed it.
    lv::IniStorage &ini = *Settings;
    for (const auto &s : m_checks)
        writeFlag(ini, s.section, s.key, s.widget->isChecked());
    for (const auto &s : m_spins)
        ini.writeInt(s.section, s.key, s.widget->value());
    // A list with nothing selected is not written, so its stored value stays as it was.
    for (const auto &s : m_lists)
        if (s.widget->currentIndex() >= 0)
            ini.writeInt(s.section, s.key, s.widget->currentIndex());
    for (const auto &s : m_texts)
        ini.writeString(s.section, s.key, s.widget->text());
    for (LayoutSection &s : m_layouts)
        SaveSelectFormat(s.section, *s.format);
    // On a failed flush the user sees the storage's last error and false is returned.
    if (ini.flush())
        return true;
    lv::Prompt::error(this, QStringLiteral("The defaults were not saved.\n") + ini.lastError());
    return false;
}

namespace {

// A stored new-line rule of WHERE or HAVING; a number outside the rules
// answers the default.
lv::qb::TSQLBuilderNewLineAfter readNewLineAfter(const lv::IniStorage &ini, const QString &section,
                                                 const QString &key)
{
    // The range check treats nlNone and nlAllLogical as the lowest and highest rules.
    const int v = ini.readInt(section, key, nlAllLogical);
    return v >= nlNone && v <= nlAllLogical ? static_cast<lv::qb::TSQLBuilderNewLineAfter>(v)
                                            : nlAllLogical;
}

// Example: a stored 150 reads as 100, and -3 reads as 0.
int readIndent(const lv::IniStorage &ini, const QString &section, const QString &key, int def)
{
    // the layout window edits indents within 0..100
    return std::clamp(ini.readInt(section, key, def), 0, 100);
}

} // namespace

// Fills every member of the format from one section, passing each read the default given below.
void TfmAQBOptions::LoadSelectFormat(const QString &section, TSQLBuilderSelectFormat &f)
{
    const lv::IniStorage &ini = *Settings;
    // The key names are the same in all three sections; each section holds its own values.
    f.MainPartsFromNewLine = readFlag(ini, section, QStringLiteral("MainPartNewLine"), true);
    f.NewLineAfterPartKeywords = readFlag(ini, section, QStringLiteral("KeywordsNewLine"), true);
    // Defaults: indent 2 inside a part and no global indent; select items go one per line, and
    // joins go on new lines but data sources do not.
    f.IndentInPart = readIndent(ini, section, QStringLiteral("PartIndent"), 2);
    f.IndentGlobal = readIndent(ini, section, QStringLiteral("GlobalIndent"), 0);
    f.SelectListFormat.NewLineAfterItem =
        readFlag(ini, section, QStringLiteral("SelectItemNewLine"), true);
    f.FromClauseFormat.NewLineAfterDatasource =
        readFlag(ini, section, QStringLiteral("FromObjectNewLine"), false);
    f.FromClauseFormat.NewLineAfterJoin =
        readFlag(ini, section, QStringLiteral("FromJoinNewLine"), true);
    f.WhereFormat.NewLineAfter = readNewLineAfter(ini, section, QStringLiteral("WhereNewLine"));
    f.WhereFormat.IndentNestedConditions =
        readIndent(ini, section, QStringLiteral("WhereIndent"), 2);
    f.GroupByFormat.NewLineAfterItem =
        readFlag(ini, section, QStringLiteral("GroupItemNewLine"), false);
    f.HavingFormat.NewLineAfter = readNewLineAfter(ini, section, QStringLiteral("HavingNewLine"));
    f.HavingFormat.IndentNestedConditions =
        readIndent(ini, section, QStringLiteral("HavingIndent"), 2);
}

void TfmAQBOptions::SaveSelectFormat(const QString &section, const TSQLBuilderSelectFormat &f)
{
    lv::IniStorage &ini = *Settings;
    // Uses the same keys as LoadSelectFormat, so a saved format reads back unchanged apart from
    // indents clamped to 0 to 100 and new-line rules outside the known range.
    writeFlag(ini, section, QStringLiteral("MainPartNewLine"), f.MainPartsFromNewLine);
    writeFlag(ini, section, QStringLiteral("KeywordsNewLine"), f.NewLineAfterPartKeywords);
    ini.writeInt(section, QStringLiteral("PartIndent"), f.IndentInPart);
    ini.writeInt(section, QStringLiteral("GlobalIndent"), f.IndentGlobal);
    writeFlag(ini, section, QStringLiteral("SelectItemNewLine"),
              f.SelectListFormat.NewLineAfterItem);
    writeFlag(ini, section, QStringLiteral("FromObjectNewLine"),
              f.FromClauseFormat.NewLineAfterDatasource);
    writeFlag(ini, section, QStringLiteral("FromJoinNewLine"), f.FromClauseFormat.NewLineAfterJoin);
    // The new-line rule is written as its integer value, which readNewLineAfter checks on the way
    // back.
    ini.writeInt(section, QStringLiteral("WhereNewLine"), f.WhereFormat.NewLineAfter);
    ini.writeInt(section, QStringLiteral("WhereIndent"), f.WhereFormat.IndentNestedConditions);
    writeFlag(ini, section, QStringLiteral("GroupItemNewLine"), f.GroupByFormat.NewLineAfterItem);
    ini.writeInt(section, QStringLiteral("HavingNewLine"), f.HavingFormat.NewLineAfter);
    ini.writeInt(section, QStringLiteral("HavingIndent"), f.HavingFormat.IndentNestedConditions);
}
