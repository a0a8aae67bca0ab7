// SELECT text into the query builder: what parses, written in the default
// and the one-line layout, parses back to the same model. The first byte
// picks the dialect.
#include "FuzzSupport.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace lv::qb;

namespace {

const std::vector<std::unique_ptr<TacBaseSyntaxProvider>> &dialects()
{
    // Built once on the first call and shared by every later input.
    static const auto all = [] {
        std::vector<std::unique_ptr<TacBaseSyntaxProvider>> v;
        for (int i = 0; i < syntaxProviderCount(); ++i)
            v.push_back(createSyntaxProvider(i));
        return v;
    }();
    return all;
}

// Aborting makes the fuzzer keep this input as a crash, after the text and its regenerated form
// are printed.
[[noreturn]] void broken(const char *what, const QString &text, const QString &generated)
{
    std::fprintf(stderr, "%s\n--- text\n%s\n--- generated\n%s\n", what, qPrintable(text),
                 qPrintable(generated));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte modulo the provider count picks the dialect: with three providers, byte 7
    // picks index 1.
    const TacBaseSyntaxProvider &syntax = *dialects()[data[0] % dialects().size()];
    const QString text = QString::fromUtf8(lv::fuzz::bytesOf(data + 1, size - 1));
    QueryExpr model;
    try {
        model = parseQuery(text, syntax);
    } catch (const SqlParseError &e) {
        // An offset equal to the text size is allowed, for errors found at the end of the text.
        if (e.offset() < 0 || e.offset() > text.size())
            broken("parse error outside the text", text, QString());
        return 0;
    }
    SqlTextOptions oneLine;
    // A margin of 0 with the one-line format gives the second layout checked below.
    oneLine.RightMargin = 0;
    oneLine.MainQueryFormat = oneLineSelectFormat();
    for (const SqlTextOptions &layout : {SqlTextOptions{}, oneLine}) {
        const QString generated = generateSql(model, syntax, layout);
        try {
            // Models are compared, not texts, so the two layouts may differ from the input in
            // spacing and line breaks.
            if (!(parseQuery(generated, syntax) == model))
                broken("the generated text reads as another query", text, generated);
        } catch (const SqlParseError &) {
            broken("the generated text does not parse", text, generated);
        }
    }
    return 0;
}
