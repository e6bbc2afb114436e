#pragma once

#include <VelFoundation/object.h>

namespace Brisel {

class AspectEngine;
class Entity;

// A subsystem that does per-frame work over the scene. The engine ticks its aspects in order of
// registration, after the application layers.
class Aspect : public VelFoundation::Object
{
public:
    Aspect();
    ~Aspect() override;

    virtual void onEngineStarting() { }
    virtual void onEngineStarted() { }
    virtual void onEngineStopping() { }
    virtual void onEngineStopped() { }
    virtual void onRootEntityChanging(Entity *oldRoot, Entity *newRoot);
    // oldRoot no longer exists here: compare it, never follow it.
    virtual void onRootEntityChanged(Entity *oldRoot, Entity *newRoot);
    // The aspect's work of one frame.
    virtual void onTick() = 0;

    AspectEngine *engine() const { return m_engine; }

private:
    friend class AspectEngine;
    AspectEngine *m_engine = nullptr;
};

// A per-frame hook of the application that also sees every event the engine sees, before its
// receiver, through the inherited event().
class ApplicationLayer : public VelFoundation::Object
{
public:
    ApplicationLayer();
    ~ApplicationLayer() override;

    virtual void onAttached() { }
    virtual void onDetached() { }
    virtual void onRootEntityChanging(Entity *oldRoot, Entity *newRoot);
    virtual void onRootEntityChanged(Entity *oldRoot, Entity *newRoot);
    // The layer's work of one frame, before the aspects'.
    virtual void onUpdate() { }

    AspectEngine *engine() const { return m_engine; }

private:
    friend class AspectEngine;
    AspectEngine *m_engine = nullptr;
};

} // namespace Brisel
