// Shared libraries that the program opens when a feature first needs them,
// not at start-up: the HTTP client, MongoDB, SSH, the spreadsheet writer and
// the zip reader, the PostgreSQL client. Each one pulls in many more
// libraries of its own, and loading them all before the main window shows
// doubles the start-up time and the size of an idle process.
//
// A library is one SharedLibrary (its file name and the feature that needs
// it); its functions are LazyFunction objects typed after the library's own
// header, so a call is checked against the real prototype and reads like a
// call of the function itself:
//
//     namespace lv::libs::curl {
//     inline lv::os::SharedLibrary &library()
//     {
//         static lv::os::SharedLibrary lib("libcurl.so.4", "HTTP connections");
//         return lib;
//     }
//     LV_LAZY_FUNCTION(curl_easy_init);
//     }
//
// Code inside a namespace of ours takes them with
// `using namespace lv::libs::curl;`, which hides the header's declarations
// there, macros of the header included; nothing links the library itself.
// A library that cannot be loaded ends the call with LibraryError, whose text
// names the library and the feature; a feature calls require() before it
// starts so that the error comes before any half-done work.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace lv::os {

class LibraryError : public std::runtime_error {
public:
    explicit LibraryError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class SharedLibrary {
public:
    // fileName: the name the loader looks for ("libcurl.so.4") or a path;
    // feature: what does not work without it ("HTTP connections").
    // Visibility::Global lends the library's symbols to libraries loaded
    // after it (a Java machine's own libraries need those of libjvm).
    enum class Visibility { Local, Global };
    SharedLibrary(QString fileName, QString feature, Visibility visibility = Visibility::Local);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Loads the library on first call; throws LibraryError when it cannot be
    // loaded (again on every later call, with the same text).
    void require();
    // The address of an exported name; throws LibraryError when the library
    // cannot be loaded or does not export it.
    void *symbol(const char *name);
    bool isLoaded() const { return m_handle.load(std::memory_order_acquire) != nullptr; }
    const QString &fileName() const { return m_fileName; }

private:
    void *handle();

    QString m_fileName;
    QString m_feature;
    Visibility m_visibility;
    std::atomic<void *> m_handle{nullptr};
    std::mutex m_mutex;
    QString m_error;
};

// One function of a SharedLibrary, F being its type as the library's header
// declares it. The address is looked up on the first call and kept.
template <typename F> class LazyFunction {
public:
    constexpr LazyFunction(SharedLibrary &(*library)(), const char *name)
        : m_library(library), m_name(name)
    {}

    template <typename... Args> decltype(auto) operator()(Args &&...args) const
    {
        return resolve()(std::forward<Args>(args)...);
    }

    F *resolve() const
    {
        void *address = m_address.load(std::memory_order_acquire);
        if (!address) {
            address = m_library().symbol(m_name);
            m_address.store(address, std::memory_order_release);
        }
        return reinterpret_cast<F *>(address);
    }

private:
    SharedLibrary &(*m_library)();
    const char *m_name;
    mutable std::atomic<void *> m_address{nullptr};
};

} // namespace lv::os

// Declares the function `name` of the enclosing namespace's library().
// `name` is a declarator there, not an expression: it takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LV_LAZY_FUNCTION(name)                                                                     \
    inline constinit ::lv::os::LazyFunction<decltype(::name)> name                                 \
    {                                                                                              \
        &library, #name                                                                            \
    }
// NOLINTEND(bugprone-macro-parentheses)
