/*
 * Holds the shared tools module: the SQL, general and other lexers, picture lists, application
 * theming, the save dialog and the completion lists. The constructor creates every lexer as its
 * own child, colours them, fills the general highlighter with script words and catalogue names,
 * then applies the styler's style. A SQL highlighter rebuilds its keyword sets whenever its
 * dialect changes. Highlighters that editors own are tracked through QPointer so that switching
 * black-and-white mode recolours every one still alive. Completion lists are read from a
 * highlighter's dialect and table names, falling back to the module's snSQL.
 */
#include "DMToolsUn.h"

#include <QAbstractItemView>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include "VelFunctions.h"
#include "gui/Prompt.h"
#include "gui/ResultPane.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

TdmTools *dmTools = nullptr;

namespace {

// Joins with single spaces and lower-cases, the form the keyword sets below hand to the lexer;
// {"SELECT","From"} gives "select from", and an empty list gives an empty array.
QByteArray lowerWords(const QStringList &words)
{
    return words.join(QLatin1Char(' ')).toLower().toUtf8();
}

// The monospace hint lets font matching fall back to another fixed-width font when Courier New is
// not installed.
QFont editorFont()
{
    QFont f(QStringLiteral("Courier New"), 10);
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace

// ---- TSqlHighlighter -----------------------------------------------------

TSqlHighlighter::TSqlHighlighter(QObject *parent) : QsciLexerSQL(parent)
{
    setDefaultFont(editorFont());
    setFont(editorFont());
    // No editor is attached yet, so this only fills the sets and skips the setLexer call.
    rebuildKeywords();
    ApplyColours(false);
}

void TSqlHighlighter::SetDialect(TSQLDialect dialect)
{
    // Skipping an unchanged dialect avoids re-setting the lexer on an attached editor, which would
    // restyle its whole text.
    if (m_dialect == dialect)
        return;
    m_dialect = dialect;
    rebuildKeywords();
}

void TSqlHighlighter::SetTableNames(const QStringList &names)
{
    // The names are read back through TableNames() by the keyword texts and completion lists of
    // the tools module.
    m_tableNames = names;
    rebuildKeywords();
}

void TSqlHighlighter::rebuildKeywords()
{
    using K = lv::SqlWordKind;
    // Set 1 draws in the key-word colour; functions and data types go to sets
    // of their own so that only the key words change with the colour mode.
    m_sets[0] =
        lowerWords(lv::sqlWords(m_dialect, K::KeyWords) + lv::sqlWords(m_dialect, K::PLSQL));
    m_sets[1] = lowerWords(lv::sqlWords(m_dialect, K::Functions));
    // Array indices run one below the lexer's set numbers, so index 2 is set 3; sets 3, 7 and 8
    // stay empty.
    m_sets[2] = QByteArray();
    m_sets[3] = lowerWords(lv::sqlWords(m_dialect, K::SQLPlus));
    m_sets[4] = lowerWords(lv::sqlWords(m_dialect, K::DataTypes));
    m_sets[5] = lowerWords(lv::sqlWords(m_dialect, K::Exceptions));
    m_sets[6] = QByteArray();
    m_sets[7] = QByteArray();
    // An attached editor reads the key-word sets only when a lexer is set.
    if (QsciScintilla *e = editor())
        e->setLexer(this);
}

const char *TSqlHighlighter::keywords(int set) const
{
    // The lexer numbers its sets from 1; set 1 maps to m_sets[0] (key words and PL/SQL words), set
    // 5 to m_sets[4] (data types), and 0 or 9 give nullptr.
    if (set < 1 || set > 8)
        return nullptr;
    return m_sets[set - 1].constData();
}

void TSqlHighlighter::ApplyColours(bool blackAndWhite)
{
    // Only key words, numbers and the comment styles change with the mode; every other style keeps
    // the lexer's default colour.
    setColor(lv::keywordColor(blackAndWhite), Keyword);
    setColor(lv::numberColor(blackAndWhite), Number);
    for (int style : {Comment, CommentLine, CommentDoc, CommentLineHash, PlusComment})
        setColor(lv::commentColor(blackAndWhite), style);
}

// ---- TGeneralHighlighter -------------------------------------------------

TGeneralHighlighter::TGeneralHighlighter(QObject *parent) : QsciLexerCPP(parent)
{
    setDefaultFont(editorFont());
}

void TGeneralHighlighter::SetKeywords(const QStringList &words)
{
    // The original spelling is kept for Keywords(); the lower-cased copy is what the lexer reads
    // for set 1.
    m_words = words;
    m_set = lowerWords(words);
}

const char *TGeneralHighlighter::keywords(int set) const
{
    // Only set 1 carries words; every other set is null.
    return set == 1 ? m_set.constData() : nullptr;
}

// ---- TAppStyler ----------------------------------------------------------

void TAppStyler::SetStyle(TTMSStyle style)
{
    m_style = style;
    // Emits even when the style is unchanged; the module connects this to aasChange.
    emit Change();
}

// ---- TdmTools ------------------------------------------------------------

QList<lv::CatalogueEntry> lv::functionCatalogue()
{
    QList<CatalogueEntry> entries;
    const QVector<TVelFunction> &functions = VelFunctions();
    // Reserving once avoids reallocation while copying the catalogue in order.
    entries.reserve(functions.size());
    for (const TVelFunction &f : functions)
        entries.append(CatalogueEntry{f.Name, f.Description});
    return entries;
}

TdmTools::TdmTools(QObject *parent) : TdmTools(parent, lv::functionCatalogue()) {}

TdmTools::TdmTools(QObject *parent, QList<lv::CatalogueEntry> catalogue)
    : QObject(parent), m_catalogue(std::move(catalogue))
{
    setObjectName(QStringLiteral("dmTools"));
    // A later instance leaves the global pointing at the first one.
    if (!dmTools)
        dmTools = this;
    Images = lv::makeImages(16);
    ilOutlook = lv::makeImages(32);
    ilLog = lv::makeLogImages();
    ilConnType = lv::makeConnTypeImages();

    // Each lexer is parented to the module, which frees it, and named so that findChild can reach
    // it.
    snSQL = new TSqlHighlighter(this);
    snSQL->setObjectName(QStringLiteral("snSQL"));
    snHTML = new QsciLexerHTML(this);
    snHTML->setObjectName(QStringLiteral("snHTML"));
    snXML = new QsciLexerXML(this);
    snXML->setObjectName(QStringLiteral("snXML"));
    snJS = new QsciLexerJavaScript(this);
    snJS->setObjectName(QStringLiteral("snJS"));
    SynPasSyn1 = new QsciLexerPascal(this);
    SynPasSyn1->setObjectName(QStringLiteral("SynPasSyn1"));
    SynPythonSyn1 = new QsciLexerPython(this);
    SynPythonSyn1->setObjectName(QStringLiteral("SynPythonSyn1"));
    sg = new TGeneralHighlighter(this);
    sg->setObjectName(QStringLiteral("sg"));

    aas = new TAppStyler(this);
    aas->setObjectName(QStringLiteral("aas"));
    // Connected before the first aasChange so that later SetStyle calls restyle the application.
    connect(aas, &TAppStyler::Change, this, &TdmTools::aasChange);

    // Order matters: the lexers must exist before colouring, sg and m_catalogue before the general
    // keywords are built; aasChange then applies the styler's initial style, because creating the
    // styler emits nothing.
    colourLexers();
    DataModuleCreate();
    aasChange();
}

TdmTools::~TdmTools()
{
    if (dmTools == this)
        dmTools = nullptr;
}

void TdmTools::DataModuleCreate()
{
    buildGeneralKeywords();
    // -1 until SetTheme runs, the same value themeIndex gives for tsCustom.
    FThemeID = -1;
}

void TdmTools::buildGeneralKeywords()
{
    // Pascal words come first, then every catalogue name; sg lower-cases them all.
    QStringList words = lv::pascalKeywords();
    for (const lv::CatalogueEntry &entry : std::as_const(m_catalogue))
        words.append(entry.Name);
    sg->SetKeywords(words);
}

void TdmTools::SetTheme(int themeid)
{
    FThemeID = themeid;
    // An index outside 0..22 yields no style: SetTheme(99) keeps the current style but still
    // records 99 as ThemeID.
    if (const auto style = lv::themeStyle(themeid)) {
        // One restyle, not two: the styler's own change signal would run
        // aasChange as well.
        const QSignalBlocker block(aas);
        aas->SetStyle(*style);
    }
    // Runs even for an unknown index, so the current style is reapplied.
    aasChange();
}

void TdmTools::aasChange()
{
    // Every styler first takes its tsCustom name and then the chosen style's, so for tsCustom all
    // of them end on the custom names.
    for (TStyler *s : {&AMOS, &AOPOS, &APS, &AOSOS, &ATOS, &AOTS})
        s->Style = lv::stylerStyle(tsCustom, s->Kind);
    const TTMSStyle style = aas->Style();
    if (style != tsCustom) {
        for (TStyler *s : {&AMOS, &AOPOS, &APS, &AOSOS, &ATOS, &AOTS})
            s->Style = lv::stylerStyle(style, s->Kind);
    }
    // APS2 is outside the loops and just mirrors the main panel styler.
    APS2.Style = APS.Style;

    // Under a bare QCoreApplication the cast fails, so widget style and palette are skipped but
    // ThemeApplied is still emitted.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const lv::ThemeLook look = lv::themeLook(style);
        // The style is only replaced when its name differs, ignoring case; an unknown name makes
        // QStyleFactory return null and the current style stays.
        if (QApplication::style()->name().compare(look.qtStyle, Qt::CaseInsensitive) != 0) {
            if (QStyle *qs = QStyleFactory::create(look.qtStyle))
                QApplication::setStyle(qs);
        }
        // The palette is set after the style because QApplication::setStyle resets the palette to
        // the style's own.
        app->setPalette(lv::themePalette(style));
    }
    emit ThemeApplied();
}

void TdmTools::StyleGridRows(QAbstractItemView *view)
{
    lv::ResultPane::styleRows(view);
}

QColor TdmTools::GetStartColor() const
{
    // These colours follow the styler's current style, not FThemeID.
    return lv::themeLook(aas->Style()).startColor;
}

QColor TdmTools::GetEndColor() const
{
    return lv::themeLook(aas->Style()).endColor;
}

QColor TdmTools::PanelColor() const
{
    return lv::themeLook(aas->Style()).button;
}

QString TdmTools::RunSaveDialog(QWidget *parent, const QString &caption, const QString &filter,
                                int *filterIndex)
{
    const QString qtFilter = lv::dialogFilter(filter);
    QString chosen;
    QString name = lv::Prompt::saveFileName(parent, caption, QString(), qtFilter, &chosen);
    // The index is the chosen entry's position among the ";;"-separated filters plus 1; no chosen
    // entry gives 0, and an entry not found gives -1 + 1 = 0.
    const int index =
        chosen.isEmpty() ? 0 : int(qtFilter.split(QStringLiteral(";;")).indexOf(chosen)) + 1;
    if (filterIndex)
        *filterIndex = name.isEmpty() ? 0 : index;
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
        // The chosen filter's first pattern, when it names one extension.
        const QStringList parts = filter.split(QLatin1Char('|'));
        QString extension = SaveDefaultExtension();
        // Pattern lists sit at the odd positions of the pipe list: with "Text|*.txt|All files
        // (*.*)|*.*", index 1 reads "*.txt" and "report" becomes "report.txt"; index 2 reads
        // "*.*", whose second '*' rejects it, so "report.csv".
        if (index > 0 && 2 * index - 1 < parts.size()) {
            const QString pattern =
                parts.at(2 * index - 1).section(QLatin1Char(';'), 0, 0).trimmed();
            if (pattern.startsWith(QLatin1String("*.")) &&
                pattern.indexOf(QLatin1Char('*'), 1) < 0 && pattern.size() > 2)
                extension = pattern.mid(2);
        }
        name += QLatin1Char('.') + extension;
    }
    return name;
}

void TdmTools::SetBlackAndWhiteEditor(bool value)
{
    FBlackAndWhiteEditor = value;
    colourLexers();
}

void TdmTools::colourLexers()
{
    // Recolours the module's SQL lexer, each editor highlighter still alive (freed ones read as
    // null and are skipped), and fixed styles of the Pascal, Python, HTML and general lexers; the
    // XML and JavaScript lexers are left as they are.
    const bool bw = FBlackAndWhiteEditor;
    snSQL->ApplyColours(bw);
    for (const QPointer<TSqlHighlighter> &hl : std::as_const(m_editorHighlighters)) {
        if (hl)
            hl->ApplyColours(bw);
    }

    SynPasSyn1->setColor(lv::keywordColor(bw), QsciLexerPascal::Keyword);
    SynPasSyn1->setColor(lv::numberColor(bw), QsciLexerPascal::Number);
    for (int style : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis,
                      QsciLexerPascal::CommentLine})
        SynPasSyn1->setColor(lv::commentColor(bw), style);

    SynPythonSyn1->setColor(lv::keywordColor(bw), QsciLexerPython::Keyword);
    SynPythonSyn1->setColor(lv::numberColor(bw), QsciLexerPython::Number);
    for (int style : {QsciLexerPython::Comment, QsciLexerPython::CommentBlock})
        SynPythonSyn1->setColor(lv::pythonCommentColor(bw), style);

    snHTML->setColor(lv::keywordColor(bw), QsciLexerHTML::Tag);

    sg->setColor(lv::keywordColor(bw), QsciLexerCPP::Keyword);
    sg->setColor(lv::numberColor(bw), QsciLexerCPP::Number);
    for (int style : {QsciLexerCPP::Comment, QsciLexerCPP::CommentLine, QsciLexerCPP::CommentDoc,
                      QsciLexerCPP::CommentLineDoc})
        sg->setColor(lv::commentColor(bw), style);
}

TSqlHighlighter *TdmTools::NewSQLHighlighter(QObject *owner)
{
    auto *hl = new TSqlHighlighter(owner);
    hl->ApplyColours(FBlackAndWhiteEditor);
    // Dropping the null pointers of freed highlighters keeps the list from growing with every
    // editor opened.
    m_editorHighlighters.removeAll(nullptr);
    m_editorHighlighters.append(hl);
    return hl;
}

// A null highlighter falls back to the module's snSQL, as in the getters below.
void TdmTools::SetSQLDialect(const TReaderConnection &Connection, TSqlHighlighter *highlighter)
{
    (highlighter ? highlighter : snSQL)
        ->SetDialect(lv::dialectForConnectionType(Connection.ConnectionType));
}

QString TdmTools::GetSQLKeywords(const TSqlHighlighter *highlighter) const
{
    const TSqlHighlighter *hl = highlighter ? highlighter : snSQL;
    return lv::sqlKeywordsText(hl->Dialect(), hl->TableNames());
}

QString TdmTools::GetSQLKeywordsWithImages(const TSqlHighlighter *highlighter) const
{
    const TSqlHighlighter *hl = highlighter ? highlighter : snSQL;
    return lv::sqlKeywordsWithImagesText(hl->Dialect(), hl->TableNames());
}

void TdmTools::AssignKeywords(lv::CompletionProposal &scp, const TSqlHighlighter *highlighter) const
{
    const TSqlHighlighter *hl = highlighter ? highlighter : snSQL;
    scp.setImages(&Images);
    // Completion triggers after '.', ',', '=' or any lower-case letter.
    scp.setTriggerChars(QStringLiteral(".,=qwertyuiopasdfghjklzxcvbnm"));
    const lv::CompletionLists lists = lv::sqlCompletionLists(hl->Dialect(), hl->TableNames());
    scp.setInsertList(lists.insert);
    scp.setItemList(lists.items);
    scp.resetAssignedList();
}

void TdmTools::AssignPascalKeywords(lv::CompletionProposal &scp)
{
    // Run first for the images and trigger characters; its SQL lists are then replaced.
    AssignKeywords(scp);
    // sg is shared, so this restores Pascal and catalogue words after AssignPythonKeywords
    // replaced them.
    buildGeneralKeywords();
    const QString keywordMark = lv::imageMarkup(lv::KeywordImage);
    const QString catalogueMark = lv::imageMarkup(lv::CatalogueImage);
    QStringList insert = lv::pascalKeywords();
    QStringList items;
    for (const QString &w : insert)
        items.append(keywordMark + w);
    for (const lv::CatalogueEntry &entry : std::as_const(m_catalogue)) {
        insert.append(entry.Name);
        // An entry {"Abs", "absolute value"} inserts "Abs" and shows the catalogue picture markup,
        // then "Abs => absolute value"; without a description only the name is shown.
        items.append(entry.Description.isEmpty()
                         ? catalogueMark + entry.Name
                         : catalogueMark + entry.Name + QStringLiteral(" => ") + entry.Description);
    }
    scp.setInsertList(insert);
    scp.setItemList(items);
}

void TdmTools::AssignPythonKeywords(lv::CompletionProposal &scp)
{
    AssignKeywords(scp);
    // Puts Python words into the shared sg, so every editor using it highlights the language
    // assigned last; catalogue names are not offered here.
    sg->SetKeywords(lv::pythonKeywords());
    const QString keywordMark = lv::imageMarkup(lv::KeywordImage);
    QStringList items;
    for (const QString &w : lv::pythonKeywords())
        items.append(keywordMark + w);
    scp.setInsertList(lv::pythonKeywords());
    scp.setItemList(items);
}
