/*
 * Runs MongoDB commands, written as JSON documents, behind the generic ConnectionStack interface
 * using the mongoc/bson C driver. buildUri turns UniSettings plus free-text name=value options
 * into a driver URI. MongoStack opens a client from that URI, proves the connection with a ping,
 * and then sends each execute or query text as a command to the configured database. Query replies
 * become a MongoRowSource, which reads documents forward, infers its columns from the first
 * documents it reads, and shares ownership of the client so the client stays alive while rows are
 * read. Driver objects are held in unique_ptr types whose deleters call the matching destroy
 * functions, so every exit path releases them.
 */
#include "MongoStack.h"

#include "DbError.h"
#include "dataset/SqlRowSource.h"
#include "os/ResponsiveWait.h"
#include "os/libs/Mongo.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <deque>

namespace lv {

// The driver is opened with the first connection.
using namespace lv::libs::mongo;

namespace {

// Each deleter hands a driver object back to the driver's own destroy or free function, so the
// owning pointers below release it on every path, exceptions included.
struct ClientFree {
    void operator()(mongoc_client_t *c) const noexcept { mongoc_client_destroy(c); }
};
struct UriFree {
    void operator()(mongoc_uri_t *u) const noexcept { mongoc_uri_destroy(u); }
};
struct BsonFree {
    void operator()(bson_t *b) const noexcept { bson_destroy(b); }
};
struct CursorFree {
    void operator()(mongoc_cursor_t *c) const noexcept { mongoc_cursor_destroy(c); }
};
struct ServerFree {
    void operator()(mongoc_server_description_t *s) const noexcept
    {
        mongoc_server_description_destroy(s);
    }
};
struct StringFree {
    void operator()(char *s) const noexcept { bson_free(s); }
};
struct StrvFree {
    void operator()(char **v) const noexcept { bson_strfreev(v); }
};
using ClientPtr = std::unique_ptr<mongoc_client_t, ClientFree>;
using UriPtr = std::unique_ptr<mongoc_uri_t, UriFree>;
// bson_t carries an alignment attribute that a template argument drops; the
// pointer is only ever freed through bson_destroy, so that is harmless here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
using BsonPtr = std::unique_ptr<bson_t, BsonFree>;
#pragma GCC diagnostic pop
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorFree>;
using ServerPtr = std::unique_ptr<mongoc_server_description_t, ServerFree>;
using StringPtr = std::unique_ptr<char, StringFree>;
using StrvPtr = std::unique_ptr<char *, StrvFree>;

// { key: value } with one 32-bit whole number.
BsonPtr int32Document(const char *key, int32_t value)
{
    BsonPtr doc(bson_new());
    // A length of -1 tells bson_append_int32 that the key is NUL-terminated.
    bson_append_int32(doc.get(), key, -1, value);
    return doc;
}

void initDriver()
{
    try {
        // Loads the driver library first; its LibraryError is rethrown as a DbError, so callers
        // handle a single error type.
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    // The static local runs mongoc_init once per process, on the first call that got past the
    // library check; C++ runs such an initializer only once, even with concurrent callers.
    static const bool done = [] {
        mongoc_init();
        return true;
    }();
    (void)done;
}

QString text(const bson_error_t &e)
{
    return QString::fromUtf8(e.message);
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// The free-text options are applied one by one as options; they can never
// become part of the address or the login.
bool forbiddenOption(const QString &key)
{
    return key.isEmpty() || key.contains(QLatin1Char('@')) || key.contains(QLatin1Char('/'));
}

// Says which option is wrong without its value, nor a whole item that may be
// an address with a login in it: either can hold a password.
QString invalidOptionText(const QString &item, const QString &key, bool hasValue, int position)
{
    // An item containing "://" is reported only by its position, so neither the item nor any login
    // inside it is repeated in the message.
    if (item.contains(QLatin1String("://")))
        return QStringLiteral("the connection options hold an address (option %1); give the "
                              "server, user and password in their own fields and only "
                              "name=value options here")
            .arg(position);
    // Example: in "a=1;;foo" the item foo is number 2 and has no '=', which gives "connection
    // option 2 is not of the form name=value".
    if (!hasValue || forbiddenOption(key))
        return QStringLiteral("connection option %1 is not of the form name=value").arg(position);
    return QStringLiteral("the connection option \"%1\" is not valid or has a value that is not "
                          "valid for it")
        .arg(key);
}

UriPtr buildUri(const UniSettings &s, bool withLogin)
{
    // An empty host falls back to the loopback address, and a port of zero or less falls back to
    // 27017.
    const QString host =
        s.effectiveHost().isEmpty() ? QStringLiteral("127.0.0.1") : s.effectiveHost();
    const int port = s.effectivePort() > 0 ? s.effectivePort() : 27017;
    bson_error_t err;
    UriPtr uri(mongoc_uri_new_with_error(
        utf8(QStringLiteral("mongodb://%1:%2/")
                 .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']')
                                                      : host)
                 .arg(port))
            .constData(),
        &err));
    if (!uri)
        throw DbError(QStringLiteral("Cannot connect to MongoDB"), text(err));
    if (!s.database.isEmpty())
        mongoc_uri_set_database(uri.get(), utf8(s.database).constData());
    // With withLogin false the user and password stay out of the URI; the password is only set
    // together with a non-empty user name.
    if (withLogin && !s.username.isEmpty()) {
        mongoc_uri_set_username(uri.get(), utf8(s.username).constData());
        mongoc_uri_set_password(uri.get(), utf8(s.password).constData());
    }
    // Server selection waits at most 10000 ms, and the application name is sent to the server,
    // before the user's own options are applied.
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 10000);
    mongoc_uri_set_appname(uri.get(), "Lumivane");

    const QString extra = s.options.valueOr(QStringLiteral("MongoDB.ConnectionOptions"));
    int position = 0;
    // Items are separated by '&' or ';'. Items that are empty after trimming are skipped and do
    // not advance position, which counts from 1 for error messages.
    for (QString item :
         extra.split(QRegularExpression(QStringLiteral("[&;]")), Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        ++position;
        const int eq = item.indexOf(QLatin1Char('='));
        // The key is everything before the first '='. The value after it is trimmed and
        // percent-decoded, so "x=a%3Db" gives x the value "a=b".
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed();
        const QString value =
            eq < 0 ? QString() : QUrl::fromPercentEncoding(utf8(item.mid(eq + 1).trimmed()));
        const QByteArray k = utf8(key);
        const QByteArray v = utf8(value);
        bool ok = false;
        // Each key is routed by the value type the driver declares for it. Any key the driver does
        // not know, apart from authSource and authMechanism, leaves ok false and aborts the whole
        // build with a DbError.
        if (forbiddenOption(key))
            ok = false;
        else if (mongoc_uri_option_is_int32(k.constData()) ||
                 mongoc_uri_option_is_int64(k.constData())) {
            bool isNumber = false;
            // The value is parsed as 64-bit and cast down for 32-bit options; "42" is accepted,
            // while "4x" fails because isNumber stays false.
            const qint64 n = value.toLongLong(&isNumber);
            ok = isNumber && (mongoc_uri_option_is_int64(k.constData())
                                  ? mongoc_uri_set_option_as_int64(uri.get(), k.constData(), n)
                                  : mongoc_uri_set_option_as_int32(uri.get(), k.constData(),
                                                                   static_cast<int32_t>(n)));
        } else if (mongoc_uri_option_is_bool(k.constData())) {
            const QString l = value.toLower();
            // Only "true" or "false", in any letter case, is accepted; "1" or "yes" makes the
            // option an error.
            if (l == QLatin1String("true") || l == QLatin1String("false"))
                ok = mongoc_uri_set_option_as_bool(uri.get(), k.constData(),
                                                   l == QLatin1String("true"));
        } else if (mongoc_uri_option_is_utf8(k.constData())) {
            ok = mongoc_uri_set_option_as_utf8(uri.get(), k.constData(), v.constData());
        } else if (key.compare(QLatin1String("authSource"), Qt::CaseInsensitive) == 0) {
            ok = mongoc_uri_set_auth_source(uri.get(), v.constData());
        } else if (key.compare(QLatin1String("authMechanism"), Qt::CaseInsensitive) == 0) {
            ok = mongoc_uri_set_auth_mechanism(uri.get(), v.constData());
        }
        if (!ok)
            throw DbError(QStringLiteral("Cannot connect to MongoDB"),
                          invalidOptionText(item, key, eq >= 0, position));
    }
    return uri;
}

QString bsonJson(const bson_t *doc)
{
    size_t len = 0;
    // The length reported by the driver is used, so the text needs no terminator; a null result
    // reads as an empty string.
    StringPtr json(bson_as_relaxed_extended_json(doc, &len));
    return json ? QString::fromUtf8(json.get(), static_cast<qsizetype>(len)) : QString();
}

QVariant iterValue(const bson_iter_t *it)
{
    // Scalar BSON types map to native QVariant values; everything else falls through to the JSON
    // branch.
    switch (bson_iter_type(it)) {
    case BSON_TYPE_UTF8: {
        uint32_t len = 0;
        const char *s = bson_iter_utf8(it, &len);
        return QString::fromUtf8(s, static_cast<qsizetype>(len));
    }
    case BSON_TYPE_INT32:
        return bson_iter_int32(it);
    case BSON_TYPE_INT64:
        return static_cast<qlonglong>(bson_iter_int64(it));
    case BSON_TYPE_DOUBLE:
        return bson_iter_double(it);
    case BSON_TYPE_BOOL:
        return bson_iter_bool(it);
    case BSON_TYPE_DATE_TIME:
        // BSON dates are milliseconds since the epoch and are read as UTC.
        return QDateTime::fromMSecsSinceEpoch(bson_iter_date_time(it), Qt::UTC);
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED:
        return {};
    case BSON_TYPE_OID: {
        // An ObjectId prints as 24 hex characters, plus the terminator.
        char hex[25];
        bson_oid_to_string(bson_iter_oid(it), hex);
        return QString::fromLatin1(hex);
    }
    case BSON_TYPE_DECIMAL128: {
        bson_decimal128_t d;
        bson_iter_decimal128(it, &d);
        // Decimal128 is returned as its decimal text, not converted to a double.
        char buf[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&d, buf);
        return QString::fromLatin1(buf);
    }
    case BSON_TYPE_BINARY: {
        bson_subtype_t sub;
        uint32_t len = 0;
        const uint8_t *data = nullptr;
        // The binary subtype is read and then dropped; only the bytes are returned.
        bson_iter_binary(it, &sub, &len, &data);
        return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(len));
    }
    default: {
        // Documents, arrays and the rarer types read as their JSON text.
        bson_t wrapper;
        // The value is wrapped in a one-field document, because the JSON conversion works on whole
        // documents.
        bson_init(&wrapper);
        bson_append_iter(&wrapper, "v", 1, it);
        QString json = bsonJson(&wrapper);
        bson_destroy(&wrapper);
        // {"v" : X } -> X
        const int colon = json.indexOf(QLatin1Char(':'));
        // Worked: in { "v" : 5 } (11 characters) the first colon is at 6, and mid(7, 11-6-2) gives
        // " 5 ", trimmed to "5". The first colon is the one after the key, since the key "v"
        // contains none.
        if (colon >= 0 && json.endsWith(QLatin1Char('}')))
            json = json.mid(colon + 1, json.size() - colon - 2).trimmed();
        return json;
    }
    }
}

// A value's field type, as the SQL read paths name it.
QMetaType::Type metaTypeOf(const QVariant &v)
{
    return fieldTypeOf(v.typeId());
}

// Documents of a command reply, read forward. Columns are the top-level
// names of the first block of documents, in the order they first appear;
// a name that only turns up later is not shown.
class MongoRowSource : public RowSource {
public:
    // Up to this many documents are read ahead in the constructor to decide the columns.
    static constexpr int kProbeDocuments = 100;

    MongoRowSource(std::shared_ptr<mongoc_client_t> client, CursorPtr cursor, BsonPtr single)
        : m_client(std::move(client)), m_cursor(std::move(cursor))
    {
        // A reply without a cursor arrives as one ready document, and that document is the only
        // row.
        if (single)
            m_pending.push_back(std::move(single));
        // Read-ahead stops at 100 pending documents or when the cursor runs out. readNext throws
        // on a driver error, so construction then fails.
        while (m_cursor && static_cast<int>(m_pending.size()) < kProbeDocuments && readNext()) {
        }
        QHash<QString, int> index;
        for (const BsonPtr &doc : m_pending) {
            bson_iter_t it;
            if (!bson_iter_init(&it, doc.get()))
                continue;
            while (bson_iter_next(&it)) {
                const QString name = QString::fromUtf8(bson_iter_key(&it));
                const QVariant v = iterValue(&it);
                auto found = index.constFind(name);
                if (found == index.constEnd()) {
                    index.insert(name, m_fields.size());
                    FieldDef f;
                    f.name = name;
                    // A field first seen as null stays UnknownType until a later probed document
                    // gives it a value.
                    f.type = v.isValid() ? metaTypeOf(v) : QMetaType::UnknownType;
                    m_fields.append(f);
                } else if (v.isValid()) {
                    // Example: a field read as a whole number in one document and as text in
                    // another becomes QString, and all its values are later shown as text.
                    FieldDef &f = m_fields[*found];
                    if (f.type == QMetaType::UnknownType)
                        f.type = metaTypeOf(v);
                    else if (f.type != metaTypeOf(v))
                        f.type = QMetaType::QString; // mixed types show as text
                }
            }
        }
        // A field that was null in every probed document is typed as text, and QByteArray fields
        // are flagged as blobs. m_index maps each name to its column position for fetch.
        for (FieldDef &f : m_fields) {
            if (f.type == QMetaType::UnknownType)
                f.type = QMetaType::QString;
            f.isBlob = f.type == QMetaType::QByteArray;
            m_index.insert(f.name, static_cast<int>(&f - m_fields.data()));
        }
    }

    const QVector<FieldDef> &fields() const override { return m_fields; }

    // Appends whole rows to values, m_fields.size() entries per row, and returns how many rows it
    // added (0 once everything is read). Read-ahead documents are served before the cursor is
    // advanced again.
    int fetch(int maxRows, QVector<QVariant> &values) override
    {
        int n = 0;
        while (n < maxRows) {
            if (m_pending.empty() && !(m_cursor && readNext()))
                break;
            BsonPtr doc = std::move(m_pending.front());
            m_pending.pop_front();
            const qsizetype base = values.size();
            // New cells start as invalid QVariants, so a field missing from a document reads as
            // null.
            values.resize(base + m_fields.size());
            bson_iter_t it;
            if (bson_iter_init(&it, doc.get())) {
                while (bson_iter_next(&it)) {
                    const auto found = m_index.constFind(QString::fromUtf8(bson_iter_key(&it)));
                    // Names that did not appear in the probed documents have no column and are
                    // dropped.
                    if (found == m_index.constEnd())
                        continue;
                    QVariant v = iterValue(&it);
                    // A value whose type differs from its column's type is turned into text,
                    // matching the mixed-type rule in the constructor.
                    if (v.isValid() && metaTypeOf(v) != m_fields[*found].type)
                        v = v.toString();
                    values[base + *found] = v;
                }
            }
            ++n;
        }
        return n;
    }

    // True only when nothing is pending and readNext has released the cursor after its last
    // document.
    bool atEnd() const override { return m_pending.empty() && !m_cursor; }

private:
    bool readNext()
    {
        const bson_t *doc = nullptr;
        // The document handed out by the cursor is only valid until the next call, so an owned
        // copy is kept.
        if (mongoc_cursor_next(m_cursor.get(), &doc)) {
            m_pending.push_back(BsonPtr(bson_copy(doc)));
            return true;
        }
        bson_error_t err;
        const bool failed = mongoc_cursor_error(m_cursor.get(), &err);
        // The cursor is released both at the end and on an error, so it is never advanced again,
        // and atEnd turns true once the pending documents are gone.
        m_cursor.reset();
        if (failed)
            throw DbError(QStringLiteral("Reading documents failed"), text(err));
        return false;
    }

    // Shared with the stack, so closing the stack does not destroy the client underneath a cursor
    // that is still reading.
    std::shared_ptr<mongoc_client_t> m_client; // outlives the cursor
    CursorPtr m_cursor;
    std::deque<BsonPtr> m_pending;
    QVector<FieldDef> m_fields;
    QHash<QString, int> m_index;
};

class MongoStack : public ConnectionStack {
public:
    explicit MongoStack(const UniSettings &s) : m_settings(s) {}
    ~MongoStack() override { close(); }

    void open() override
    {
        // Every command method calls open() first, so it returns at once when already connected.
        if (m_client)
            return;
        initDriver();
        UriPtr uri = buildUri(m_settings, true);
        std::shared_ptr<mongoc_client_t> client(mongoc_client_new_from_uri(uri.get()),
                                                ClientFree());
        if (!client)
            throw DbError(QStringLiteral("Cannot connect to MongoDB"),
                          QStringLiteral("the connection settings are not valid"));
        mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
        BsonPtr ping(int32Document("ping", 1));
        bson_error_t err;
        bool pinged = false;
        // The driver connects on this first command; the window keeps
        // drawing while it waits.
        os::runResponsively([&] {
            // The ping goes to the admin database, whatever database is configured.
            pinged = mongoc_client_command_simple(client.get(), "admin", ping.get(), nullptr,
                                                  nullptr, &err);
        });
        if (!pinged)
            throw DbError(QStringLiteral("Cannot connect to MongoDB"), text(err));
        // m_client is only set after the ping succeeds, so a failed open leaves the stack closed.
        // Encryption is taken from the URI's TLS setting.
        m_features = {};
        m_features.encrypted = mongoc_uri_get_tls(uri.get());
        m_client = std::move(client);
    }

    void close() noexcept override { m_client.reset(); }
    bool isOpen() const override { return static_cast<bool>(m_client); }

    qint64 execute(const QString &json) override
    {
        open();
        BsonPtr cmd = parse(json);
        bson_t reply;
        bson_error_t err;
        const bool ok = mongoc_client_command_with_opts(m_client.get(), database().constData(),
                                                        cmd.get(), nullptr, nullptr, &reply, &err);
        // The reply lives in a local bson_t. It is copied to an owned document and destroyed at
        // once, so it is released even when the command failed and the throw follows.
        BsonPtr owned(bson_copy(&reply));
        bson_destroy(&reply);
        if (!ok)
            throw DbError(QStringLiteral("The command failed"), text(err));
        bson_iter_t it;
        // A reply that reports a count in "n", such as { n: 3, ok: 1 }, returns 3; any other reply
        // gives -1.
        if (bson_iter_init_find(&it, owned.get(), "n") && BSON_ITER_HOLDS_NUMBER(&it))
            return bson_iter_as_int64(&it);
        return -1;
    }

    std::unique_ptr<RowSource> openQuery(const QString &json) override
    {
        open();
        BsonPtr cmd = parse(json);
        bson_error_t err;
        // A server is chosen up front, and its id goes as serverId to both the command and the
        // cursor built from its reply, so later batches are asked of that same server.
        ServerPtr server(mongoc_client_select_server(m_client.get(), false, nullptr, &err));
        if (!server)
            throw DbError(QStringLiteral("The query failed"), text(err));
        const uint32_t serverId = mongoc_server_description_id(server.get());
        BsonPtr opts(int32Document("serverId", static_cast<int32_t>(serverId)));
        bson_t reply;
        const bool ok = mongoc_client_read_command_with_opts(
            m_client.get(), database().constData(), cmd.get(), nullptr, opts.get(), &reply, &err);
        if (!ok) {
            bson_destroy(&reply);
            throw DbError(QStringLiteral("The query failed"), text(err));
        }
        bson_iter_t it;
        if (bson_iter_init_find(&it, &reply, "cursor") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
            // The cursor takes the reply and fetches further batches itself.
            bson_t *heapReply = bson_copy(&reply);
            bson_destroy(&reply);
            CursorPtr cursor(mongoc_cursor_new_from_command_reply_with_opts(m_client.get(),
                                                                            heapReply, opts.get()));
            return std::make_unique<MongoRowSource>(m_client, std::move(cursor), nullptr);
        }
        // A command without a cursor answers with one document: one row.
        BsonPtr single(bson_copy(&reply));
        bson_destroy(&reply);
        return std::make_unique<MongoRowSource>(m_client, nullptr, std::move(single));
    }

    QStringList databases() override
    {
        open();
        bson_error_t err;
        // The driver returns a NUL-terminated array of names, freed as a whole by bson_strfreev.
        StrvPtr names(mongoc_client_get_database_names_with_opts(m_client.get(), nullptr, &err));
        if (!names)
            throw DbError(QStringLiteral("Listing databases failed"), text(err));
        QStringList out;
        for (char **p = names.get(); *p; ++p)
            out << QString::fromUtf8(*p);
        return out;
    }

    // The schema argument is ignored; only a non-empty name filters, by exact match.
    QVector<MetaObject> objects(MetaKind kind, const QString &, const QString &name) override
    {
        open();
        QVector<MetaObject> out;
        // Procedures are never listed for this kind; the list comes back empty.
        if (kind == MetaKind::Procedures)
            return out;
        mongoc_database_t *db = mongoc_client_get_database(m_client.get(), database().constData());
        CursorPtr cursor(mongoc_database_find_collections_with_opts(db, nullptr));
        const bson_t *doc = nullptr;
        while (mongoc_cursor_next(cursor.get(), &doc)) {
            bson_iter_t it;
            QString n, type = QStringLiteral("collection");
            if (bson_iter_init_find(&it, doc, "name") && BSON_ITER_HOLDS_UTF8(&it))
                n = QString::fromUtf8(bson_iter_utf8(&it, nullptr));
            if (bson_iter_init_find(&it, doc, "type") && BSON_ITER_HOLDS_UTF8(&it))
                type = QString::fromUtf8(bson_iter_utf8(&it, nullptr));
            if (!name.isEmpty() && n != name)
                continue;
            // Collections of type "view" become VIEW and all others TABLE, and a "system." prefix
            // overrides either to SYSTEM TABLE. The Views listing keeps only VIEW rows, while the
            // Tables listing keeps every collection.
            QString t =
                type == QLatin1String("view") ? QStringLiteral("VIEW") : QStringLiteral("TABLE");
            if (n.startsWith(QLatin1String("system.")))
                t = QStringLiteral("SYSTEM TABLE");
            if (kind == MetaKind::Views && t != QLatin1String("VIEW"))
                continue;
            // The catalog is the database name, and the schema is left empty.
            out.append({QString::fromUtf8(database()), QString(), n, t});
        }
        bson_error_t err;
        // The error is checked after the loop, because mongoc_cursor_next returns false both at
        // the end and on failure. The cursor is freed before its database handle.
        const bool failed = mongoc_cursor_error(cursor.get(), &err);
        cursor.reset();
        mongoc_database_destroy(db);
        if (failed)
            throw DbError(QStringLiteral("Listing collections failed"), text(err));
        return out;
    }

    StackFeatures features() const override { return m_features; }

private:
    // Commands run against "admin" when no database is configured.
    QByteArray database() const
    {
        return m_settings.database.isEmpty() ? QByteArrayLiteral("admin")
                                             : utf8(m_settings.database);
    }

    static BsonPtr parse(const QString &json)
    {
        // Leading and trailing whitespace are dropped before parsing; the parser's message becomes
        // the detail of the DbError.
        const QByteArray data = utf8(json.trimmed());
        bson_error_t err;
        BsonPtr doc(bson_new_from_json(reinterpret_cast<const uint8_t *>(data.constData()),
                                       data.size(), &err));
        if (!doc)
            throw DbError(QStringLiteral("The command is not a valid JSON document"), text(err));
        return doc;
    }

    UniSettings m_settings;
    std::shared_ptr<mongoc_client_t> m_client;
    StackFeatures m_features;
};

} // namespace

MongoAddress mongoAddress(const UniSettings &settings)
{
    // Builds the same URI as open(), login included, and reads back what the driver parsed: the
    // first host, the database, the user, the password and the options as JSON. No connection is
    // made.
    initDriver();
    UriPtr uri = buildUri(settings, true);
    MongoAddress a;
    if (const mongoc_host_list_t *h = mongoc_uri_get_hosts(uri.get())) {
        a.host = QString::fromUtf8(h->host);
        a.port = h->port;
    }
    a.database = QString::fromUtf8(mongoc_uri_get_database(uri.get()));
    a.username = QString::fromUtf8(mongoc_uri_get_username(uri.get()));
    a.password = QString::fromUtf8(mongoc_uri_get_password(uri.get()));
    if (const bson_t *o = mongoc_uri_get_options(uri.get()))
        a.optionsJson = bsonJson(o);
    return a;
}

std::unique_ptr<ConnectionStack> makeMongoStack(const UniSettings &settings)
{
    // The stack starts closed; its first open() or command connects.
    return std::make_unique<MongoStack>(settings);
}

} // namespace lv
