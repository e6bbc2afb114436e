/*
 * Keeps one record per material, joining its bind-group handlers to the record of its shader
 * program. add and update both end in updateRecord, which empties the record and looks the program
 * up again. Handlers are then added to the emptied record, createBindGroups fills them for a
 * pipeline's layouts, and needsBindGroups tells whether another set of handlers is due. Removal
 * and releaseResources hand the same objects to the renderer's deleter for the thread before the
 * records go.
 */
#include <Brisel/gui/render/default_material_storage.h>

#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>

namespace Brisel {

DefaultMaterialStorage::MaterialResources::MaterialResources() = default;

DefaultMaterialStorage::MaterialResources::~MaterialResources() = default;

void DefaultMaterialStorage::MaterialResources::add(std::unique_ptr<Render::BuildingBlocks::BindGroups::BindGroup> handler)
{
    // A null handler is dropped here, so the loops over bindGroups can dereference each entry
    // unchecked.
    if (!handler)
        return;
    // The raw pointer is taken before the move below empties the handler. Both lists grow
    // together, so they keep the same length and order.
    bindGroups.push_back(handler.get());
    ownedBindGroups.push_back(std::move(handler));
}

void DefaultMaterialStorage::MaterialResources::createBindGroups(
        Renderer *renderer, const std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> &layouts,
        const Material *material)
{
    for (Render::BuildingBlocks::BindGroups::BindGroup *handler : bindGroups) {
        const uint32_t set = handler->set();
        // The set number is the index into layouts. With two layouts, a handler for set 1 gets
        // layouts[1], while one for set 3 gets a null handle instead of a read past the end.
        handler->createBindGroups(set < layouts.size() ? layouts[set] : VelGpu::Handle<VelGpu::BindGroupLayout_t>(),
                                  renderer, material);
    }
}

bool DefaultMaterialStorage::MaterialResources::needsBindGroups(
        const std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> &layouts) const
{
    if (bindGroups.empty())
        return true;
    const Render::BuildingBlocks::BindGroups::BindGroup *last = bindGroups.back();
    // The last handler added answers for all of them, so a pipeline's handlers must be added and
    // filled as a group. An empty layout list also gives true, since none_of finds nothing to
    // match.
    return std::ranges::none_of(layouts, [last](const auto &layout) { return last->collection(layout) != nullptr; });
}

void DefaultMaterialStorage::MaterialResources::reset(VelGpu::Device &, VelGpuUtils::ResourceDeleter *deleter)
{
    for (Render::BuildingBlocks::BindGroups::BindGroup *handler : bindGroups) {
        handler->releaseBindGroups(deleter);
        handler->release(deleter);
    }
    // The plain pointers go before their owners, so bindGroups never lists a destroyed handler.
    bindGroups.clear();
    ownedBindGroups.clear();
}

DefaultMaterialStorage::DefaultMaterialStorage(Renderer *renderer)
    : m_logger(VelUtils::Logger::logger("material", spdlog::level::debug))
    , m_renderer(renderer)
{
}

DefaultMaterialStorage::~DefaultMaterialStorage() = default;

void DefaultMaterialStorage::add(Material *material)
{
    // A new material gets a null slot here, filled just below. A repeated add keeps the existing
    // record, so pointers handed out by resources() stay good, and only its contents are renewed.
    std::unique_ptr<MaterialResources> &record = m_resources[material];
    if (!record)
        record = std::make_unique<MaterialResources>();
    updateRecord(material, record.get());
}

void DefaultMaterialStorage::remove(Material *material)
{
    const auto found = m_resources.find(material);
    if (found == m_resources.end()) {
        // The material may be destroyed by now: only its address is safe to print.
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Material {}", static_cast<const void *>(material));
        return;
    }
    // The record is moved out so that it outlives its map entry: resetRecord still needs its
    // handlers, and it is destroyed on return.
    const std::unique_ptr<MaterialResources> record = std::move(found->second);
    m_resources.erase(found);
    resetRecord(record.get());
}

void DefaultMaterialStorage::update(Material *material)
{
    const auto found = m_resources.find(material);
    if (found == m_resources.end()) {
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Material {}", material->objectName);
        return;
    }
    updateRecord(material, found->second.get());
}

void DefaultMaterialStorage::releaseResources()
{
    for (auto &[material, record] : m_resources)
        resetRecord(record.get());
    m_resources.clear();
}

DefaultMaterialStorage::MaterialResources *DefaultMaterialStorage::resources(Material *material) const
{
    const auto found = m_resources.find(material);
    return found == m_resources.end() ? nullptr : found->second.get();
}

void DefaultMaterialStorage::updateRecord(Material *material, MaterialResources *record)
{
    // Any change may touch what the bind groups hold (textures, buffers, the program's layouts),
    // so they are always made again, even when the program stayed.
    ShaderProgram *program = material->shaderProgram.get();
    // This pointer is borrowed from the shader-program storage and is looked up on each add or
    // update. The program must already be known there, or the record is left with null until the
    // material's next update.
    ShaderProgramStorage::ShaderProgramResources *programResources =
            program ? m_renderer->shaderProgramStorage().resources(program) : nullptr;
    record->reset(*m_renderer->device(), m_renderer->threadResourceDeleter());
    record->shaderProgramResources = programResources;
}

void DefaultMaterialStorage::resetRecord(MaterialResources *record)
{
    record->reset(*m_renderer->device(), m_renderer->threadResourceDeleter());
    // reset leaves this pointer alone, so it is cleared here to keep the record from naming a
    // program it no longer follows.
    record->shaderProgramResources = nullptr;
}

} // namespace Brisel
