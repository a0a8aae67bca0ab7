/*
 * Checks the SSH host-key question. hostKeyPrompt builds a callable that sends one PromptRequest
 * to whatever prompt handler is installed, and it trusts the key only when the answer's button is
 * Yes. With the non-interactive environment variable set and no handler installed, the same call
 * returns false.
 */
#include <gtest/gtest.h>

#include "gui/Prompt.h"
#include "gui/SshHostKeyPrompt.h"

using namespace lv::ssh;

TEST(SshHostKeyPrompt, ShowsTheFingerprintAndTrustsOnlyOnYes)
{
    const HostKeyQuestion q{QStringLiteral("bastion.example"), 2222,
                            QStringLiteral("ecdsa-sha2-nistp256"),
                            QStringLiteral("SHA256:abcDEF123+/xyz")};
    // Each button gets a fresh handler and a fresh list, so seen holds only this round's request;
    // No and Cancel must both come back as not trusted.
    for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
        QList<lv::PromptRequest> seen;
        lv::ScopedPromptHandler handler([&](const lv::PromptRequest &r) {
            seen.append(r);
            lv::PromptAnswer a;
            a.button = button;
            return a;
        });
        EXPECT_EQ(hostKeyPrompt(nullptr)(q), button == QMessageBox::Yes);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen[0].text.contains(QStringLiteral("bastion.example:2222")));
        EXPECT_TRUE(seen[0].text.contains(q.fingerprint));
        EXPECT_TRUE(seen[0].text.contains(q.keyType));
        // No is the default button, so pressing Enter alone never trusts a key.
        EXPECT_EQ(seen[0].defaultButton, QMessageBox::No);
    }
}

TEST(SshHostKeyPrompt, NobodyToAskMeansTheKeyIsNotTrusted)
{
    // No ScopedPromptHandler is installed here, so only the environment variable decides the
    // answer; the variable is cleared afterwards so later tests can prompt again.
    qputenv("LUMIVANE_NONINTERACTIVE", "1");
    EXPECT_FALSE(hostKeyPrompt(nullptr)(
        {QStringLiteral("h"), 22, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:x")}));
    qunsetenv("LUMIVANE_NONINTERACTIVE");
}
