/*
 * Holds the list of objects the query builder knows and fills in their fields on demand from a
 * metadata provider. The provider is kept as a plain QObject pointer that a destroyed() connection
 * nulls, so each read checks for it first and does nothing, or returns false, without one. refresh
 * replaces the list, and loadFields and loadAllFields fill in only objects not read yet. A changed
 * list sends objectsChanged() then changed(); new fields send changed() alone.
 */
#include "MetadataContainer.h"

#include "MetadataProviders.h"

#include <exception>

namespace lv::qb {

void TacMetadataContainer::setMetadataProvider(TacBaseMetadataProvider *provider)
{
    // The old guard is dropped first, so the old provider's destruction can no longer null the
    // pointer to the new one.
    disconnect(m_guard);
    m_provider = provider;
    if (provider)
        m_guard = connect(provider, &QObject::destroyed, this, [this] { m_provider = nullptr; });
}

TacBaseMetadataProvider *TacMetadataContainer::metadataProvider() const
{
    return static_cast<TacBaseMetadataProvider *>(m_provider);
}

void TacMetadataContainer::refresh()
{
    TacBaseMetadataProvider *p = metadataProvider();
    if (!p)
        return;
    // The whole list is replaced, so fields read before are dropped; if LoadObjects throws, the
    // list stays as it was and no signal is sent.
    m_objects = p->LoadObjects();
    emit objectsChanged();
    emit changed();
}

void TacMetadataContainer::clear()
{
    m_objects.clear();
    emit objectsChanged();
    emit changed();
}

void TacMetadataContainer::addObject(const MetadataObject &object)
{
    m_objects.append(object);
    emit objectsChanged();
    emit changed();
}

int TacMetadataContainer::find(const QString &database, const QString &schema, const QString &name,
                               Qt::CaseSensitivity cs) const
{
    // The first match in list order wins: find("", "", "t") returns the first object named t in
    // any schema and database.
    for (int k = 0; k < m_objects.size(); ++k) {
        const MetadataObject &o = m_objects[k];
        if (o.name.compare(name, cs) != 0)
            continue;
        if (!schema.isEmpty() && o.schema.compare(schema, cs) != 0)
            continue;
        if (!database.isEmpty() && o.database.compare(database, cs) != 0)
            continue;
        return k;
    }
    return -1;
}

const QVector<MetadataField> &TacMetadataContainer::fields(int index) const
{
    // A static empty vector lets an out-of-range index still return a reference.
    static const QVector<MetadataField> none;
    if (index < 0 || index >= m_objects.size())
        return none;
    return m_objects[index].fields;
}

bool TacMetadataContainer::loadFields(const QVector<int> &indexes)
{
    TacBaseMetadataProvider *p = metadataProvider();
    if (!p)
        return false;
    bool loaded = false;
    // Only the first error is kept. The loop goes on, changed() is sent for what was read, and
    // only then is that error thrown.
    std::exception_ptr failure;
    for (int index : indexes) {
        if (index < 0 || index >= m_objects.size() || m_objects[index].fieldsLoaded)
            continue;
        MetadataObject &o = m_objects[index];
        try {
            o.fields = p->LoadFields(o);
            o.fieldsLoaded = true;
            loaded = true;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (loaded)
        emit changed();
    if (failure)
        std::rethrow_exception(failure);
    return loaded;
}

void TacMetadataContainer::loadAllFields(const std::function<void(int, int)> &progress)
{
    TacBaseMetadataProvider *p = metadataProvider();
    const int total = int(m_objects.size());
    // With no provider, or nothing left to read, progress still hears total of total, e.g. (0, 0)
    // for an empty list.
    if (!p || allFieldsLoaded()) {
        if (progress)
            progress(total, total);
        return;
    }
    // The provider reads the catalog as a whole where it can: one query per
    // kind of object, not one per object.
    try {
        // progress is called once, after the provider returns, not per object.
        p->LoadAllFields(m_objects);
    } catch (...) {
        // what was read before the failure is kept and shown
        emit changed();
        throw;
    }
    if (progress)
        progress(total, total);
    emit changed();
}

bool TacMetadataContainer::allFieldsLoaded() const
{
    for (const MetadataObject &o : m_objects)
        if (!o.fieldsLoaded)
            return false;
    return true;
}

} // namespace lv::qb
