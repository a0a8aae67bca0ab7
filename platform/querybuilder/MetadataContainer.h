// The metadata container: the objects and fields the builder knows, kept
// so that it can work offline once they are loaded.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

namespace lv {
class RowSource;
}

namespace lv::qb {

class TacBaseMetadataProvider;

enum class MetadataObjectKind { Table, View, Procedure, Synonym };

struct MetadataField {
    QString name;
    QString typeName; // as the server names it ("varchar", "INTEGER")
    int size = 0;     // characters or bytes; 0 when the type has none
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    bool primaryKey = false;
    bool operator==(const MetadataField &) const = default;
};

struct MetadataObject {
    QString database; // catalog; empty where the server has one per connection
    QString schema;
    QString name;
    MetadataObjectKind kind = MetadataObjectKind::Table;
    bool system = false;
    bool fieldsLoaded = false;
    QVector<MetadataField> fields;
    bool operator==(const MetadataObject &) const = default;
};

class TacMetadataContainer : public QObject {
    Q_OBJECT
public:
    explicit TacMetadataContainer(QObject *parent = nullptr) : QObject(parent) {}

    // The provider it reads from; held weakly.
    void setMetadataProvider(TacBaseMetadataProvider *provider);
    TacBaseMetadataProvider *metadataProvider() const;

    const QVector<MetadataObject> &objects() const { return m_objects; }
    // Drops what is known and reads the object list again (no fields).
    void refresh();
    void clear();
    // Objects added by hand (offline work, tests); fields as given.
    void addObject(const MetadataObject &object);

    // Index of the object with these names (an empty database or schema
    // matches any); -1 when unknown. Unquoted names of the query compare
    // case-blind.
    int find(const QString &database, const QString &schema, const QString &name,
             Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The fields of object `index` as read so far: none until they are
    // loaded. Never reads the provider.
    const QVector<MetadataField> &fields(int index) const;
    // Reads the fields of the objects at `indexes` not read yet, then sends
    // changed() once when any was read; true then. An object whose fields
    // cannot be read stays unread (asked again next time) and the first
    // error is thrown after the others are read. Without a provider nothing
    // is read.
    bool loadFields(const QVector<int> &indexes);
    bool loadFields(int index) { return loadFields(QVector<int>{index}); }
    // "Load the fields of every known object"; `progress` (may be empty)
    // gets the number done and the total after each object.
    void loadAllFields(const std::function<void(int done, int total)> &progress = {});
    bool allFieldsLoaded() const;

signals:
    // The object list or fields changed.
    void changed();
    // The object list changed (objects read, added or dropped); sent
    // before changed().
    void objectsChanged();

private:
    QVector<MetadataObject> m_objects;
    QObject *m_provider = nullptr; // guarded through m_guard
    QMetaObject::Connection m_guard;
};

} // namespace lv::qb

using TacMetadataContainer = lv::qb::TacMetadataContainer;
