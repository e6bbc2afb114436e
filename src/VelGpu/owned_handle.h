#pragma once

#include <VelGpu/handle.h>

#include <utility>

namespace VelGpu {

class VulkanGraphicsApi;

namespace Private {
// The delete operation of each kind, with the kind's own steps before it (a mapping still held is
// released, a recorder's unfinished command buffer is freed). A null or stale handle does nothing.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Instance_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Adapter_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Device_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Surface_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Swapchain_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Texture_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<TextureView_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Buffer_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<ShaderModule_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<PipelineLayout_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<BindGroupLayout_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<BindGroup_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<GraphicsPipeline_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<ComputePipeline_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<RayTracingPipeline_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<GpuSemaphore_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<CommandRecorder_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<RenderPassCommandRecorder_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<CommandBuffer_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Sampler_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Fence_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<AccelerationStructure_t> &handle);
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<YCbCrConversion_t> &handle);

struct NoState {
};
} // namespace Private

// The one owner of a GPU object behind every wrapper: the graphics API, the device the object
// belongs to (null for kinds without one), the object's handle and whatever the wrapper keeps
// with it (State). Deleting goes through the kind's delete operation, only for a valid handle,
// and State is cleared after it, so a wrapper built on it defaults its special members. Moving
// leaves the source empty; moving onto itself changes nothing.
template<typename Tag, typename State = Private::NoState>
class OwnedHandle
{
public:
    OwnedHandle() = default;
    OwnedHandle(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<Tag> &handle, State state = State())
        : m_api(api)
        , m_device(device)
        , m_handle(handle)
        , m_state(std::move(state))
    {
    }
    ~OwnedHandle() { reset(); }

    OwnedHandle(OwnedHandle &&other) noexcept
        : m_api(std::exchange(other.m_api, nullptr))
        , m_device(std::exchange(other.m_device, {}))
        , m_handle(std::exchange(other.m_handle, {}))
        , m_state(std::exchange(other.m_state, {}))
    {
    }

    OwnedHandle &operator=(OwnedHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_api = std::exchange(other.m_api, nullptr);
            m_device = std::exchange(other.m_device, {});
            m_handle = std::exchange(other.m_handle, {});
            m_state = std::exchange(other.m_state, {});
        }
        return *this;
    }

    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    // Deletes the object when the handle is valid; the graphics API stays for later lookups.
    void reset()
    {
        if (m_handle.isValid())
            Private::deleteGpuObject(m_api, m_handle);
        m_handle = {};
        m_state = State();
    }

    VulkanGraphicsApi *api() const { return m_api; }
    const Handle<Device_t> &device() const { return m_device; }
    const Handle<Tag> &handle() const { return m_handle; }
    bool isValid() const { return m_handle.isValid(); }
    State &state() { return m_state; }
    const State &state() const { return m_state; }

private:
    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<Tag> m_handle;
    [[no_unique_address]] State m_state;
};

} // namespace VelGpu
