#pragma once

#include <renderer/brisel/brisel_renderer.h>

class BriselWindowQt;
class QMouseEvent;
class QWindow;

// The application's renderer bound to the program's Qt render window.
class BriselRendererQt : public tav::brisel::BriselRenderer
{
public:
    // Neither the window nor the camera is owned; both must outlive the renderer.
    BriselRendererQt(BriselWindowQt *window, const tav::StereoCamera &camera, tav::brisel::RendererCallback callback);
    ~BriselRendererQt() override;

    // The Qt window the renderer draws into.
    QWindow *window() const;

    // Hands a press, release or move to the renderer's mouse handling as the framework's event;
    // other types are dropped.
    void forwardMouseEvent(QMouseEvent *event);
};
