/*
 * Keeps a material's shader program, bindings and callback, and reduces every change of them to
 * one changed signal. The binding setters edit a copy of the list and store it through the
 * property, whose valueChanged triggers the announcement; the callback is no property, so its
 * setter emits by itself. The connection to the current program is swapped whenever that property
 * changes.
 */
#include "material.h"

#include "shader_program.h"

#include <VelUtils/logger.h>

#include <spdlog/common.h>

#include <algorithm>

namespace Brisel {

namespace {

// Replaces the entry with the same (set, binding) in a copy of entries, or appends entry.
template<typename Entry>
std::vector<Entry> replacedOrAppended(const std::vector<Entry> &entries, const Entry &entry)
{
    std::vector<Entry> result = entries;
    const auto found = std::find_if(result.begin(), result.end(), [&entry](const Entry &existing) {
        return existing.set == entry.set && existing.binding == entry.binding;
    });
    if (found != result.end())
        *found = entry;
    else
        result.push_back(entry);
    return result;
}

} // namespace

Material::Material()
    : logger(VelUtils::Logger::logger("material", spdlog::level::warn))
{
    shaderProgram.valueChanged.connect([this](ShaderProgram *program) { onShaderProgramChanged(program); });
    const auto announce = [this] { changed.emit(this); };
    textures.valueChanged.connect(announce);
    uniformBuffers.valueChanged.connect(announce);
}

Material::~Material()
{
    // Listeners hear of the end while all members still exist. The program is not owned and can
    // outlive the material, so its connection has to go, or its changed would call into a dead
    // object.
    aboutToBeDestroyed.emit(this);
    shaderProgramConnection.disconnect();
}

const std::vector<std::vector<uint8_t>> &Material::byteBlocks()
{
    static const std::vector<std::vector<uint8_t>> empty;
    return empty;
}

void Material::setTexture(uint32_t set, uint32_t binding, Texture *texture)
{
    textures.set(replacedOrAppended(textures.get(), BindingAndTexture{ set, binding, texture }));
}

void Material::setUniformBuffer(uint32_t set, uint32_t binding, Buffer *buffer, uint32_t offset)
{
    uniformBuffers.set(replacedOrAppended(uniformBuffers.get(), BindingAndUBO{ set, binding, offset, buffer }));
}

void Material::setUboDataCallback(UboDataCallback callback)
{
    m_uboDataCallback = std::move(callback);
    changed.emit(this);
}

Material::UboDataCallback Material::uboDataCallback() const
{
    return m_uboDataCallback;
}

void Material::onShaderProgramChanged(ShaderProgram *program)
{
    // The old program is let go first; otherwise its later changes would still be announced here.
    shaderProgramConnection.disconnect();
    if (program)
        shaderProgramConnection = program->changed.connect([this] { changed.emit(this); });
    changed.emit(this);
}

} // namespace Brisel
