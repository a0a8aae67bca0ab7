// Draws and edits the cells of data grids. A null cell shows a lighter,
// slanted "(null)", so that it cannot be taken for an empty text.
//
// Every cell is edited as the text the grid shows it with, whatever its
// type: nothing rounds, clamps, steps or re-encodes a value on its way
// through an editor. An editor opened and left unchanged writes nothing; a
// null stays null until something is typed (Ctrl+Shift+Delete or the
// editor's context menu sets a cell back to null). The model reads the text
// back by the field's type and refuses, naming the field, what does not read.
#pragma once

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

namespace lv {

class CellEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit CellEditor(QWidget *parent = nullptr);

    // Starts from a cell's text; the editor counts as unchanged.
    void setCell(const QString &text, bool null);
    // Empties the editor and marks the cell null.
    void setNull();
    bool isNullValue() const { return m_null; }
    // Holds something other than what setCell() gave it: another text, or
    // null where there was a value (typing a text back is no change).
    bool changed() const
    {
        return m_changed && (m_null != m_startNull || (!m_null && text() != m_start));
    }
    // The editor's value has been written: it is unchanged again.
    void markWritten() { m_changed = false; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool m_null = false;
    bool m_changed = false;
    bool m_startNull = false;
    QString m_start;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text, font and colours a cell is drawn with.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // Writes the value being typed in any cell editor of `view` to its row
    // and closes the editor, as a post, a save or the navigator's commit
    // must before they act on the row. False, with the editor left open,
    // when the model refused the text.
    static bool commitEditors(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // Writes a changed editor's value; false when the model refused it.
    bool writeEditor(CellEditor *editor, QAbstractItemModel *model, const QModelIndex &index) const;

    struct OpenEditor {
        QPointer<CellEditor> editor;
        QPersistentModelIndex index;
    };
    mutable std::vector<OpenEditor> m_open;
};

} // namespace lv
