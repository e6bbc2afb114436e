#include "material.h"

#include "shader_program.h"

#include <VelUtils/logger.h>

#include <spdlog/common.h>

namespace Brisel {

Material::Material()
    : logger(VelUtils::Logger::logger("material", spdlog::level::warn))
{
    shaderProgram.valueChanged.connect([this](ShaderProgram *program) { onShaderProgramChanged(program); });
}

Material::~Material()
{
    aboutToBeDestroyed.emit(this);
    shaderProgramConnection.disconnect();
}

void Material::onShaderProgramChanged(ShaderProgram *program)
{
    shaderProgramConnection.disconnect();
    if (program)
        shaderProgramConnection = program->changed.connect([this] { changed.emit(this); });
    changed.emit(this);
}

} // namespace Brisel
