// One main for every suite. Widget tests need a QApplication; it runs on the
// offscreen platform unless the caller chose another.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "TestSupport.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app = lv::test::makeApplication(argc, argv);
    return RUN_ALL_TESTS();
}
