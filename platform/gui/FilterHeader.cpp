/*
 * Adds a band of filter boxes, one per column, to a table's horizontal header. updateGeometries
 * reserves the band as a viewport margin, rebuildEditors matches the boxes to the section count,
 * and placeEditors lays each box over its section. Typing restarts a single-shot timer whose
 * timeout emits filterChanged, while Enter or a picked value emits it at once. Changes made while
 * the header's signals are blocked, as in setPlacement and clearFilters, emit nothing.
 */
#include "FilterHeader.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>

namespace lv {

namespace {

// Fills a drop-down box with a column's values only when it opens, so a
// large result costs nothing until the user asks.
class ValueComboBox : public QComboBox {
public:
    ValueComboBox(QWidget *parent, std::function<QStringList()> values)
        : QComboBox(parent), m_values(std::move(values))
    {
        // Editable so any text can be typed; NoInsert keeps typed texts out of the list.
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
    }
    void showPopup() override
    {
        // clear() would wipe the edit text, so it is saved and put back. The blocker stops the
        // refill from reporting text changes that would start the typing pause. The empty first
        // entry lets a pick clear the filter.
        const QString typed = currentText();
        {
            const QSignalBlocker block(this);
            clear();
            addItem(QString());
            if (m_values)
                addItems(m_values());
            setEditText(typed);
        }
        QComboBox::showPopup();
    }

private:
    std::function<QStringList()> m_values;
};

} // namespace

FilterHeader::FilterHeader(QTableView *view) : QHeaderView(Qt::Horizontal, view), m_view(view)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(true);
    // Boxes follow sections that are resized, moved or scrolled.
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::placeEditors);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::placeEditors);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FilterHeader::placeEditors);
    // Each change of a filter tests every row read, so a change waits until
    // the typing pauses.
    m_pause.setSingleShot(true);
    m_pause.setInterval(TypingPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &FilterHeader::filterChanged);
}

void FilterHeader::typed()
{
    // Texts set by code under a signal blocker change the boxes but start no timer.
    if (!signalsBlocked())
        m_pause.start();
}

void FilterHeader::applyNow()
{
    if (signalsBlocked())
        return;
    m_pause.stop();
    emit filterChanged();
}

void FilterHeader::setPlacement(Placement placement)
{
    if (placement == m_placement)
        return;
    // The boxes are of another kind after the switch. Their texts are saved and the old boxes
    // deleted, then updateGeometries builds new ones and the texts are put back without emitting
    // filterChanged.
    const QStringList texts = filterTexts();
    m_placement = placement;
    for (auto &e : m_editors)
        delete e.data();
    m_editors.clear();
    updateGeometries();
    {
        const QSignalBlocker block(this);
        for (int i = 0; i < texts.size(); ++i)
            setFilterText(i, texts[i]);
    }
}

int FilterHeader::titleHeight() const
{
    return QHeaderView::sizeHint().height();
}

int FilterHeader::editorHeight() const
{
    // A box's height as the style and font give it; asked at every layout
    // (each block of rows read), so made once.
    if (m_editorHeight < 0)
        m_editorHeight = QLineEdit().sizeHint().height();
    return m_editorHeight;
}

void FilterHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        m_editorHeight = -1;
    QHeaderView::changeEvent(event);
}

QSize FilterHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // Titles 24 px high plus boxes 22 px high ask for 46 px.
    s.setHeight(s.height() + editorHeight());
    return s;
}

void FilterHeader::updateGeometries()
{
    // Under the titles the boxes take a band below the captions; in the
    // titles they take the band above them.
    if (m_placement == Placement::UnderTitles)
        setViewportMargins(0, 0, 0, editorHeight());
    else
        setViewportMargins(0, editorHeight(), 0, 0);
    // Sections must be laid out before their positions are read.
    QHeaderView::updateGeometries();
    rebuildEditors();
    placeEditors();
}

void FilterHeader::rebuildEditors()
{
    const int n = count();
    // Box i belongs to logical column i. Extra boxes are deleted from the end, and missing ones
    // are appended with the next column number.
    while (int(m_editors.size()) > n) {
        delete m_editors.back().data();
        m_editors.pop_back();
    }
    while (int(m_editors.size()) < n) {
        const int column = int(m_editors.size());
        QWidget *editor;
        if (m_placement == Placement::InTitles) {
            // The column is captured so each box asks for its own column's values when it opens.
            auto *box = new ValueComboBox(this, [this, column] {
                return m_valueSource ? m_valueSource(column) : QStringList();
            });
            box->lineEdit()->setPlaceholderText(QStringLiteral("Filter"));
            connect(box, &QComboBox::currentTextChanged, this, &FilterHeader::typed);
            connect(box, &QComboBox::activated, this, &FilterHeader::applyNow);
            editor = box;
        } else {
            auto *edit = new QLineEdit(this);
            edit->setPlaceholderText(QStringLiteral("Filter"));
            edit->setClearButtonEnabled(true);
            connect(edit, &QLineEdit::textChanged, this, &FilterHeader::typed);
            connect(edit, &QLineEdit::returnPressed, this, &FilterHeader::applyNow);
            editor = edit;
        }
        editor->setObjectName(QStringLiteral("filter%1").arg(column));
        editor->show();
        m_editors.emplace_back(editor);
    }
}

void FilterHeader::placeEditors()
{
    // y is the band's top edge: the title height under the titles, 0 in them.
    const int y = m_placement == Placement::UnderTitles ? titleHeight() : 0;
    const int h = editorHeight();
    for (int i = 0; i < int(m_editors.size()); ++i) {
        QWidget *e = m_editors[i];
        if (!e)
            continue;
        if (isSectionHidden(i)) {
            e->hide();
            continue;
        }
        // sectionViewportPosition follows moves and scrolling; the left margin turns it into
        // header coordinates.
        e->setGeometry(sectionViewportPosition(i) + viewportMargins().left(), y, sectionSize(i), h);
        e->show();
    }
}

QStringList FilterHeader::filterTexts() const
{
    QStringList texts;
    // Every editor gives one text, empty for one already gone, so text i stays column i.
    for (const auto &e : m_editors) {
        if (auto *edit = qobject_cast<QLineEdit *>(e.data()))
            texts << edit->text();
        else if (auto *box = qobject_cast<QComboBox *>(e.data()))
            texts << box->currentText();
        else
            texts << QString();
    }
    return texts;
}

QWidget *FilterHeader::filterEditor(int column) const
{
    return column >= 0 && column < int(m_editors.size()) ? m_editors[column].data() : nullptr;
}

void FilterHeader::setFilterText(int column, const QString &text)
{
    QWidget *e = filterEditor(column);
    if (auto *edit = qobject_cast<QLineEdit *>(e))
        edit->setText(text);
    else if (auto *box = qobject_cast<QComboBox *>(e))
        box->setEditText(text);
}

void FilterHeader::clearFilters()
{
    bool any = false;
    {
        const QSignalBlocker block(this);
        for (int i = 0; i < int(m_editors.size()); ++i) {
            // Each text is read before its box is cleared, so any tells whether a filter was in
            // force.
            any = any || !filterTexts().value(i).isEmpty();
            setFilterText(i, QString());
        }
    }
    // A pending typed change is dropped; one filterChanged follows only if something was cleared.
    m_pause.stop();
    if (any)
        emit filterChanged();
}

} // namespace lv
