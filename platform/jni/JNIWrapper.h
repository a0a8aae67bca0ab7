// A thin layer over JNI: the entry points of a virtual machine library loaded
// at run time, the JNI environment of each thread, Java classes and static
// methods looked up by name and signature, argument lists and the string
// conversions. Callers never touch jobject lifetimes themselves.
#pragma once

#include <jni.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// A failure of the layer or of the Java code it called; the text is meant for
// the user as it stands ("class X not found.").
class EJavaException : public std::runtime_error {
public:
    explicit EJavaException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace lv::jni {

using CreateJavaVMFn = jint (*)(JavaVM **, void **, void *);
using GetDefaultJavaVMInitArgsFn = jint (*)(void *);
using GetCreatedJavaVMsFn = jint (*)(JavaVM **, jsize, jsize *);

// The three entry points of the loaded virtual machine library, bound by name.
// Process-wide; all null until a library is loaded.
struct EntryPoints {
    CreateJavaVMFn createJavaVM = nullptr;
    GetDefaultJavaVMInitArgsFn getDefaultJavaVMInitArgs = nullptr;
    GetCreatedJavaVMsFn getCreatedJavaVMs = nullptr;
    bool resolved() const { return createJavaVM && getDefaultJavaVMInitArgs && getCreatedJavaVMs; }
};
EntryPoints &entryPoints();

// The machine running in this process, null until one was started.
JavaVM *runningVm();
// Called by the runtime once it started (or destroyed) the machine: the
// environment belongs to the calling thread.
void setRunningVm(JavaVM *vm, JNIEnv *creatorEnv);

// Starts the process's machine when a thread asks for an environment and none
// runs yet. This layer cannot find or start a runtime itself: the Java runtime
// above it installs the starter (connectors/JavaRuntime), so nothing here ever
// calls up into the code that uses it.
using MachineStarter = void (*)();
void setMachineStarter(MachineStarter starter);

// The JNI environment of the calling thread. The first call in a process
// runs the installed starter when no machine runs yet; a thread other than
// the one that started it is attached on first use and detached when it ends.
JNIEnv *env();

// Throws EJavaException when a Java exception is pending (and clears it): a
// pending exception would make every later JNI call undefined.
void throwPendingException(JNIEnv *e, const QString &context);

// Java strings are made from and read as UTF-16, so every character, also
// outside the Basic Multilingual Plane, crosses unchanged. A null string
// reads as an empty text.
jstring newString(JNIEnv *e, const QString &text);
QString toQString(JNIEnv *e, jstring s);
// A Java String[] as a list of the same length and order; null elements read
// as empty texts, a null array as an empty list.
QStringList toStringList(JNIEnv *e, jobjectArray array);

// Owns one local reference. Our threads are not inside a native method, so no
// frame ever frees local references for us.
class LocalRef {
public:
    LocalRef() = default;
    LocalRef(JNIEnv *e, jobject o) : m_env(e), m_obj(o) {}
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    LocalRef(LocalRef &&other) noexcept : m_env(other.m_env), m_obj(other.m_obj)
    {
        other.m_obj = nullptr;
    }
    ~LocalRef()
    {
        if (m_obj)
            m_env->DeleteLocalRef(m_obj);
    }
    jobject get() const { return m_obj; }

private:
    JNIEnv *m_env = nullptr;
    jobject m_obj = nullptr;
};

} // namespace lv::jni

// A started virtual machine.
class TJavaVM {
public:
    explicit TJavaVM(JavaVM *vm) : m_vm(vm) {}
    JavaVM *vm() const { return m_vm; }
    // Runs the static main(String[]) of a class; a Java exception comes back
    // as EJavaException.
    void CallMain(const QString &className, const QStringList &args);
    // Waits until the machine's last non-daemon thread ends and destroys it.
    void Wait();
    // Asks the machine to exit the process with the given code.
    void CallExit(int val);

private:
    JavaVM *m_vm;
};

// A Java class looked up by name ("pkg.Name" or "pkg/Name"); holds a global
// reference, so it may be kept across calls.
class TJavaClass {
public:
    explicit TJavaClass(const QString &name);
    ~TJavaClass();
    TJavaClass(const TJavaClass &) = delete;
    TJavaClass &operator=(const TJavaClass &) = delete;
    jclass handle() const { return m_class; }
    QString name() const { return m_name; }

private:
    QString m_name;
    jclass m_class = nullptr;
};

// Arguments of one call. Strings made here are freed with the list.
class TJavaParams {
public:
    TJavaParams() = default;
    TJavaParams(const TJavaParams &) = delete;
    TJavaParams &operator=(const TJavaParams &) = delete;
    void addString(const QString &value);
    void addInt(jint value);
    const jvalue *values() const { return m_values.data(); }
    // The parameter part of a JNI signature: "(Ljava/lang/String;I)".
    QString signature() const { return QLatin1Char('(') + m_signature + QLatin1Char(')'); }

private:
    std::vector<jvalue> m_values;
    std::vector<lv::jni::LocalRef> m_refs;
    QString m_signature;
};

// A static method of a class, looked up by name and JNI signature.
class TJavaMethod {
public:
    TJavaMethod(const TJavaClass &cls, const QString &name, const QString &signature);
    TJavaMethod(const TJavaMethod &) = delete;
    TJavaMethod &operator=(const TJavaMethod &) = delete;

    jint callInt(const TJavaParams *params = nullptr) const;
    QString callString(const TJavaParams *params = nullptr) const;
    QStringList callStringArray(const TJavaParams *params = nullptr) const;
    void callVoid(const TJavaParams *params = nullptr) const;
    jmethodID id() const { return m_method; }

private:
    QString context() const;
    jclass m_class;
    QString m_className;
    QString m_name;
    QString m_signature;
    jmethodID m_method = nullptr;
};
