#include "media_opening_fixture.h"

#include <QtCore/QDir>

namespace OkrelTest {

MediaOpeningTest::MediaOpeningTest()
    : previousWorkingFolder(QDir::currentPath())
{
    QDir::setCurrent(workingFolder.path());
    construct();
}

MediaOpeningTest::~MediaOpeningTest()
{
    initializer.reset();
    QDir::setCurrent(previousWorkingFolder);
}

} // namespace OkrelTest
