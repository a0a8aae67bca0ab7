/*
 * Routes every user prompt through one decision: an installed PromptHandler answers first, else
 * non-interactive mode answers without a window, else the real Qt dialog runs. Requests are built
 * as PromptRequest values, so a handler sees the same data a dialog would get. The handler lives
 * in one function-local static that setHandler and ScopedPromptHandler replace. Non-interactive
 * message boxes, text prompts and addresses echo their text to standard error, while file and
 * folder choosers return empty without a word.
 */
#include "Prompt.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QUrl>
#include <cstdio>

namespace lv {

namespace {

// Built on first use, so the handler exists whatever the order of static initialisation; an empty
// std::function means no handler is installed.
PromptHandler &handler()
{
    static PromptHandler h;
    return h;
}

QString defaultTitle(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Critical:
        return QStringLiteral("Error");
    case QMessageBox::Question:
        return QStringLiteral("Confirm");
    default:
        return QStringLiteral("Information");
    }
}

QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    // Walks the standard-button flags from the lowest bit up, so the lowest set flag wins; an
    // empty set falls back to Ok.
    for (unsigned b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
        if (buttons.testFlag(QMessageBox::StandardButton(b)))
            return QMessageBox::StandardButton(b);
    return QMessageBox::Ok;
}

// What a box answers without a user: its default button, else its first.
QMessageBox::StandardButton defaultAnswer(const PromptRequest &r)
{
    // Example: Yes | No with default No answers No; with no default it answers Yes, whose flag is
    // the lower of the two.
    return r.defaultButton != QMessageBox::NoButton ? r.defaultButton : firstButton(r.buttons);
}

void writeToStderr(const PromptRequest &r)
{
    // One "title: text" line per request in the local 8-bit encoding, flushed at once so it is not
    // held in a buffer.
    const QByteArray line = (r.title.isEmpty() ? defaultTitle(r.icon) : r.title).toLocal8Bit() +
                            ": " + r.text.toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

PromptRequest makeMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    PromptRequest r;
    r.icon = icon;
    r.title = title;
    r.text = text;
    return r;
}

PromptRequest makeChooser(PromptRequest::Kind kind, const QString &caption, const QString &dir,
                          const QString &filter)
{
    PromptRequest r;
    r.kind = kind;
    r.text = caption;
    r.initialPath = dir;
    r.filter = filter;
    return r;
}

} // namespace

bool Prompt::nonInteractive()
{
    return qEnvironmentVariable("LUMIVANE_NONINTERACTIVE") == "1";
}

void Prompt::setHandler(PromptHandler h)
{
    handler() = std::move(h);
}

QMessageBox::StandardButton Prompt::message(QWidget *parent, const PromptRequest &request)
{
    PromptRequest r = request;
    // Kind is forced to Message whatever the caller passed, so a handler can tell message boxes
    // from other requests.
    r.kind = PromptRequest::Kind::Message;
    if (handler())
        return handler()(r).button;
    if (nonInteractive()) {
        writeToStderr(r);
        return defaultAnswer(r);
    }
    QMessageBox box(r.icon, r.title.isEmpty() ? defaultTitle(r.icon) : r.title, r.text, r.buttons,
                    parent);
    if (r.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(r.defaultButton);
    // exec blocks until the box closes; its int result is the standard button pressed.
    const int result = box.exec();
    return QMessageBox::StandardButton(result);
}

QMessageBox::StandardButton Prompt::information(QWidget *parent, const QString &text,
                                                const QString &title)
{
    return message(parent, makeMessage(QMessageBox::Information, title, text));
}

QMessageBox::StandardButton Prompt::warning(QWidget *parent, const QString &text,
                                            const QString &title)
{
    return message(parent, makeMessage(QMessageBox::Warning, title, text));
}

QMessageBox::StandardButton Prompt::error(QWidget *parent, const QString &text,
                                          const QString &title)
{
    return message(parent, makeMessage(QMessageBox::Critical, title, text));
}

QMessageBox::StandardButton Prompt::question(QWidget *parent, const QString &text,
                                             const QString &title,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    // The header's defaults are Yes | No with Yes as default, so a non-interactive run answers Yes
    // unless the caller passes another default.
    PromptRequest r = makeMessage(QMessageBox::Question, title, text);
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return message(parent, r);
}

QString Prompt::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter)
{
    const PromptRequest r = makeChooser(PromptRequest::Kind::OpenFile, caption, dir, filter);
    if (handler()) {
        const PromptAnswer a = handler()(r);
        // A handler that does not accept yields an empty string, the same as a cancelled dialog,
        // whatever value it carries.
        return a.accepted ? a.value : QString();
    }
    if (nonInteractive())
        return {};
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompt::folderName(QWidget *parent, const QString &caption, const QString &dir)
{
    const PromptRequest r = makeChooser(PromptRequest::Kind::Folder, caption, dir, {});
    if (handler()) {
        const PromptAnswer a = handler()(r);
        return a.accepted ? a.value : QString();
    }
    if (nonInteractive())
        return {};
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString Prompt::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter)
{
    return saveFileName(parent, caption, dir, filter, nullptr);
}

QString Prompt::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter, QString *selectedFilter)
{
    // Cleared first so the caller sees an empty filter on every cancel path, including
    // non-interactive mode.
    if (selectedFilter)
        selectedFilter->clear();
    const PromptRequest r = makeChooser(PromptRequest::Kind::SaveFile, caption, dir, filter);
    if (handler()) {
        const PromptAnswer a = handler()(r);
        if (!a.accepted)
            return {};
        if (selectedFilter)
            *selectedFilter = a.selectedFilter;
        return a.value;
    }
    if (nonInteractive())
        return {};
    QString chosen;
    const QString name = QFileDialog::getSaveFileName(parent, caption, dir, filter, &chosen);
    // The filter is reported only when a file was chosen; a cancelled dialog leaves it empty.
    if (selectedFilter && !name.isEmpty())
        *selectedFilter = chosen;
    return name;
}

bool Prompt::text(QWidget *parent, const QString &title, const QString &label, QString &value,
                  bool password)
{
    PromptRequest r;
    r.kind = PromptRequest::Kind::Text;
    r.title = title;
    r.text = label;
    // The current value rides in initialPath, so a handler can see what the field held before.
    r.initialPath = value;
    r.password = password;
    if (handler()) {
        const PromptAnswer a = handler()(r);
        if (a.accepted)
            value = a.value;
        return a.accepted;
    }
    if (nonInteractive()) {
        // Non-interactive mode reports the label and counts as cancelled, leaving value unchanged.
        writeToStderr(r);
        return false;
    }
    bool ok = false;
    const QString typed = QInputDialog::getText(
        parent, title, label, password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = typed;
    return ok;
}

bool Prompt::openAddress(const QString &address)
{
    PromptRequest r;
    r.kind = PromptRequest::Kind::OpenAddress;
    r.text = address;
    if (handler())
        return handler()(r).accepted;
    if (nonInteractive()) {
        writeToStderr(r);
        return false;
    }
    // fromUserInput accepts local file paths as well as web addresses before the desktop service
    // opens them.
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && QDesktopServices::openUrl(url);
}

// The previous handler is moved out before the new one goes in, and the destructor moves it back,
// so nested scopes restore handlers in reverse order.
ScopedPromptHandler::ScopedPromptHandler(PromptHandler h) : m_previous(std::move(handler()))
{
    handler() = std::move(h);
}

ScopedPromptHandler::~ScopedPromptHandler()
{
    handler() = std::move(m_previous);
}

} // namespace lv
