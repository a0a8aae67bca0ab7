// A print preview box for documents painted by a callback (grids): shows the
// pages, pages and zooms through them, prints with a stop that works while
// the pages go out, and reports every change so its window can update its
// buttons.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QPrintPreviewWidget;

namespace lv {

class PreviewBox : public QWidget {
    Q_OBJECT

public:
    // In the order of the preview windows' scale menu.
    enum class ViewMode {
        Zoom500,
        Zoom200,
        Zoom150,
        Zoom100,
        Zoom75,
        Zoom50,
        Zoom25,
        Zoom10,
        PageWidth,
        FullPage,
    };

    // Paints the whole document onto the printer; between pages it calls
    // `keepGoing`, which lets the window react and returns false once the
    // printing was stopped. Returns false when it did not finish.
    using DocumentPainter =
        std::function<bool(QPrinter &printer, const std::function<bool()> &keepGoing)>;

    explicit PreviewBox(QWidget *parent = nullptr);
    ~PreviewBox() override;

    QPrinter *printer() const { return m_printer.get(); }

    // Lays the document out on the printer's pages and shows them; asks the
    // window to come up (openPreviewer).
    void render(DocumentPainter painter, const QString &title);
    QString title() const { return m_title; }

    int pageIndex() const; // from 1
    int pageCount() const;
    void setPageIndex(int index);

    ViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ViewMode mode);

    enum class PrintOutcome { Printed, Cancelled, Stopped, Failed };

    bool printing() const { return m_printing; }
    // Prints on the printer as it is set up. Cancelled: nothing was rendered
    // or printing was under way already.
    PrintOutcome print();
    // Lets the user choose the printer first (the print dialog).
    PrintOutcome printDialog();
    // Ends the printing in progress after the page being painted.
    void abortPrinting();

    // Printer set-up is left to the owner of the document: the set-up owner
    // (the grid) and a handler that runs the set-up and renders again.
    void setPrinterSetupOwner(QObject *owner);
    QObject *printerSetupOwner() const { return m_setupOwner; }
    void setPrinterSetupHandler(std::function<void()> handler);
    bool hasPrinterSetupHandler() const { return static_cast<bool>(m_setupHandler); }
    void printerSetupDialog();

    QPrintPreviewWidget *view() const { return m_view; }

signals:
    void printerPreviewChanged();
    void openPreviewer();

private:
    void applyViewMode();

    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget *m_view = nullptr;
    DocumentPainter m_painter;
    QString m_title;
    ViewMode m_viewMode = ViewMode::FullPage;
    bool m_printing = false;
    bool m_abort = false;
    QObject *m_setupOwner = nullptr;
    std::function<void()> m_setupHandler;
};

} // namespace lv
