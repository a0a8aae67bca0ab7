// Linked into the widget suites only: their application object is a
// QApplication.
#include <QApplication>

#include "TestSupport.h"

namespace {

QCoreApplication *makeWidgetApplication(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

const bool registered = [] {
    lv::test::registerWidgetApplicationFactory(&makeWidgetApplication);
    return true;
}();

} // namespace
