/*
 * Loads a shared library with dlopen when it is first needed and looks up its functions with
 * dlsym, turning loader failures into LibraryError texts that name the file and the feature.
 * symbol() and require() both go through handle(), so whichever runs first does the loading, and a
 * failed load is kept in m_error and thrown again with the same text.
 */
#include "os/SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace lv::os {

namespace {

QString loaderError()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

SharedLibrary::SharedLibrary(QString fileName, QString feature, Visibility visibility)
    : m_fileName(std::move(fileName)), m_feature(std::move(feature)), m_visibility(visibility)
{}

// The libraries stay loaded to the end of the process: their own threads and
// exit handlers (libcurl's, the MongoDB driver's) may still run then.
SharedLibrary::~SharedLibrary() = default;

void *SharedLibrary::handle()
{
    // Double-checked: this acquire load pairs with the release store below, so a thread that sees
    // the handle sees a loaded library, and the second check under the mutex keeps two threads
    // from both calling dlopen.
    if (void *loaded = m_handle.load(std::memory_order_acquire))
        return loaded;
    std::lock_guard lock(m_mutex);
    if (void *loaded = m_handle.load(std::memory_order_relaxed))
        return loaded;
    if (m_error.isEmpty()) {
        // Clears any earlier error so that loaderError() reports this dlopen's own failure.
        dlerror();
        const int scope = m_visibility == Visibility::Global ? RTLD_GLOBAL : RTLD_LOCAL;
        if (void *loaded = dlopen(QFile::encodeName(m_fileName).constData(), RTLD_NOW | scope)) {
            m_handle.store(loaded, std::memory_order_release);
            return loaded;
        }
        m_error = QStringLiteral("The library \"%1\" cannot be loaded (%2); it is needed for %3.")
                      .arg(m_fileName, loaderError(), m_feature);
    }
    throw LibraryError(m_error);
}

void SharedLibrary::require()
{
    handle();
}

void *SharedLibrary::symbol(const char *name)
{
    void *module = handle();
    dlerror();
    void *address = dlsym(module, name);
    if (!address)
        throw LibraryError(
            QStringLiteral("The library \"%1\" has no function %2 (%3); it is needed for "
                           "%4.")
                .arg(m_fileName, QLatin1String(name), loaderError(), m_feature));
    return address;
}

} // namespace lv::os
