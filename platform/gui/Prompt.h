// Every message box, file chooser and "open this file or address" of the
// program goes through here, so that tests can answer them and scripts can
// drive the real executable (LUMIVANE_NONINTERACTIVE=1: every box takes its
// default button and its text goes to standard error).
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QWidget;

namespace lv {

struct PromptRequest {
    enum class Kind { Message, OpenFile, SaveFile, OpenAddress, Text, Folder };
    Kind kind = Kind::Message;
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text; // message text, chooser caption, address or text prompt
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString filter;        // file choosers
    QString initialPath;   // file choosers, text input's initial value
    bool password = false; // text input: hide what is typed
};

struct PromptAnswer {
    PromptAnswer() = default;
    PromptAnswer(QMessageBox::StandardButton pressed, QString chosen, bool confirmed,
                 QString chosenFilter = {})
        : button(pressed), value(std::move(chosen)), accepted(confirmed),
          selectedFilter(std::move(chosenFilter))
    {}
    QMessageBox::StandardButton button = QMessageBox::NoButton; // messages
    QString value;                                              // chosen file, typed text
    bool accepted = false;  // chooser or text input confirmed; address opened
    QString selectedFilter; // save chooser: the filter entry the file was chosen under
};

// A handler answers a request instead of showing a window (tests).
using PromptHandler = std::function<PromptAnswer(const PromptRequest &)>;

class Prompt {
public:
    // Message boxes; return the button pressed.
    static QMessageBox::StandardButton information(QWidget *parent, const QString &text,
                                                   const QString &title = {});
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &text,
                                               const QString &title = {});
    static QMessageBox::StandardButton error(QWidget *parent, const QString &text,
                                             const QString &title = {});
    static QMessageBox::StandardButton
    question(QWidget *parent, const QString &text, const QString &title = {},
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
    static QMessageBox::StandardButton message(QWidget *parent, const PromptRequest &request);

    // File choosers; empty when cancelled.
    static QString openFileName(QWidget *parent, const QString &caption, const QString &dir = {},
                                const QString &filter = {});
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &dir = {},
                                const QString &filter = {});
    // As above; `selectedFilter` receives the filter entry (one ";;" part of
    // `filter`) that was chosen, empty when the chooser named none.
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter, QString *selectedFilter);
    // Folder chooser; empty when cancelled.
    static QString folderName(QWidget *parent, const QString &caption, const QString &dir = {});

    // Asks for one line of text; false when cancelled.
    static bool text(QWidget *parent, const QString &title, const QString &label, QString &value,
                     bool password = false);

    // Hands a file or web address to the desktop's handler. Failure is
    // reported through the return value only.
    static bool openAddress(const QString &address);

    // Tests install a handler; pass an empty one to restore the real windows.
    static void setHandler(PromptHandler handler);
    static bool nonInteractive();
};

// Installs a handler for the lifetime of a scope (tests).
class ScopedPromptHandler {
public:
    explicit ScopedPromptHandler(PromptHandler handler);
    ~ScopedPromptHandler();
    ScopedPromptHandler(const ScopedPromptHandler &) = delete;
    ScopedPromptHandler &operator=(const ScopedPromptHandler &) = delete;

private:
    PromptHandler m_previous;
};

} // namespace lv
