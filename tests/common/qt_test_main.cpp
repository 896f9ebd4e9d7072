// Shared main of the Qt test suites: an offscreen QApplication around GoogleTest.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/no_gl.h"

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    use_no_gl_integration();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
