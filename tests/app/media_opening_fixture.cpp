/*
 * Runs the initializer in a temporary working directory, puts the old one back afterwards, and
 * pumps Qt's events until a released decode adds a showImage call or ten seconds pass.
 */
#include "media_opening_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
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
    // Leaves the temporary folder before the workingFolder member, destroyed after this body,
    // deletes it.
    QDir::setCurrent(previousWorkingFolder);
}

bool MediaOpeningTest::finishHeldDecode()
{
    const int shown = log.count("showImage");
    renderer().endImageDecode();
    const QDeadlineTimer deadline(10000);
    while (log.count("showImage") == shown && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return log.count("showImage") > shown;
}

} // namespace OkrelTest
