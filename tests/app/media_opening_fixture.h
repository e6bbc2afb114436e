#pragma once

#include "media_test_support.h"
#include "renderer_initializer_fixture.h"

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace OkrelTest {

// The initializer constructed with the working directory in a folder of the test's own, so that no
// configuration file reaches it, and a media folder beside.
class MediaOpeningTest : public InitializerTest
{
protected:
    MediaOpeningTest();
    ~MediaOpeningTest() override;

    void open(const QString &relative) { initializer->openFile(media.url(relative)); }
    bool sidecarActive() const { return !initializer->m_sidecarPath.isEmpty(); }
    // Ends the decode the recording renderer holds and waits up to 10 s for the shell to show the
    // picture, as the renderer's worker wakes it; whether it was shown.
    bool finishHeldDecode();

    QTemporaryDir workingFolder;
    QString previousWorkingFolder;
    MediaFolder media;
};

} // namespace OkrelTest
