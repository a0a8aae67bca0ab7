// The tools module: pictures, highlighters, colour themes and completion
// lists shared by every window. One instance (dmTools) lives from start-up
// to exit; the headless rules it applies are plain functions in lv so that
// they can be checked without building the module.
#pragma once

#include "VelTypes.h"
#include "gui/CompletionProposal.h"
#include "gui/ImageList.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexersql.h>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QsciLexerHTML;
class QsciLexerJavaScript;
class QsciLexerPascal;
class QsciLexerPython;
class QsciLexerXML;
class QsciLexer;
class QsciScintilla;
class QWidget;
class QTableView;
class QPrinter;
class TvelPreviewFormEh;
namespace lv {
class DataSet;

// Cells of a new workbook, by sheet (from 0), row and column (from 0).
class WorkbookWriter {
public:
    enum class DateKind { Date, Time, DateTime };
    virtual ~WorkbookWriter() = default;
    virtual void addSheets(int count, int activeSheet) = 0;
    virtual void number(int sheet, int row, int column, double value) = 0;
    virtual void text(int sheet, int row, int column, const QString &value) = 0;
    virtual void dateTime(int sheet, int row, int column, const QDateTime &value,
                          DateKind kind) = 0;
    virtual int maxRows() const = 0;
    // Numbers the format cannot hold (NaN, infinities) written as text.
    virtual int numbersAsText() const { return 0; }
    // Writes the file; throws lv::ToolsError.
    virtual void save() = 0;
};

// What a workbook export had to change for its cells to hold the values.
struct WorkbookNotes {
    int cutTexts = 0;      // texts cut to what a cell holds
    int numbersAsText = 0; // NaN and infinities written as text
    bool any() const { return cutTexts > 0 || numbersAsText > 0; }
};
} // namespace lv

// Application styles in their declared order. tsCustom sits between the
// older and newer styles and has no theme index.
enum TTMSStyle {
    tsOffice2003Blue,
    tsOffice2003Silver,
    tsOffice2003Olive,
    tsOffice2003Classic,
    tsOffice2007Luna,
    tsOffice2007Obsidian,
    tsWindowsXP,
    tsWhidbey,
    tsCustom,
    tsOffice2007Silver,
    tsWindowsVista,
    tsWindows7,
    tsTerminal,
    tsOffice2010Blue,
    tsOffice2010Silver,
    tsOffice2010Black,
    tsWindows8,
    tsOffice2013White,
    tsOffice2013LightGray,
    tsOffice2013Gray,
    tsWindows10,
    tsOffice2016White,
    tsOffice2016Gray,
    tsOffice2016Black,
};

enum TSQLDialect { sqlStandard, sqlInterbase6, sqlMSSQL2K, sqlMySQL, sqlOracle, sqlPostgres };

namespace lv {

// ---- themes --------------------------------------------------------------
constexpr int ThemeCount = 23;
// The style for a theme index 0..22; nothing for any other index.
std::optional<TTMSStyle> themeStyle(int themeId);
// -1 for tsCustom.
int themeIndex(TTMSStyle style);
QString styleName(TTMSStyle style);    // "tsOffice2016White"
QString themeDisplayName(int themeId); // "Office 2016 White"; empty when out of range
QStringList themeDisplayNames();

enum class StylerKind { Menu, Pager, Panel, StatusBar, Toolbar, TabSet };
// The style name a styler of the given kind takes for an application style
// ("osOffice2010Blue", "psXP", "bsCustom" ...).
QString stylerStyle(TTMSStyle style, StylerKind kind);

struct ThemeLook {
    QString qtStyle; // Qt widget style the theme draws with
    QColor window;   // frames, panels
    QColor base;     // grids and editors
    QColor button;
    QColor text;
    QColor highlight;
    QColor startColor; // toolbar gradient start
    QColor endColor;   // toolbar gradient end
};
ThemeLook themeLook(TTMSStyle style);
QPalette themePalette(TTMSStyle style);

// ---- highlighter colours -------------------------------------------------
// The colour links and hot items take on the desktop this program imitates.
QColor hotLightColor();
QColor keywordColor(bool blackAndWhite);
QColor numberColor(bool blackAndWhite);
QColor commentColor(bool blackAndWhite);
QColor pythonCommentColor(bool blackAndWhite);

// ---- SQL dialects and words ---------------------------------------------
enum class SqlWordKind { KeyWords, Functions, DataTypes, PLSQL, SQLPlus, Exceptions };
TSQLDialect dialectForConnectionType(TDataSourceType type);
// The word lists that make up the completion text of a dialect, in order.
QList<SqlWordKind> completionWordKinds(TSQLDialect dialect);
const QStringList &sqlWords(TSQLDialect dialect, SqlWordKind kind);
const QStringList &pascalKeywords();
const QStringList &pythonKeywords();

// Comma lists as the completion lists store them: an entry holding the quote
// character or the delimiter is quoted, quotes doubled; nothing else is.
QString delimitedText(const QStringList &items, QChar delimiter = QLatin1Char(','),
                      QChar quote = QLatin1Char('"'));
QStringList parseDelimitedText(const QString &text, QChar delimiter = QLatin1Char(','),
                               QChar quote = QLatin1Char('"'));

constexpr int KeywordImage = 203;
constexpr int TableImage = 204;
constexpr int CatalogueImage = 135;
QString imageMarkup(int index); // "\image{203}"

QString sqlKeywordsText(TSQLDialect dialect, const QStringList &tableNames);
QString sqlKeywordsWithImagesText(TSQLDialect dialect, const QStringList &tableNames);

struct CompletionLists {
    QStringList insert; // what is inserted
    QStringList items;  // what is shown, entry for entry
};
// Built entry by entry so that a name holding a comma cannot shift the shown
// list against the inserted one.
CompletionLists sqlCompletionLists(TSQLDialect dialect, const QStringList &tableNames);

// A name of the expression language's function catalogue.
struct CatalogueEntry {
    QString Name;
    QString Description;
};

// Name and description of every entry of the function catalogue, in
// catalogue order.
QList<CatalogueEntry> functionCatalogue();

// Turns a "Description|pattern;pattern|..." filter into the form Qt's file
// choosers take; "*.*" becomes "*" so that names without a dot match too.
QString dialogFilter(const QString &pipeFilter);

// ---- pictures ------------------------------------------------------------
ImageList makeImages(int size = 16); // the numbered toolbar, menu and list pictures
ImageList makeLogImages();           // statement log status pictures 0, 1, 2
ImageList makeConnTypeImages();      // connection kinds of the connection dialog

} // namespace lv

// A SQL highlighter whose keyword sets follow its dialect. Each editor owns
// one, so tabs bound to different servers highlight their own dialect.
class TSqlHighlighter : public QsciLexerSQL {
    Q_OBJECT
public:
    explicit TSqlHighlighter(QObject *parent = nullptr);

    TSQLDialect Dialect() const { return m_dialect; }
    void SetDialect(TSQLDialect dialect);
    // SQL-ready table names offered after the key words.
    const QStringList &TableNames() const { return m_tableNames; }
    void SetTableNames(const QStringList &names);
    void ApplyColours(bool blackAndWhite);

    const char *keywords(int set) const override;

private:
    void rebuildKeywords();

    TSQLDialect m_dialect = sqlPostgres;
    QStringList m_tableNames;
    QByteArray m_sets[8];
};

// The general highlighter: script words plus the catalogue names, drawn
// like C so that preprocessor lines stand out.
class TGeneralHighlighter : public QsciLexerCPP {
    Q_OBJECT
public:
    explicit TGeneralHighlighter(QObject *parent = nullptr);
    void SetKeywords(const QStringList &words);
    const QStringList &Keywords() const { return m_words; }
    const char *keywords(int set) const override;

private:
    QStringList m_words;
    QByteArray m_set;
};

// The application styler: setting its style runs the module's aasChange.
class TAppStyler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    TTMSStyle Style() const { return m_style; }
    void SetStyle(TTMSStyle style);

signals:
    void Change();

private:
    TTMSStyle m_style = tsOffice2016White;
};

// The stylers of menus, pagers, panels, status bars, toolbars and tab sets.
struct TStyler {
    lv::StylerKind Kind;
    QString Style;
};

class QAbstractItemView;

class TdmTools : public QObject {
    Q_OBJECT
public:
    // The general highlighter and the script completion lists take the
    // names of the function catalogue (VelFunctions), or those given.
    explicit TdmTools(QObject *parent = nullptr);
    TdmTools(QObject *parent, QList<lv::CatalogueEntry> catalogue);
    ~TdmTools() override;

    lv::ImageList Images;
    lv::ImageList ilConnType;
    lv::ImageList ilOutlook;
    lv::ImageList ilLog;

    TSqlHighlighter *snSQL = nullptr;
    QsciLexerHTML *snHTML = nullptr;
    QsciLexerXML *snXML = nullptr;
    QsciLexerJavaScript *snJS = nullptr;
    QsciLexerPascal *SynPasSyn1 = nullptr;
    QsciLexerPython *SynPythonSyn1 = nullptr;
    TGeneralHighlighter *sg = nullptr;

    TAppStyler *aas = nullptr;
    TStyler AMOS{lv::StylerKind::Menu, {}};
    TStyler AOPOS{lv::StylerKind::Pager, {}};
    TStyler APS{lv::StylerKind::Panel, {}};
    TStyler APS2{lv::StylerKind::Panel, {}};
    TStyler AOSOS{lv::StylerKind::StatusBar, {}};
    TStyler ATOS{lv::StylerKind::Toolbar, {}};
    TStyler AOTS{lv::StylerKind::TabSet, {}};

    // Default extension the shared save dialog gives a name typed without one.
    static QString SaveDefaultExtension() { return QStringLiteral("csv"); }
    // The shared save dialog: filter in the "Text|*.txt|All files (*.*)|*.*"
    // form; empty when cancelled. `filterIndex` receives the chosen filter's
    // number from 1 (0 when the chooser named none). A name typed without
    // an extension gets the chosen filter's, else the default one.
    static QString RunSaveDialog(QWidget *parent, const QString &caption, const QString &filter,
                                 int *filterIndex = nullptr);

    void DataModuleCreate();
    void SetTheme(int themeid);
    int ThemeID() const { return FThemeID; }
    void aasChange();
    QColor GetStartColor() const;
    QColor GetEndColor() const;
    // Colour of panel captions and grid titles under the current theme.
    QColor PanelColor() const;
    // Colours the rows of a data grid for the current theme: white and cream
    // on a light theme, the theme's own base and a lighter shade on a dark
    // one, with text that reads on both. Grids call it again on ThemeApplied.
    static void StyleGridRows(QAbstractItemView *view);

    bool BlackAndWhiteEditor() const { return FBlackAndWhiteEditor; }
    void SetBlackAndWhiteEditor(bool value);

    // The module's own highlighter, or an editor's when one is given.
    void SetSQLDialect(const TReaderConnection &Connection, TSqlHighlighter *highlighter = nullptr);
    QString GetSQLKeywords(const TSqlHighlighter *highlighter = nullptr) const;
    QString GetSQLKeywordsWithImages(const TSqlHighlighter *highlighter = nullptr) const;
    void AssignKeywords(lv::CompletionProposal &scp,
                        const TSqlHighlighter *highlighter = nullptr) const;
    void AssignPascalKeywords(lv::CompletionProposal &scp);
    void AssignPythonKeywords(lv::CompletionProposal &scp);

    // Editor text on paper: the page header carries the title, the page
    // number and count, and the print date; the footer who printed it.
    // PrintSynEdit asks for the printer first; PreviewSynEdit shows the
    // pages in the editor print preview.
    static void PrintSynEdit(QsciScintilla *Se, const QString &Title);
    static void PreviewSynEdit(QsciScintilla *Se, const QString &Title);

    // ---- getting a result grid out of the program -------------------------
    // Filter of the export save dialog; the format follows the extension of
    // the chosen name.
    static QString ExportFilter();
    // Asks for a file, exports the grid's rows in the format its extension
    // names (.csv, .tab, .xls, .xlsx, .rtf, .html), then offers to open it.
    static void ExportGrid(QTableView *Grid);
    // Writes the rows to a new "TmpN.xlsx" in the private temporary folder
    // and opens it. Returns the file's name; empty when it failed (told).
    static QString ExportGridXLSX(QTableView *Grid);
    // Every value and field name quoted, quotes inside doubled; UTF-16 LE
    // with a byte-order mark, CR LF line ends. The data set keeps its
    // current row. Throws lv::ToolsError (a file in use, a write failure).
    static void ExportDatasetDelimited(lv::DataSet *Dataset, const QString &Filename,
                                       const QString &Delimiter);
    // Fills a new workbook (xlsx) from the data set: field names in row 1,
    // one row per record below; bytes as hexadecimal text. Returns how many
    // texts were longer than a cell holds and were cut. Throws
    // lv::ToolsError.
    static int DataSetToXLS(lv::WorkbookWriter &XLSX, bool SupportsXlsx, lv::DataSet *DataSet,
                            int WorkSheetCount, int ActiveSheet);
    // Writes the workbook file (xlsx when SupportsXlsx, else xls) beside
    // FileName and renames it over. Returns what had to change for the
    // cells to hold the values. Throws lv::ToolsError.
    static lv::WorkbookNotes SaveDataSetWorkbook(lv::DataSet *DataSet, const QString &FileName,
                                                 bool SupportsXlsx);
    // The grid as shown (visible columns in their order, displayed texts),
    // as an HTML page (UTF-8) or an RTF document; values are escaped.
    static QByteArray GridToHtml(QTableView *Grid, const QString &Title = {});
    static QByteArray GridToRtf(QTableView *Grid);

    // Grid printing: landscape pages with the fixed header and footer lines.
    // PrintGrid asks for the printer first; PrintGridTo prints on one set up.
    static void PrintGrid(QTableView *Grid, const QString &Title);
    static bool PrintGridTo(QPrinter &Printer, QTableView *Grid, const QString &Title);
    // Opens a new preview window (not modal); it stays, hidden, once closed.
    static TvelPreviewFormEh *PrintPreviewGrid(QTableView *Grid, const QString &Title);

    // Columns as wide as their contents; one wider than the grid gets half
    // the grid's width.
    static void OptimizeGrid(QTableView *Grid);
    // Editors of every column offer the column's values read so far.
    static void SetMRUGrid(bool Active, QTableView *Grid);

    // A highlighter of an editor's own: same colours as the module's, and
    // recoloured with it when black-and-white mode changes.
    TSqlHighlighter *NewSQLHighlighter(QObject *owner);

signals:
    void ThemeApplied();

private:
    void colourLexers();
    void buildGeneralKeywords();

    QList<lv::CatalogueEntry> m_catalogue;
    QList<QPointer<TSqlHighlighter>> m_editorHighlighters;
    bool FBlackAndWhiteEditor = false;
    int FThemeID = -1;
};

// The first module created (at start-up) sets it; freeing that module
// clears it.
extern TdmTools *dmTools;

// The workspace grid's Delete: asks "Delete record?" for the current row, or
// confirms deleting the selected rows; nothing on an empty grid.
void DeleteGridRecords(QTableView *Grid);

// A grid's Find: asks for a text (offering `LastText`) and moves to the next
// cell after the current one that holds it, ignoring case, wrapping round;
// says so when no cell does. `LastText` keeps what was asked for.
void FindInGrid(QTableView *Grid, QString &LastText);

// ---- searching and replacing in editors -----------------------------------
// Every editor searches with the one search state of the tools unit
// (EditorSearch), so texts, histories and options carry over between editors.

// Whether the next search goes on from the caret rather than covering the
// whole text; a confirmed search dialog sets it.
extern bool EditorSearchContinueFromCaret;

// Runs the search (or replace) dialog on the editor, then searches.
void ShowSearchReplaceDialog(bool AReplace, QsciScintilla *ASynEdit);
// Searches (and, when AReplace, replaces every match in the scope) with the
// shared settings and no dialog. Returns the matches found or replaced;
// nothing found beeps, collapses the selection and says so.
int SearchReplaceText(bool AReplace, bool ABackwards, QsciScintilla *ASynEdit);
