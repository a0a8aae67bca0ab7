#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>

namespace lv::test {

namespace {

using AppFactory = QCoreApplication *(*)(int &, char **);

// The widget suites link Qt Widgets; the core suites must not. Widget suites
// register a factory (common/widgets/WidgetApp.cpp), so this file stays
// headless.
AppFactory &widgetFactory()
{
    static AppFactory factory = nullptr;
    return factory;
}

QHash<QString, QString> loadServiceValues()
{
    QHash<QString, QString> values;
    QString file = qEnvironmentVariable("LUMIVANE_SERVICES_ENV");
    if (file.isEmpty())
        return values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QString l = line;
        if (l.startsWith("export "))
            l = l.mid(7);
        const int eq = l.indexOf('=');
        if (eq <= 0)
            continue;
        QString value = l.mid(eq + 1);
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        values.insert(l.left(eq), value);
    }
    return values;
}

} // namespace

void registerWidgetApplicationFactory(AppFactory factory)
{
    widgetFactory() = factory;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (widgetFactory())
        return std::unique_ptr<QCoreApplication>(widgetFactory()(argc, argv));
    return std::make_unique<QCoreApplication>(argc, argv);
}

std::optional<QString> serviceValue(const char *name)
{
    const QString env = qEnvironmentVariable(name);
    if (!env.isEmpty())
        return env;
    static const QHash<QString, QString> values = loadServiceValues();
    const auto it = values.constFind(QString::fromLatin1(name));
    if (it == values.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

bool servicesRequired()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(LUMIVANE_TEST_FIXTURES)).filePath(relative);
}

} // namespace lv::test
