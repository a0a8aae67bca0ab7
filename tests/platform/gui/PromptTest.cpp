/*
 * Checks that Prompt's static dialogs ask a handler installed by ScopedPromptHandler instead of
 * showing a window, and that with LUMIVANE_NONINTERACTIVE set they return a default answer. The
 * handler receives one PromptRequest per call and returns a PromptAnswer. Each Prompt function
 * turns that answer into its own result: a button, a bool with a changed value, or a path.
 */
#include <gtest/gtest.h>

#include "gui/Prompt.h"

using lv::Prompt;
using lv::PromptAnswer;
using lv::PromptRequest;

TEST(Prompt, HandlerAnswersAndSeesTheRequest)
{
    QList<PromptRequest> seen;
    // Only text requests are accepted, so openFileName gets a refused answer and returns an empty
    // path even though the answer carries a value.
    lv::ScopedPromptHandler scope([&](const PromptRequest &r) {
        seen.append(r);
        PromptAnswer a;
        a.button = QMessageBox::No;
        a.accepted = r.kind == PromptRequest::Kind::Text;
        a.value = QStringLiteral("typed");
        return a;
    });
    EXPECT_EQ(Prompt::question(nullptr, QStringLiteral("Delete?")), QMessageBox::No);
    QString value = QStringLiteral("old");
    // The value is in and out: "old" reaches the handler as initialPath, and the accepted answer's
    // "typed" replaces it. The true argument shows up as the request's password flag.
    EXPECT_TRUE(Prompt::text(nullptr, QStringLiteral("Password"), QStringLiteral("Password:"),
                             value, true));
    EXPECT_EQ(value, QStringLiteral("typed"));
    EXPECT_TRUE(Prompt::openFileName(nullptr, QStringLiteral("Open")).isEmpty());
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(seen[0].text, QStringLiteral("Delete?"));
    EXPECT_TRUE(seen[1].password);
    EXPECT_EQ(seen[1].initialPath, QStringLiteral("old"));
}

TEST(Prompt, NonInteractiveTakesTheDefaultButton)
{
    qputenv("LUMIVANE_NONINTERACTIVE", "1");
    // With No as the default button, question returns No without asking.
    EXPECT_EQ(Prompt::question(nullptr, QStringLiteral("Go on?"), {},
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(Prompt::information(nullptr, QStringLiteral("Done")), QMessageBox::Ok);
    // With NoButton as the default, Yes is returned for the Yes and No buttons.
    EXPECT_EQ(Prompt::question(nullptr, QStringLiteral("Go on?"), {},
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
              QMessageBox::Yes);
    // The variable is removed so that later tests in the same process get handler-driven prompts
    // again.
    qunsetenv("LUMIVANE_NONINTERACTIVE");
}
