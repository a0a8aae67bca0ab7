/*
 * Implements the JNI layer: the running machine and its starter sit in process-wide atomics, each
 * thread's JNIEnv is cached in a thread-local record, and a pending Java exception is turned into
 * EJavaException. env() is where TJavaVM, TJavaClass, TJavaParams and TJavaMethod get their
 * environment. It reuses the thread's cached one, runs the installed starter when no machine is
 * registered, and otherwise asks the machine for the thread's environment or attaches the thread.
 * A class is held by a global reference, its static method id is resolved against it, and each
 * call checks for a pending exception straight after the JNI call.
 */
#include "JNIWrapper.h"

#include <atomic>

namespace lv::jni {

namespace {

// Atomic because env() on any thread reads these while setRunningVm or setMachineStarter may store
// them from another.
std::atomic<JavaVM *> g_vm{nullptr};
std::atomic<MachineStarter> g_starter{nullptr};

// The environment of one thread. A thread we attached is detached when it
// ends, so the machine does not keep a dead thread's Java side alive.
struct ThreadEnv {
    JNIEnv *env = nullptr;
    // True only when env() itself attached the thread; the creator thread registered through
    // setRunningVm and threads found already attached are never detached here.
    bool attachedHere = false;
    ~ThreadEnv()
    {
        // Once the machine is unregistered, as after TJavaVM::Wait, no detach is tried.
        JavaVM *vm = g_vm.load();
        if (attachedHere && vm)
            vm->DetachCurrentThread();
    }
};

thread_local ThreadEnv t_env;

// Each of the three steps that can fail clears its own exception and falls back to the plain text,
// so no exception is left pending for the caller.
QString describeThrowable(JNIEnv *e, jthrowable t)
{
    // Throwable.toString() gives the class and the message; a failure while
    // asking is cleared and reported without the text.
    LocalRef cls(e, e->FindClass("java/lang/Throwable"));
    if (!cls.get()) {
        e->ExceptionClear();
        return QStringLiteral("a Java exception");
    }
    jmethodID toString =
        e->GetMethodID(static_cast<jclass>(cls.get()), "toString", "()Ljava/lang/String;");
    if (!toString) {
        e->ExceptionClear();
        return QStringLiteral("a Java exception");
    }
    LocalRef text(e, e->CallObjectMethod(t, toString));
    if (e->ExceptionCheck()) {
        e->ExceptionClear();
        return QStringLiteral("a Java exception");
    }
    return toQString(e, static_cast<jstring>(text.get()));
}

} // namespace

EntryPoints &entryPoints()
{
    static EntryPoints points;
    return points;
}

JavaVM *runningVm()
{
    return g_vm.load();
}

void setMachineStarter(MachineStarter starter)
{
    g_starter.store(starter);
}

void setRunningVm(JavaVM *vm, JNIEnv *creatorEnv)
{
    g_vm.store(vm);
    // The creator thread gets its environment at creation, so it is cached directly; other threads
    // keep their cached pointers, but env() drops them once g_vm is null.
    t_env.env = creatorEnv;
    t_env.attachedHere = false;
}

JNIEnv *env()
{
    // A cached environment counts only while a machine is registered; after Wait the stale pointer
    // is discarded below.
    if (t_env.env && g_vm.load())
        return t_env.env;
    t_env.env = nullptr;
    JavaVM *vm = g_vm.load();
    if (!vm) {
        if (MachineStarter start = g_starter.load())
            start();
        // A starter that registers the machine from this thread through setRunningVm has already
        // filled t_env.env.
        if (t_env.env)
            return t_env.env;
        vm = g_vm.load();
        if (!vm)
            throw EJavaException(QStringLiteral("The Java virtual machine is not running."));
    }
    void *e = nullptr;
    // GetEnv succeeds for a thread that is already attached; it is not marked attachedHere, so it
    // is not detached when it ends.
    if (vm->GetEnv(&e, JNI_VERSION_1_2) == JNI_OK) {
        t_env.env = static_cast<JNIEnv *>(e);
        return t_env.env;
    }
    if (vm->AttachCurrentThread(&e, nullptr) != JNI_OK)
        throw EJavaException(
            QStringLiteral("Could not attach the thread to the Java virtual machine."));
    t_env.env = static_cast<JNIEnv *>(e);
    t_env.attachedHere = true;
    return t_env.env;
}

void throwPendingException(JNIEnv *e, const QString &context)
{
    if (!e->ExceptionCheck())
        return;
    // The exception must be taken and cleared before describeThrowable makes JNI calls, which may
    // not run with one pending.
    LocalRef t(e, e->ExceptionOccurred());
    e->ExceptionClear();
    QString text = describeThrowable(e, static_cast<jthrowable>(t.get()));
    // With context "pkg.Main.run" and text "java.lang.IllegalStateException: x", the message is
    // "pkg.Main.run: java.lang.IllegalStateException: x"; an empty context gives the text alone.
    throw EJavaException(context.isEmpty() ? text : context + QStringLiteral(": ") + text);
}

jstring newString(JNIEnv *e, const QString &text)
{
    // QString's UTF-16 units go in as they are, and size() counts units, so a character outside
    // the BMP counts 2.
    jstring s = e->NewString(reinterpret_cast<const jchar *>(text.utf16()), text.size());
    if (!s)
        throwPendingException(e, QStringLiteral("Could not create a Java string"));
    return s;
}

QString toQString(JNIEnv *e, jstring s)
{
    if (!s)
        return QString();
    const jsize length = e->GetStringLength(s);
    // GetStringLength also counts UTF-16 units, so the buffer fits GetStringRegion exactly.
    QString text(length, Qt::Uninitialized);
    e->GetStringRegion(s, 0, length, reinterpret_cast<jchar *>(text.data()));
    throwPendingException(e, QStringLiteral("Could not read a Java string"));
    return text;
}

QStringList toStringList(JNIEnv *e, jobjectArray array)
{
    QStringList list;
    if (!array)
        return list;
    const jsize count = e->GetArrayLength(array);
    list.reserve(count);
    for (jsize i = 0; i < count; ++i) {
        // Each element's local reference is freed at the end of its iteration, so a long array
        // does not pile up local references.
        LocalRef item(e, e->GetObjectArrayElement(array, i));
        throwPendingException(e, QStringLiteral("Could not read a Java array"));
        list.append(toQString(e, static_cast<jstring>(item.get())));
    }
    return list;
}

} // namespace lv::jni

using lv::jni::LocalRef;

// ---------------------------------------------------------------------------

void TJavaVM::CallMain(const QString &className, const QStringList &args)
{
    TJavaClass cls(className);
    // Class and method are resolved first, so a missing one throws before any array is built.
    TJavaMethod main(cls, QStringLiteral("main"), QStringLiteral("([Ljava/lang/String;)V"));
    JNIEnv *e = lv::jni::env();
    LocalRef stringClass(e, e->FindClass("java/lang/String"));
    lv::jni::throwPendingException(e, QString());
    LocalRef array(e,
                   e->NewObjectArray(args.size(), static_cast<jclass>(stringClass.get()), nullptr));
    lv::jni::throwPendingException(e, QString());
    for (int i = 0; i < args.size(); ++i) {
        LocalRef s(e, lv::jni::newString(e, args.at(i)));
        e->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), i, s.get());
        lv::jni::throwPendingException(e, QString());
    }
    jvalue arg;
    arg.l = array.get();
    e->CallStaticVoidMethodA(cls.handle(), main.id(), &arg);
    lv::jni::throwPendingException(e, className);
}

void TJavaVM::Wait()
{
    if (!m_vm)
        return;
    JavaVM *vm = m_vm;
    // Cleared before DestroyJavaVM, which blocks, so a second Wait returns at once.
    m_vm = nullptr;
    vm->DestroyJavaVM();
    // Unregisters the machine and this thread's environment, so a later env() runs the starter
    // again.
    lv::jni::setRunningVm(nullptr, nullptr);
}

void TJavaVM::CallExit(int val)
{
    TJavaClass system(QStringLiteral("java.lang.System"));
    TJavaMethod exitMethod(system, QStringLiteral("exit"), QStringLiteral("(I)V"));
    TJavaParams params;
    params.addInt(val);
    exitMethod.callVoid(&params);
}

// ---------------------------------------------------------------------------

TJavaClass::TJavaClass(const QString &name) : m_name(name)
{
    JNIEnv *e = lv::jni::env();
    // "java.lang.System" becomes "java/lang/System", the form FindClass takes; name is const, so a
    // copy is changed.
    QByteArray internal = QString(name).replace(QLatin1Char('.'), QLatin1Char('/')).toUtf8();
    LocalRef local(e, e->FindClass(internal.constData()));
    // A failed FindClass returns null with an exception pending; it is cleared and replaced by the
    // readable message.
    if (!local.get() || e->ExceptionCheck()) {
        e->ExceptionClear();
        throw EJavaException(QStringLiteral("class ") + name + QStringLiteral(" not found."));
    }
    // The global reference outlives the local one, which LocalRef frees at the end of the
    // constructor.
    m_class = static_cast<jclass>(e->NewGlobalRef(local.get()));
    if (!m_class)
        lv::jni::throwPendingException(e, QStringLiteral("class ") + name);
}

TJavaClass::~TJavaClass()
{
    JavaVM *vm = lv::jni::runningVm();
    if (m_class && vm) {
        void *e = nullptr;
        // Only a thread that is already attached deletes the reference; the destructor never
        // attaches one.
        if (vm->GetEnv(&e, JNI_VERSION_1_2) == JNI_OK)
            static_cast<JNIEnv *>(e)->DeleteGlobalRef(m_class);
    }
}

// ---------------------------------------------------------------------------

void TJavaParams::addString(const QString &value)
{
    JNIEnv *e = lv::jni::env();
    jvalue v;
    v.l = lv::jni::newString(e, value);
    // m_refs keeps the Java string alive until the list is destroyed, because m_values holds only
    // the raw reference.
    m_refs.emplace_back(e, v.l);
    m_values.push_back(v);
    m_signature += QStringLiteral("Ljava/lang/String;");
}

void TJavaParams::addInt(jint value)
{
    jvalue v;
    v.i = value;
    m_values.push_back(v);
    m_signature += QLatin1Char('I');
}

// ---------------------------------------------------------------------------

TJavaMethod::TJavaMethod(const TJavaClass &cls, const QString &name, const QString &signature)
    : m_class(cls.handle()), m_className(cls.name()), m_name(name), m_signature(signature)
{
    JNIEnv *e = lv::jni::env();
    // Only static methods are looked up, matching the CallStatic calls below.
    m_method =
        e->GetStaticMethodID(m_class, name.toUtf8().constData(), signature.toUtf8().constData());
    if (!m_method || e->ExceptionCheck()) {
        e->ExceptionClear();
        throw EJavaException(QStringLiteral("method ") + name + signature +
                             QStringLiteral(" not found."));
    }
}

QString TJavaMethod::context() const
{
    return m_className + QLatin1Char('.') + m_name;
}

jint TJavaMethod::callInt(const TJavaParams *params) const
{
    JNIEnv *e = lv::jni::env();
    // Null params passes no argument array, for a method without parameters.
    jint result = e->CallStaticIntMethodA(m_class, m_method, params ? params->values() : nullptr);
    lv::jni::throwPendingException(e, context());
    return result;
}

QString TJavaMethod::callString(const TJavaParams *params) const
{
    JNIEnv *e = lv::jni::env();
    LocalRef result(
        e, e->CallStaticObjectMethodA(m_class, m_method, params ? params->values() : nullptr));
    lv::jni::throwPendingException(e, context());
    return lv::jni::toQString(e, static_cast<jstring>(result.get()));
}

QStringList TJavaMethod::callStringArray(const TJavaParams *params) const
{
    JNIEnv *e = lv::jni::env();
    LocalRef result(
        e, e->CallStaticObjectMethodA(m_class, m_method, params ? params->values() : nullptr));
    lv::jni::throwPendingException(e, context());
    return lv::jni::toStringList(e, static_cast<jobjectArray>(result.get()));
}

void TJavaMethod::callVoid(const TJavaParams *params) const
{
    JNIEnv *e = lv::jni::env();
    e->CallStaticVoidMethodA(m_class, m_method, params ? params->values() : nullptr);
    lv::jni::throwPendingException(e, context());
}
