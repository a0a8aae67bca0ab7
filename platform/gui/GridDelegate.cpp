/*
 * Edits grid cells in a line edit that tells SQL NULL apart from an empty text, and writes a cell
 * back only when it changed. GridDelegate paints null cells as faded italic "(null)". It creates a
 * CellEditor for each editable cell and records it with a persistent index in m_open. That record
 * lets it write an editor itself: on Enter or Tab, keeping a refused editor open, and in
 * commitEditors, which writes and closes every open editor of a view.
 */
#include "GridDelegate.h"

#include "dataset/DataSetModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>
#include <limits>

namespace lv {

namespace {

bool isSetNullKey(const QKeyEvent *event)
{
    // Ctrl+Shift+Delete exactly. The keypad flag is masked off so the keypad's Delete key counts
    // too, while an added Alt does not.
    return event->key() == Qt::Key_Delete &&
           (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

// --- CellEditor

CellEditor::CellEditor(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("CellEditor"));
    setFrame(false);
    // A line edit cuts what it holds at 32,767 characters by default.
    setMaxLength(std::numeric_limits<int>::max());
    // textEdited comes only from the user, so setCell's setText leaves the cell unchanged; typing
    // into a null cell makes it a text.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_changed = true;
        if (m_null) {
            m_null = false;
            setPlaceholderText({});
        }
    });
}

void CellEditor::setCell(const QString &text, bool null)
{
    m_null = null;
    m_startNull = null;
    // A null cell starts with an empty text and shows (null) as its placeholder.
    m_start = null ? QString() : text;
    setText(m_start);
    setPlaceholderText(null ? QStringLiteral("(null)") : QString());
    setModified(false);
    m_changed = false;
}

void CellEditor::setNull()
{
    // clear() emits textChanged but not textEdited, so the null flag set next stays.
    clear();
    m_null = true;
    m_changed = true;
    setPlaceholderText(QStringLiteral("(null)"));
}

bool CellEditor::event(QEvent *event)
{
    // The key belongs to the editor, not to a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride &&
        isSetNullKey(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt send the key as a key press to this editor.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CellEditor::keyPressEvent(QKeyEvent *event)
{
    if (isSetNullKey(event)) {
        setNull();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup() returns at once; the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction *setNullAction = menu->addAction(QStringLiteral("Set to NULL"));
    setNullAction->setObjectName(QStringLiteral("SetNull"));
    setNullAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    // Offered only when the cell may be written and is not null yet.
    setNullAction->setEnabled(!isReadOnly() && !m_null);
    connect(setNullAction, &QAction::triggered, this, &CellEditor::setNull);
    menu->popup(event->globalPos());
}

// --- GridDelegate

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(DataSetModel::NullRole).toBool())
        return;
    option->text = QStringLiteral("(null)");
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->font.setItalic(true);
    // Halfway between the text and the row: lighter, still legible.
    const QColor text = option->palette.color(QPalette::Text);
    const QColor base = option->palette.color(QPalette::Base);
    // Black text on white gives (127, 127, 127).
    const QColor faded((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                       (text.blue() + base.blue()) / 2);
    option->palette.setColor(QPalette::Text, faded);
    option->palette.setColor(QPalette::WindowText, faded);
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(option);
    // Non-editable cells get no editor, so the view does not open one.
    if (!(index.flags() & Qt::ItemIsEditable))
        return nullptr;
    auto *editor = new CellEditor(parent);
    const auto *self = this;
    // The persistent index follows the cell when rows are inserted or removed above it.
    m_open.push_back({editor, QPersistentModelIndex(index)});
    // closeEditor is emitted for every editor of the delegate, so each connection checks that the
    // editor is its own before dropping the entry.
    connect(this, &QAbstractItemDelegate::closeEditor, editor, [self, editor](QWidget *closed) {
        if (closed != editor)
            return;
        auto &open = self->m_open;
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [editor](const OpenEditor &e) { return e.editor == editor; }),
                   open.end());
    });
    // Also drops entries whose editor is already gone.
    connect(editor, &QObject::destroyed, this, [self](QObject *gone) {
        auto &open = self->m_open;
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [gone](const OpenEditor &e) {
                                      return !e.editor || e.editor.data() == gone;
                                  }),
                   open.end());
    });
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *cell = qobject_cast<CellEditor *>(editor);
    if (!cell) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The row changing under an editor that is being typed in (another
    // cell of it written) must not undo the typing.
    if (cell->changed())
        return;
    cell->setCell(index.data(Qt::DisplayRole).toString(),
                  index.data(DataSetModel::NullRole).toBool());
}

bool GridDelegate::writeEditor(CellEditor *editor, QAbstractItemModel *model,
                               const QModelIndex &index) const
{
    // An untouched editor writes nothing and counts as written.
    if (!editor->changed())
        return true;
    // Null is passed as an invalid QVariant, any other cell as its text.
    const QVariant value = editor->isNullValue() ? QVariant() : QVariant(editor->text());
    if (!model->setData(index, value, Qt::EditRole))
        return false;
    editor->markWritten();
    return true;
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    auto *cell = qobject_cast<CellEditor *>(editor);
    if (!cell) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // The result is dropped here; refusals are acted on in eventFilter and commitEditors.
    writeEditor(cell, model, index);
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *cell = qobject_cast<CellEditor *>(object);
    if (cell && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true swallows the key, so the base filter never commits and closes the editor.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
            key == Qt::Key_Backtab) {
            // A text the model refuses keeps the editor open, so it can be
            // mended.
            for (const OpenEditor &open : m_open)
                if (open.editor == cell && open.index.isValid() &&
                    !writeEditor(cell, const_cast<QAbstractItemModel *>(open.index.model()),
                                 open.index))
                    return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

bool GridDelegate::commitEditors(QAbstractItemView *view)
{
    if (!view)
        return true;
    // Only delegates that are children of the view are found.
    const auto delegates = view->findChildren<GridDelegate *>();
    for (GridDelegate *delegate : delegates) {
        // Copied, as each write and close below changes m_open.
        const std::vector<OpenEditor> open = delegate->m_open;
        for (const OpenEditor &e : open) {
            // A hidden editor is one the view has closed already.
            if (!e.editor || e.editor->parentWidget() != view->viewport() || !e.editor->isVisible())
                continue;
            // The first refusal stops the loop, leaving that editor and any after it open; the
            // caller sees false.
            if (e.index.isValid() &&
                !delegate->writeEditor(e.editor, const_cast<QAbstractItemModel *>(e.index.model()),
                                       e.index))
                return false;
            CellEditor *editor = e.editor;
            auto &list = delegate->m_open;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [editor](const OpenEditor &o) { return o.editor == editor; }),
                       list.end());
            // The entry is already erased, so the closeEditor handler finds nothing; the view
            // closes the editor.
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    return true;
}

} // namespace lv
