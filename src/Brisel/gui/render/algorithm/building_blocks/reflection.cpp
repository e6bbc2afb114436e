/*
 * Turns a shader program's reflected resource sets into bind groups. A selector picks one set and
 * the bindings to serve, the selection is checked against the descriptor-set convention, and an
 * entry maker then gives the resource of each selected binding for each frame slot. Standard
 * blocks come with their own selector and entry maker over one uniform buffer, while the
 * material's sets are what remains once fixed blocks and the reserved set are taken out.
 * Selections hold pointers into the reflected sets, so they must be used before those change.
 */
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>

#include <Brisel/gui/material.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <fmt/format.h>

#include <algorithm>

namespace Brisel::Render::BuildingBlocks::BindGroups {

namespace {

const std::shared_ptr<spdlog::logger> &bindGroupLogger()
{
    // Made at the first call and shared from then on; C++ guarantees that a local static is
    // initialised once even when threads race to it.
    static const std::shared_ptr<spdlog::logger> logger = VelUtils::Logger::logger("bind groups", spdlog::level::debug);
    return logger;
}

StandardResourceType typeOf(const ResourceBinding &binding)
{
    return standardResourceType(binding.block.typeName);
}

bool isFixedBlock(StandardResourceType type)
{
    // Having a set number of its own is what makes a block fixed: true for Entity, Camera and
    // Lights, false for Material and None.
    return conventionSet(type).has_value();
}

const char *typeName(StandardResourceType type)
{
    switch (type) {
    case StandardResourceType::Camera:
        return "Camera";
    case StandardResourceType::Entity:
        return "Entity";
    case StandardResourceType::Material:
        return "Material";
    case StandardResourceType::Lights:
        return "Lights";
    case StandardResourceType::None:
        break;
    }
    // Reached for None and for a value that matches no enumerator.
    return "None";
}

// A standard block outside its set, or beside other bindings, would be bound where the shader does
// not read it, or would leave the other bindings unwritten: such a selection makes nothing.
bool followsConvention(const SelectedSet &selection, ShaderProgramStorage::ShaderProgramResources *record,
                       const ShaderProgram *program)
{
    // The first binding that breaks a rule rejects the whole selection. Bindings without a set of
    // their own, such as material blocks and textures, pass unchecked: a Camera block in set 3
    // fails because 3 is not CameraSet, while a material block in set 3 is fine.
    for (const ResourceBinding *binding : selection.bindings) {
        const StandardResourceType type = typeOf(*binding);
        const std::optional<uint32_t> expected = conventionSet(type);
        if (!expected)
            continue;
        const std::string programName = program ? program->objectName : std::string();
        if (selection.set->set != *expected) {
            logOncePerProgram(record,
                              fmt::format("Shader program {} declares its {} block in set {}, but the block belongs "
                                          "in set {}: it gets no bind groups",
                                          programName, typeName(type), selection.set->set, *expected));
            return false;
        }
        // A selection by type holds only the matching bindings, so a difference in size means that
        // something else is declared in the set. A Camera block beside a texture gives 2 bindings
        // against 1 selected and is refused.
        if (selection.set->bindings.size() != selection.bindings.size()) {
            logOncePerProgram(record,
                              fmt::format("Shader program {} shares set {} of its {} block with other bindings: the "
                                          "set gets no bind groups",
                                          programName, selection.set->set, typeName(type)));
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<uint32_t> conventionSet(StandardResourceType type)
{
    switch (type) {
    case StandardResourceType::Entity:
        return EntitySet;
    case StandardResourceType::Camera:
        return CameraSet;
    case StandardResourceType::Lights:
        return LightsSet;
    case StandardResourceType::Material:
    case StandardResourceType::None:
        break;
    }
    return std::nullopt;
}

std::vector<SelectedSet> findResourceSetsForBindingsTarget(const std::vector<ResourceSet> &sets,
                                                           const std::vector<StandardResourceType> &types)
{
    std::vector<SelectedSet> result;
    for (const ResourceSet &set : sets) {
        SelectedSet selection{ .set = &set, .bindings = {} };
        for (const ResourceBinding &binding : set.bindings) {
            // The set is kept by pointer and so are its bindings, which is why the loops go by
            // reference: a copied element would leave the selection pointing at a dead local.
            if (std::ranges::find(types, typeOf(binding)) != types.end())
                selection.bindings.push_back(&binding);
        }
        if (!selection.bindings.empty())
            result.push_back(std::move(selection));
    }
    return result;
}

std::optional<SelectedSet> firstResourceSetOfType(const std::vector<ResourceSet> &sets, StandardResourceType type)
{
    const std::vector<StandardResourceType> types = { type };
    for (const ResourceSet &set : sets) {
        SelectedSet selection{ .set = &set, .bindings = {} };
        for (const ResourceBinding &binding : set.bindings) {
            if (typeOf(binding) == type)
                selection.bindings.push_back(&binding);
        }
        // The search ends at the first set with a match, so a block type declared in two sets is
        // served only in the one listed first; all its matching bindings within that set are
        // returned together.
        if (!selection.bindings.empty())
            return selection;
    }
    return std::nullopt;
}

std::vector<SelectedSet> materialResourceSets(const std::vector<ResourceSet> &sets)
{
    std::vector<SelectedSet> result;
    for (const ResourceSet &set : sets) {
        if (set.set == ReservedSet || set.bindings.empty())
            continue;
        // One fixed block takes the whole set away from the material, including any texture
        // declared beside it.
        const bool holdsFixedBlock = std::ranges::any_of(
                set.bindings, [](const ResourceBinding &binding) { return isFixedBlock(typeOf(binding)); });
        if (holdsFixedBlock)
            continue;
        SelectedSet selection{ .set = &set, .bindings = {} };
        for (const ResourceBinding &binding : set.bindings)
            selection.bindings.push_back(&binding);
        result.push_back(std::move(selection));
    }
    return result;
}

BindGroupCollection createBindGroupsFromReflection(Renderer *renderer, const Material *material,
                                                   const ResourceSelector &selector, const EntryMaker &makeEntry)
{
    if (!renderer || !material)
        return {};
    ShaderProgram *program = material->shaderProgram.get();
    // The storage keys its records by pointer only.
    DefaultMaterialStorage::MaterialResources *materialRecord =
            renderer->materialStorage().resources(const_cast<Material *>(material));
    // The layouts come from the program's record, so a material whose record is not linked to one
    // yet gets an empty collection, which callers must expect.
    if (!program || !materialRecord || !materialRecord->shaderProgramResources)
        return {};
    ShaderProgramStorage::ShaderProgramResources *programRecord = materialRecord->shaderProgramResources;

    // A missing selector counts as selecting nothing, since calling an empty std::function would
    // throw.
    const std::optional<SelectedSet> selection = selector ? selector(program->resourceSets()) : std::nullopt;
    if (!selection || !selection->set)
        return {};
    if (!followsConvention(*selection, programRecord, program))
        return {};
    const uint32_t setNumber = selection->set->set;
    // Layouts are indexed by set number: with 3 layouts, sets 0 to 2 can be served and set 3 gives
    // an empty collection.
    if (setNumber >= programRecord->bindGroupLayoutHandles.size())
        return {};
    const VelGpu::Handle<VelGpu::BindGroupLayout_t> layout = programRecord->bindGroupLayoutHandles[setNumber];

    BindGroupCollection collection{ .set = setNumber, .bindGroups = {} };
    // Each pass appends exactly one group, so the position in bindGroups is the frame slot. A
    // group is made even if no entry was supplied, which keeps that mapping intact.
    for (uint32_t frame = 0; frame < Renderer::FramesInFlight; ++frame) {
        VelGpu::BindGroupOptions options{ .label = {},
                                          .layout = layout,
                                          .resources = {},
                                          .maxVariableArrayLength = 0,
                                          .bindGroupPool = {},
                                          .implicitFree = true };
        for (const ResourceBinding *binding : selection->bindings) {
            if (std::optional<VelGpu::BindGroupEntry> entry = makeEntry(*selection->set, *binding, frame))
                options.resources.push_back(std::move(*entry));
        }
        collection.bindGroups.push_back(renderer->device()->createBindGroup(options));
    }
    return collection;
}

BindGroupCollection createStandardBlockBindGroups(Renderer *renderer, const Material *material,
                                                  StandardResourceType type, VelGpu::Handle<VelGpu::Buffer_t> buffer)
{
    // Each frame slot's group names the same bytes of the buffer, because the entry maker ignores
    // its frame argument. Type and handle are captured by value, so neither lambda depends on the
    // parameters' lifetime.
    return createBindGroupsFromReflection(
            renderer, material,
            [type](const std::vector<ResourceSet> &sets) { return firstResourceSetOfType(sets, type); },
            [buffer](const ResourceSet &, const ResourceBinding &binding,
                     uint32_t) -> std::optional<VelGpu::BindGroupEntry> {
                return VelGpu::BindGroupEntry{ .binding = binding.binding,
                                               .resource = VelGpu::UniformBufferBinding{ .buffer = buffer,
                                                                                         .offset = binding.block.offset,
                                                                                         .size = binding.block.size },
                                               .arrayElement = 0 };
            });
}

void logOncePerProgram(ShaderProgramStorage::ShaderProgramResources *record, const std::string &message)
{
    // The whole message is the key, so two different faults of one program are both logged while a
    // repeat of either is dropped. Text that changes from call to call, such as a counter, would
    // defeat this and make the list grow.
    if (record) {
        if (std::ranges::find(record->reportedErrors, message) != record->reportedErrors.end())
            return;
        record->reportedErrors.push_back(message);
    }
    VEL_LOG_ERROR(bindGroupLogger(), "{}", message);
}

} // namespace Brisel::Render::BuildingBlocks::BindGroups
