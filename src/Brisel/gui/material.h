#pragma once

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelFoundation/object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

class Buffer;
class ShaderProgram;
class Texture;

// How a mesh is shaded: the shader program its pipelines run and the textures and uniform buffers
// that feed the program's descriptor bindings, each addressed by its (set, binding) pair. A material
// re-announces every change of its current shader program through its own changed; it owns none of
// the objects it points to.
class Material : public VelFoundation::Object
{
public:
    struct BindingAndTexture {
        uint32_t set = 0;
        uint32_t binding = 0;
        Texture *texture = nullptr;
        friend bool operator==(const BindingAndTexture &, const BindingAndTexture &) = default;
    };

    struct BindingAndUBO {
        uint32_t set = 0;
        uint32_t binding = 0;
        uint32_t offset = 0; // where the block begins within the buffer, in bytes
        Buffer *buffer = nullptr;
        friend bool operator==(const BindingAndUBO &, const BindingAndUBO &) = default;
    };

    // Bytes of the uniform block at (set, binding); empty when there is nothing to upload.
    using UboDataCallback = std::function<std::vector<uint8_t>(uint32_t set, uint32_t binding)>;

    Material();
    ~Material() override;

    // Shared by every material: an empty list that nothing reads.
    virtual const std::vector<std::vector<uint8_t>> &byteBlocks();

    // Replaces the texture of the first entry with this set and binding, or appends one. Setting the
    // same texture again announces nothing; a bound textures throws and the material stays as it was.
    void setTexture(uint32_t set, uint32_t binding, Texture *texture);
    // The same for uniform buffers: a found entry takes the new buffer and offset.
    void setUniformBuffer(uint32_t set, uint32_t binding, Buffer *buffer, uint32_t offset);
    // Replaces the callback (an empty one clears it) and always announces the change.
    void setUboDataCallback(UboDataCallback callback);
    UboDataCallback uboDataCallback() const;

    VelBindings::Property<ShaderProgram *> shaderProgram{ nullptr };
    VelBindings::Property<std::vector<BindingAndTexture>> textures;
    VelBindings::Property<std::vector<BindingAndUBO>> uniformBuffers;

    VelBindings::Signal<Material *> changed;
    // For users of the material to ask for an update; the material never emits it itself.
    VelBindings::Signal<Material *> updateRequested;
    VelBindings::Signal<Material *> aboutToBeDestroyed;

    std::shared_ptr<spdlog::logger> logger;

private:
    UboDataCallback m_uboDataCallback;

public:
    VelBindings::ConnectionHandle shaderProgramConnection;

private:
    void onShaderProgramChanged(ShaderProgram *program);
};

} // namespace Brisel
