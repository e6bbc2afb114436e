#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

// The spacenavd backend reads its socket and retries through the Qt event loop of its thread.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
