#pragma once

#include <Brisel/gui/render/bind_group_collection.h>
#include <Brisel/gui/render/shader_introspection.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_interface.h>

#include <VelGpu/bind_group_options.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Brisel {
class Material;
class Renderer;
} // namespace Brisel

namespace Brisel::Render::BuildingBlocks::BindGroups {

// The descriptor-set convention every shader the forward algorithm draws with follows: the block
// whose type name ends in "Entity" lives alone in set 0, "Camera" in set 1, "Lights" in set 2.
// Material sets take any other number but 5, which is left to the application.
inline constexpr uint32_t EntitySet = 0;
inline constexpr uint32_t CameraSet = 1;
inline constexpr uint32_t LightsSet = 2;
inline constexpr uint32_t ReservedSet = 5;

// The set a standard block is bound at; none for Material and None.
std::optional<uint32_t> conventionSet(StandardResourceType type);

// A reflected set and the bindings of it that a block serves, in binding order. Both point into the
// shader program's reflection, which outlives the selection while the program is unchanged.
struct SelectedSet {
    const ResourceSet *set = nullptr;
    std::vector<const ResourceBinding *> bindings;
};

using ResourceSelector = std::function<std::optional<SelectedSet>(const std::vector<ResourceSet> &)>;
// The entry of one selected binding for a frame slot; none leaves the binding unwritten.
using EntryMaker =
        std::function<std::optional<VelGpu::BindGroupEntry>(const ResourceSet &, const ResourceBinding &, uint32_t frame)>;

// In set order, every set with a binding whose block type name is of one of the types, with those
// bindings; sets without one are left out.
std::vector<SelectedSet> findResourceSetsForBindingsTarget(const std::vector<ResourceSet> &sets,
                                                           const std::vector<StandardResourceType> &types);

// The first set holding a binding of the type, with those bindings: the selection of the entity,
// camera and lights blocks.
std::optional<SelectedSet> firstResourceSetOfType(const std::vector<ResourceSet> &sets, StandardResourceType type);

// The sets a material bind-group handler serves, each with all of its bindings: every set but 5
// that holds no entity, camera or lights block. Material blocks and plain textures alike are the
// material's.
std::vector<SelectedSet> materialResourceSets(const std::vector<ResourceSet> &sets);

// Makes one bind group per frame in flight for the selected set of the material's shader program,
// with the layout of that set from the material's record in the renderer's material storage and one
// entry per selected binding from makeEntry. An entry without a resource is left out. Returns an
// empty collection when the selector selects nothing, the material has no record, program or
// layouts, or the selection breaks the descriptor-set convention (a standard block in another set
// than its own, or sharing its set with other bindings: logged once per program, naming the set).
BindGroupCollection createBindGroupsFromReflection(Renderer *renderer, const Material *material,
                                                   const ResourceSelector &selector, const EntryMaker &makeEntry);

// The bind groups of a standard block held in one uniform buffer: the first set holding a binding of
// the type, each such binding bound to the buffer at the block's offset and size.
BindGroupCollection createStandardBlockBindGroups(Renderer *renderer, const Material *material,
                                                  StandardResourceType type, VelGpu::Handle<VelGpu::Buffer_t> buffer);

// Logs an error about the program of the record once: bind groups are made per renderable and per
// pipeline, and one fault of a shader should not repeat for each of them. A null record logs every
// time.
void logOncePerProgram(ShaderProgramStorage::ShaderProgramResources *record, const std::string &message);

} // namespace Brisel::Render::BuildingBlocks::BindGroups
