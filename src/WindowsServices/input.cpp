/*
 * Simulates the mouse and keyboard side of a windowing system. Cursor, confinement, capture, the
 * call log and pending raw packets sit in one process-wide InputState behind a mutex; keyboard
 * state and raw input registrations belong to each thread. Raw input travels in three steps:
 * sendRawMouseInput() stores a packet and posts its handle, getRawInputData() copies it out, and
 * noteDefaultProcedure() frees it. The mutex is not recursive, so functions holding it append to
 * the log directly instead of calling recordCall().
 */
#include <WindowsServices/input.h>

#include <WindowsServices/call_log_internal.h>
#include <WindowsServices/errors.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/services_internal.h>
#include <WindowsServices/windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace WindowsServices {

// The address is the handle that callers see, so the map owns it by unique_ptr and the address
// stays put until the packet is erased.
struct RawInputObject
{
    RawInput packet;
};

namespace {

struct InputState
{
    std::mutex mutex;
    Point cursor{ 960, 540 };
    bool clipped = false;
    Rect clip;
    CursorHandle shape = arrowCursor();
    WindowHandle capture = nullptr;
    std::vector<LayerCall> calls;
    // Packets not yet released by the default window procedure. Bounded, as a window procedure that
    // never passes Input on would otherwise keep them forever.
    std::unordered_map<RawInputHandle, std::unique_ptr<RawInputObject>> packets;
    std::deque<RawInputHandle> packetOrder;
};

constexpr size_t MaximumPendingPackets = 1024;

InputState &state()
{
    static InputState instance;
    return instance;
}

thread_local std::array<uint8_t, 256> t_keyboard{};
thread_local std::vector<RawInputDevice> t_rawDevices;

Rect screenRect()
{
    return Rect{ 0, 0, systemMetric(SystemMetric::ScreenWidth), systemMetric(SystemMetric::ScreenHeight) };
}

// The caller must hold s.mutex.
Rect confinementLocked(const InputState &s)
{
    return s.clipped ? s.clip : screenRect();
}

} // namespace

namespace Private {

void recordCall(const LayerCall &call)
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back(call);
}

void noteDefaultProcedure(WindowHandle window, uint32_t message, WParam, LParam lParam)
{
    // recordCall() takes and releases the mutex itself, so it has to run before the lock below;
    // the other order would deadlock.
    recordCall({ .kind = LayerCall::Kind::DefaultProcedure, .window = window, .value = message });
    if (message != MessageId::Input)
        return;
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    // The handle serves only as a lookup key and is never dereferenced, so an unknown lParam
    // erases nothing. Map and order queue shrink together.
    const auto handle = reinterpret_cast<RawInputHandle>(lParam);
    if (s.packets.erase(handle) != 0)
        std::erase(s.packetOrder, handle);
}

} // namespace Private

std::vector<LayerCall> layerCalls()
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    return s.calls;
}

void clearLayerCalls()
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
}

bool getCursorPos(Point &point)
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    point = s.cursor;
    return true;
}

bool setCursorPos(int x, int y)
{
    Point moved;
    WindowHandle capture = nullptr;
    {
        // This block limits the lock: the window lookup and the posting below run without the
        // mutex, on copies of position and capture.
        InputState &s = state();
        std::lock_guard lock(s.mutex);
        // The log keeps the position as asked, before clamping, even when the cursor then does not
        // move.
        s.calls.push_back({ .kind = LayerCall::Kind::SetCursorPos, .point = Point{ x, y } });
        const Rect bounds = confinementLocked(s);
        // Right and bottom edges are exclusive: in bounds 0 to 1920, x = 5000 becomes 1919. The
        // inner max keeps the upper limit from falling below the lower one for an empty rectangle,
        // which std::clamp does not allow.
        moved.x = std::clamp(x, bounds.left, std::max(bounds.left, bounds.right - 1));
        moved.y = std::clamp(y, bounds.top, std::max(bounds.top, bounds.bottom - 1));
        if (moved == s.cursor)
            return true;
        s.cursor = moved;
        if (s.capture && isWindow(s.capture))
            capture = s.capture;
    }
    // The system tells the window under the cursor that it moved.
    const WindowHandle target = capture ? capture : windowAtClientPoint(moved);
    Point client = moved;
    if (target && screenToClient(target, client)) {
        // Packs x into the low 16 bits and y into the next 16: x = -1, y = 5 gives 0x0005FFFF, so
        // a receiver must read each half as signed.
        const auto position = static_cast<LParam>((client.x & 0xFFFF) | ((client.y & 0xFFFF) << 16));
        postMessage(target, MessageId::MouseMove, 0, position);
    }
    return true;
}

bool clipCursor(const Rect *rect)
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    LayerCall call{ .kind = LayerCall::Kind::ClipCursor };
    if (!rect) {
        s.clipped = false;
        s.calls.push_back(call);
        return true;
    }
    const Rect screen = screenRect();
    Rect clip{ std::max(rect->left, screen.left), std::max(rect->top, screen.top), std::min(rect->right, screen.right),
               std::min(rect->bottom, screen.bottom) };
    // A reversed rectangle becomes an empty one: left 300 and right 200 give right 300, which pins
    // x at 300.
    clip.right = std::max(clip.right, clip.left);
    clip.bottom = std::max(clip.bottom, clip.top);
    call.rect = clip;
    call.hasRect = true;
    s.calls.push_back(call);
    s.clipped = true;
    s.clip = clip;
    // The cursor is pulled inside the new confinement at once, without the MouseMove that
    // setCursorPos() would post.
    s.cursor.x = std::clamp(s.cursor.x, clip.left, std::max(clip.left, clip.right - 1));
    s.cursor.y = std::clamp(s.cursor.y, clip.top, std::max(clip.top, clip.bottom - 1));
    return true;
}

bool getClipCursor(Rect &rect)
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    rect = confinementLocked(s);
    return true;
}

CursorHandle setCursor(CursorHandle cursor)
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back({ .kind = LayerCall::Kind::SetCursor, .cursor = cursor });
    return std::exchange(s.shape, cursor);
}

CursorHandle getCursor()
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    return s.shape;
}

WindowHandle setCapture(WindowHandle window)
{
    if (!isWindow(window)) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return nullptr;
    }
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back({ .kind = LayerCall::Kind::SetCapture, .window = window });
    const WindowHandle previous = std::exchange(s.capture, window);
    // Validity is checked on reading, as s.capture may still hold the handle of a window destroyed
    // meanwhile.
    return previous && isWindow(previous) ? previous : nullptr;
}

bool releaseCapture()
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    // Logged before the field is cleared, so that the entry names the window losing the capture,
    // or null if there was none.
    s.calls.push_back({ .kind = LayerCall::Kind::ReleaseCapture, .window = s.capture });
    s.capture = nullptr;
    return true;
}

WindowHandle getCapture()
{
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    return s.capture && isWindow(s.capture) ? s.capture : nullptr;
}

int16_t getKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    const uint8_t key = t_keyboard[static_cast<size_t>(virtualKey)];
    // Moves bit 0x80 up to the sign bit: 0x81 becomes 0x8001, which is -32767 as int16_t.
    return static_cast<int16_t>(((key & 0x80) ? 0x8000 : 0) | (key & 0x01));
}

bool getKeyboardState(uint8_t *state256)
{
    if (!state256) {
        setLastError(ErrorCode::InvalidParameter);
        return false;
    }
    std::memcpy(state256, t_keyboard.data(), t_keyboard.size());
    return true;
}

bool setKeyboardState(const uint8_t *state256)
{
    if (!state256) {
        setLastError(ErrorCode::InvalidParameter);
        return false;
    }
    std::memcpy(t_keyboard.data(), state256, t_keyboard.size());
    return true;
}

bool registerRawInputDevices(const RawInputDevice *devices, uint32_t count, uint32_t structureSize)
{
    if (!devices || count == 0 || structureSize != sizeof(RawInputDevice)) {
        setLastError(ErrorCode::InvalidParameter);
        return false;
    }
    // All entries are checked before the first is applied, so one bad entry leaves the
    // registrations untouched.
    for (uint32_t i = 0; i < count; ++i) {
        const RawInputDevice &device = devices[i];
        const bool remove = (device.flags & RawInputFlag::Remove) != 0;
        if ((remove && device.target) || (!remove && device.target && !isWindow(device.target))) {
            setLastError(ErrorCode::InvalidParameter);
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const RawInputDevice &device = devices[i];
        Private::recordCall({ .kind = LayerCall::Kind::RegisterRawInput, .window = device.target, .value = device.flags });
        // Each usage pair has one registration: a new one replaces the old, and a Remove ends with
        // this step.
        std::erase_if(t_rawDevices, [&](const RawInputDevice &known) {
            return known.usagePage == device.usagePage && known.usage == device.usage;
        });
        if (!(device.flags & RawInputFlag::Remove))
            t_rawDevices.push_back(device);
    }
    return true;
}

std::vector<RawInputDevice> registeredRawInputDevices()
{
    return t_rawDevices;
}

uint32_t getRawInputData(RawInputHandle handle, uint32_t command, void *data, uint32_t *size, uint32_t headerSize)
{
    constexpr uint32_t Failed = 0xFFFFFFFF;
    if (!size || command != RawInputCommand || headerSize != sizeof(RawInputHeader)) {
        setLastError(ErrorCode::InvalidParameter);
        return Failed;
    }
    InputState &s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.packets.find(handle);
    if (it == s.packets.end()) {
        setLastError(ErrorCode::InvalidHandle);
        return Failed;
    }
    const uint32_t packetSize = it->second->packet.header.size;
    // The size query is answered before *size is read, so the caller need not set it.
    if (!data) {
        *size = packetSize;
        return 0;
    }
    if (*size < packetSize) {
        *size = packetSize;
        setLastError(ErrorCode::InsufficientBuffer);
        return Failed;
    }
    // Copying leaves the packet in place, so it can be fetched again until it is released.
    std::memcpy(data, &it->second->packet, packetSize);
    return packetSize;
}

int sendRawMouseInput(int32_t lastX, int32_t lastY, uint16_t flags)
{
    int reached = 0;
    for (const RawInputDevice &device : t_rawDevices) {
        // A registration without a target stays in the list but receives nothing here, and a
        // window destroyed since registering is skipped.
        if (device.usagePage != 0x01 || device.usage != 0x02 || !device.target || !isWindow(device.target))
            continue;
        auto object = std::make_unique<RawInputObject>();
        object->packet.header.type = RawInputTypeMouse;
        object->packet.header.size = sizeof(RawInput);
        object->packet.mouse.flags = flags;
        object->packet.mouse.lastX = lastX;
        object->packet.mouse.lastY = lastY;
        // Taken before std::move, after which object.get() would be null.
        const RawInputHandle handle = object.get();
        {
            InputState &s = state();
            std::lock_guard lock(s.mutex);
            // When 1024 packets are pending the oldest is dropped, and fetching it then fails with
            // InvalidHandle.
            if (s.packetOrder.size() >= MaximumPendingPackets) {
                s.packets.erase(s.packetOrder.front());
                s.packetOrder.pop_front();
            }
            s.packets.emplace(handle, std::move(object));
            s.packetOrder.push_back(handle);
        }
        // Posted only once the packet is stored and the mutex released, so whoever handles the
        // message can look the packet up.
        postMessage(device.target, MessageId::Input, 0, reinterpret_cast<LParam>(handle));
        ++reached;
    }
    return reached;
}

} // namespace WindowsServices
