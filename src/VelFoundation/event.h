#pragma once

#include <cstdint>
#include <memory>

namespace VelFoundation {

class EventReceiver;

// A small record told apart by its type number, with one flag that stops its delivery.
class Event
{
public:
    enum Type : uint16_t {
        TypeOne = 1,
        Posted = 2,
        Notifier = 3,
        Quit = 4,
        Resize = 5,
        MousePress = 6,
        MouseRelease = 7,
        MouseMove = 9,
        MouseWheel = 10,
        KeyPress = 11,
        KeyRelease = 12,
        TextInput = 13,
        Update = 14,
        DeferredDelete = 15,
        User = 4096, // this and above: user types
    };

    explicit Event(uint16_t type)
        : m_type(type)
    {
    }
    virtual ~Event() = default;

    uint16_t type() const { return m_type; }
    bool isAccepted() const { return (m_flags & AcceptedFlag) != 0; }
    void setAccepted(bool accepted)
    {
        m_flags = accepted ? static_cast<uint8_t>(m_flags | AcceptedFlag) : static_cast<uint8_t>(m_flags & ~AcceptedFlag);
    }

private:
    static constexpr uint8_t AcceptedFlag = 2;
    uint16_t m_type;
    uint8_t m_flags = 0;
};

// The queue's record of a posted event: never delivered itself.
class PostedEvent : public Event
{
public:
    PostedEvent(EventReceiver *receiver, std::unique_ptr<Event> event)
        : Event(Posted)
        , receiver(receiver)
        , wrappedEvent(std::move(event))
    {
    }

    EventReceiver *receiver;
    std::unique_ptr<Event> wrappedEvent;
};

// A socket is ready; sent to its socket notifier.
class NotifierEvent : public Event
{
public:
    NotifierEvent()
        : Event(Notifier)
    {
    }
};

class UpdateEvent : public Event
{
public:
    UpdateEvent()
        : Event(Update)
    {
    }
};

// New client-area size in pixels.
class ResizeEvent : public Event
{
public:
    ResizeEvent(uint32_t width, uint32_t height)
        : Event(Resize)
        , width(width)
        , height(height)
    {
    }

    uint32_t width;
    uint32_t height;
};

} // namespace VelFoundation
