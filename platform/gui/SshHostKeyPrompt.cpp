/*
 * Builds an SSH host key callback that asks through Prompt::message and trusts the key only when
 * the answer is Yes.
 */
#include "SshHostKeyPrompt.h"

#include "Prompt.h"

#include <QPointer>
#include <QWidget>

namespace lv::ssh {

HostKeyCallback hostKeyPrompt(QWidget *parent)
{
    // QPointer goes null if the parent is destroyed before the callback runs, and the box then
    // opens without a parent.
    QPointer<QWidget> owner(parent);
    return [owner](const HostKeyQuestion &question) {
        PromptRequest request;
        request.icon = QMessageBox::Warning;
        request.title = QStringLiteral("SSH host key");
        request.text = hostKeyQuestionText(question);
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        return Prompt::message(owner.data(), request) == QMessageBox::Yes;
    };
}

} // namespace lv::ssh
