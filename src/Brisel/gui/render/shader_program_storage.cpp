#include <Brisel/gui/render/shader_program_storage.h>

namespace Brisel {

ShaderProgramStorage::ShaderProgramStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

ShaderProgramStorage::~ShaderProgramStorage() = default;

void ShaderProgramStorage::add(ShaderProgram *)
{
}

void ShaderProgramStorage::remove(ShaderProgram *)
{
}

void ShaderProgramStorage::update(ShaderProgram *)
{
}

void ShaderProgramStorage::releaseResources()
{
}

} // namespace Brisel
