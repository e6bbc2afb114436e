#pragma once

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelFoundation/object.h>

#include <memory>

namespace spdlog {
class logger;
}

namespace Brisel {

class ShaderProgram;

// How a mesh is shaded: the shader program its pipelines run. A material re-announces every change
// of its current shader program through its own changed.
class Material : public VelFoundation::Object
{
public:
    Material();
    ~Material() override;

    VelBindings::Property<ShaderProgram *> shaderProgram{ nullptr };

    VelBindings::Signal<Material *> changed;
    // For users of the material to ask for an update; the material never emits it itself.
    VelBindings::Signal<Material *> updateRequested;
    VelBindings::Signal<Material *> aboutToBeDestroyed;

    std::shared_ptr<spdlog::logger> logger;

    VelBindings::ConnectionHandle shaderProgramConnection;

private:
    void onShaderProgramChanged(ShaderProgram *program);
};

} // namespace Brisel
