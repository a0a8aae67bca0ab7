#include "VelTools.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>
#include <optional>

namespace {

// The stored items whose reading differs from their type's usual rule, and
// the defaults that older, shorter texts get. Positions come from the field
// table of the connection record.
const QHash<QString, lv::OptionRead> &readExceptions()
{
    static const QHash<QString, lv::OptionRead> table = {
        {"HeaderLines", lv::OptionRead::Number},
        {"FooterLines", lv::OptionRead::Number},
        {"ConnectionID", lv::OptionRead::Number},
        {"Port", lv::OptionRead::Number},
        {"TLS", lv::OptionRead::Number},
        {"XMLTransformationType", lv::OptionRead::Number},
        {"TimeOut", lv::OptionRead::Number},
        {"SSHPort", lv::OptionRead::Number},
        {"UseUnicode", lv::OptionRead::MinusOneFlag},
        {"Compress", lv::OptionRead::MinusOneFlag},
    };
    return table;
}

QString defaultRejectedFile()
{
    return QLatin1Char('"') + SpecialFolderPath(CommonDocumentsFolder) +
           QStringLiteral("/Tevra/Brindlemark/Logs/Rejected.tab\"");
}

// Fields holding passwords, client secrets and access tokens.
bool isSecretField(const char *name)
{
    static const char *const secrets[] = {"Password", "Client_Secret", "Security_Token",
                                          "ProxyPassword", "SSHPassword"};
    for (const char *s : secrets)
        if (qstrcmp(s, name) == 0)
            return true;
    return false;
}

// Fields holding connection strings or parameter lists, into which a user
// may type a password: the OLE DB and ODBC strings (Server), the MongoDB
// options and the BDE parameters.
bool isSecretHolder(const char *name)
{
    static const char *const holders[] = {"Server", "AdditionalParameters", "BDEParameters"};
    for (const char *s : holders)
        if (qstrcmp(s, name) == 0)
            return true;
    return false;
}

std::vector<lv::OptionItem> buildItems()
{
    const QHash<QString, QVariant> defaults = {
        {"ReadAllTables", true},
        {"ReadAllData", true},
        {"CountRecords", true},
        {"UseJSONNulls", true},
        {"ReadFileContent", true},
        {"UseQueryAll", false},
        {"AnsiDriver", false},
        {"ComplexJSON", false},
        {"DynamicFields", false},
        {"JSONNull", QStringLiteral("null")},
        {"ExcelDataType", 0},
        {"SSHAuthenticationKind", 0},
        {"SSHConnectionKind", 0},
        // RejectedFile's default depends on the machine; see defaultValueOf().
        {"RejectedFile", QString()},
    };
    std::vector<lv::OptionItem> items;
    const auto fields = ConnectionFieldsByOpItem();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ConnectionFieldInfo *f = fields[i];
        const QString name = QString::fromLatin1(f->name);
        lv::OptionRead read;
        switch (f->kind) {
        case ConnectionFieldKind::Text:
            read = lv::OptionRead::Text;
            break;
        case ConnectionFieldKind::Boolean:
            read = lv::OptionRead::Boolean;
            break;
        default:
            read = lv::OptionRead::NumberOrZero;
            break;
        }
        read = readExceptions().value(name, read);
        items.push_back({int(i) + 1, f, read, defaults.value(name), isSecretField(f->name),
                         isSecretHolder(f->name)});
    }
    return items;
}

QVariant defaultValueOf(const lv::OptionItem &item)
{
    if (qstrcmp(item.field->name, "RejectedFile") == 0)
        return defaultRejectedFile();
    return item.defaultValue;
}

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

bool fitsInt32(qint64 n)
{
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
}

QVariant numberValue(const ConnectionFieldInfo &f, qint32 n)
{
    if (f.kind == ConnectionFieldKind::Cardinal)
        return QVariant(static_cast<uint>(static_cast<std::uint32_t>(n)));
    return QVariant(n);
}

QVariant readItem(const lv::OptionItem &item, const QString &text, QStringList *undecrypted)
{
    switch (item.read) {
    case lv::OptionRead::Text: {
        const QString plain = UnescapeText(text);
        // A holder of secret items is plain in older texts and whenever it
        // holds none; decryptSecret leaves a text without the marker as it is.
        if (!item.secret && !item.secretInside)
            return plain;
        bool failed = false;
        const QString secret =
            lv::decryptSecret(plain, QString::fromLatin1(item.field->name), &failed);
        if (failed && undecrypted)
            *undecrypted << QString::fromLatin1(item.field->name);
        return secret;
    }
    case lv::OptionRead::NumberOrZero: {
        const auto n = wholeNumber(text);
        return numberValue(*item.field, n && fitsInt32(*n) ? qint32(*n) : 0);
    }
    case lv::OptionRead::Number: {
        const auto n = wholeNumber(text);
        if (!n || !fitsInt32(*n))
            throw lv::ConvertError(
                QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
        return numberValue(*item.field, qint32(*n));
    }
    case lv::OptionRead::Boolean: {
        if (const auto n = wholeNumber(text))
            return *n != 0;
        if (text.compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1StringView("False"), Qt::CaseInsensitive) == 0)
            return false;
        throw lv::ConvertError(
            QStringLiteral("'%1' is not a valid boolean value").arg(text).toStdString());
    }
    case lv::OptionRead::MinusOneFlag:
        return text == QLatin1StringView("-1");
    }
    return {};
}

QString writeItem(const lv::OptionItem &item, const TReaderConnection &c)
{
    const QVariant v = ConnectionFieldValue(c, *item.field);
    switch (item.field->kind) {
    case ConnectionFieldKind::Text: {
        const QString text = v.toString();
        const bool encrypt = item.secret || (item.secretInside && lv::holdsSecretItem(text));
        return EscapeText(encrypt ? lv::encryptSecret(text, QString::fromLatin1(item.field->name))
                                  : text);
    }
    case ConnectionFieldKind::Boolean:
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case ConnectionFieldKind::Cardinal:
        return QString::number(v.toUInt());
    default:
        return QString::number(v.toInt());
    }
}

// Escape letters, in the order of the 11 escaped characters, then the three
// that are only read.
constexpr char16_t kEscapedChars[] = {13, 10, 0, 7, 8, 27, 9, 12, 11, 92, 44, u'\'', u'"', u'?'};
constexpr char16_t kEscapeLetters[] = {u'n', u'l', u'0',  u'a', u'b',  u'e', u't',
                                       u'f', u'v', u'\\', u'c', u'\'', u'"', u'?'};
constexpr int kWrittenEscapes = 11;

} // namespace

namespace lv {

bool holdsSecretItem(const QString &text)
{
    // Keys ending in "password", "passwd" or "pwd", as OLE DB ("Password=",
    // "Jet OLEDB:Database Password="), ODBC ("PWD=") and URI-style option
    // lists ("password=") spell them, blanks before the "=" allowed.
    static const QRegularExpression key(QStringLiteral("(pwd|passwd|password)\\s*="),
                                        QRegularExpression::CaseInsensitiveOption);
    // A password in an address's user part ("mongodb://user:secret@host/",
    // "jdbc:mysql://user:secret@host/db").
    static const QRegularExpression userInfo(
        QStringLiteral("[a-z][a-z0-9+.-]*://[^/?#@\\s:]*:[^/?#@\\s]*@"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(key) || text.contains(userInfo);
}

std::span<const OptionItem> OptionItems()
{
    static const std::vector<OptionItem> items = buildItems();
    return items;
}

} // namespace lv

QString EscapeText(const QString &Text)
{
    QString out;
    out.reserve(Text.size() + 8);
    for (QChar ch : Text) {
        int found = -1;
        for (int i = 0; i < kWrittenEscapes; ++i)
            if (ch.unicode() == kEscapedChars[i]) {
                found = i;
                break;
            }
        if (found < 0) {
            out += ch;
        } else {
            out += QLatin1Char('\\');
            out += QChar(kEscapeLetters[found]);
        }
    }
    return out;
}

QString UnescapeText(const QString &Text)
{
    if (Text.size() <= 1)
        return Text;
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar ch = Text.at(i);
        if (ch != QLatin1Char('\\')) {
            out += ch;
            continue;
        }
        if (++i >= Text.size())
            break; // a trailing backslash is dropped
        const char16_t letter = Text.at(i).unicode();
        for (std::size_t k = 0; k < std::size(kEscapeLetters); ++k)
            if (kEscapeLetters[k] == letter) {
                out += QChar(kEscapedChars[k]);
                break;
            }
        // an unknown letter is dropped together with its backslash
    }
    return out;
}

QString ConnectionToOptionString(const TReaderConnection &Connection)
{
    QStringList items;
    for (const lv::OptionItem &item : lv::OptionItems())
        items << writeItem(item, Connection);
    return QStringLiteral("OP=") + items.join(QLatin1Char(','));
}

void OptionStringToConnection(const QString &Text, TReaderConnection &Connection,
                              QStringList *undecrypted)
{
    const QString rest = Text.startsWith(QLatin1StringView("OP=")) ? Text.mid(3) : Text;
    const StringArray parts = SplitToStringArray(rest, QStringLiteral(","));

    for (const lv::OptionItem &item : lv::OptionItems()) {
        const QVariant def = defaultValueOf(item);
        if (def.isValid())
            SetConnectionFieldValue(Connection, *item.field, def);
    }
    for (const lv::OptionItem &item : lv::OptionItems()) {
        if (item.item > parts.size())
            break;
        SetConnectionFieldValue(Connection, *item.field,
                                readItem(item, parts.at(item.item - 1), undecrypted));
        if (qstrcmp(item.field->name, "LineTerminator") == 0 && Connection.LineTerminator.isEmpty())
            Connection.LineTerminator = QStringLiteral("{CR}+{LF}");
    }
}
