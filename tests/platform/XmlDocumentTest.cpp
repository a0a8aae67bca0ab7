// Reading outside XML: size cap, document type declarations, and no entity
// ever loaded from a file or substituted.
#include "xml/XmlDocument.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the message of the XmlError thrown while parsing the text under the name "answer", or
// "no error". The name appears in each message as "The answer ...".
std::string failure(const QByteArray &text, const lv::xml::ParseOptions &options = {})
{
    try {
        lv::xml::parse(text, QStringLiteral("answer"), options);
    } catch (const lv::xml::XmlError &e) {
        return e.what();
    }
    return "no error";
}

TEST(XmlDocument, RefusesWhatItMustNotRead)
{
    lv::xml::ParseOptions small;
    // "<a>0123456789</a>" is 3+10+4 = 17 bytes, one over the cap, while "<a>0123456</a>" is 14
    // bytes and parses.
    small.maxBytes = 16;
    EXPECT_EQ(failure("<a>0123456789</a>", small), "The answer is too large (more than 16 bytes)");
    EXPECT_EQ(failure("<a>0123456</a>", small), "no error");
    // rfind at position 0 checks only that the message starts with this prefix, because the
    // parser's own detail follows it.
    EXPECT_EQ(failure("<a><b></a>").rfind("The answer is not well-formed XML (line 1): ", 0), 0u);
    // With default options any document type declaration is refused, even one declaring only an
    // internal entity.
    EXPECT_EQ(failure(R"(<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)"),
              "The answer has a document type declaration, which is not accepted");
}

TEST(XmlDocument, EntitiesAreNeitherLoadedNorSubstituted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    // The text has one internal and one external entity, a CDATA section, and two standard
    // references. The expected "x<b>&A" keeps x, the CDATA text and the standard references, but
    // neither "inside" nor the file's text appears.
    const QByteArray text =
        "<!DOCTYPE a [<!ENTITY inner \"inside\"><!ENTITY outer SYSTEM \"file://" +
        QFile::encodeName(secret.fileName()) +
        "\">]><a>x&inner;&outer;<![CDATA[<b>]]>&amp;&#65;</a>";
    lv::xml::ParseOptions options;
    // Allowing the declaration lifts only the refusal seen above; entities are still neither read
    // nor expanded.
    options.allowDocumentType = true;
    const lv::xml::Document doc = lv::xml::parse(text, QStringLiteral("answer"), options);
    EXPECT_EQ(lv::xml::text(lv::xml::rootElement(doc)), QStringLiteral("x<b>&A"));
}

} // namespace
