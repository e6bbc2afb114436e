/*
 * Reads a SPIR-V module through SPIRV-Cross and keeps what it declares as plain data, with types
 * and formats given as Vulkan numbers. The ShaderReflectionModule constructor does all the work:
 * it checks the header, parses the words and lets the builder fill the module's vectors while the
 * SPIRV-Cross context exists. The context is then destroyed, so nothing stored may point into it.
 * The enumerate methods merely give out views of the finished vectors, together with the result of
 * the constructor.
 */
#include "spirv_reflection.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <array>

namespace Brisel::Render {

namespace {

uint32_t stageBitOf(SpvExecutionModel model)
{
    // Gives Vulkan's shader-stage bits. The NV and EXT variants of the task and mesh models share
    // one bit; a model without a stage in this list, such as an OpenCL kernel, gives 0.
    switch (model) {
    case SpvExecutionModelVertex: return 0x1;
    case SpvExecutionModelTessellationControl: return 0x2;
    case SpvExecutionModelTessellationEvaluation: return 0x4;
    case SpvExecutionModelGeometry: return 0x8;
    case SpvExecutionModelFragment: return 0x10;
    case SpvExecutionModelGLCompute: return 0x20;
    case SpvExecutionModelTaskNV:
    case SpvExecutionModelTaskEXT: return 0x40;
    case SpvExecutionModelMeshNV:
    case SpvExecutionModelMeshEXT: return 0x80;
    case SpvExecutionModelRayGenerationKHR: return 0x100;
    case SpvExecutionModelAnyHitKHR: return 0x200;
    case SpvExecutionModelClosestHitKHR: return 0x400;
    case SpvExecutionModelMissKHR: return 0x800;
    case SpvExecutionModelIntersectionKHR: return 0x1000;
    case SpvExecutionModelCallableKHR: return 0x2000;
    default: return 0;
    }
}

// Vulkan descriptor types.
constexpr uint32_t descriptorSampler = 0;
constexpr uint32_t descriptorCombinedImageSampler = 1;
constexpr uint32_t descriptorSampledImage = 2;
constexpr uint32_t descriptorStorageImage = 3;
constexpr uint32_t descriptorUniformTexelBuffer = 4;
constexpr uint32_t descriptorStorageTexelBuffer = 5;
constexpr uint32_t descriptorUniformBuffer = 6;
constexpr uint32_t descriptorStorageBuffer = 7;
// Numbers 8 and 9 are the dynamic uniform and storage buffers. A shader cannot declare them, so
// reflection does not report them.
constexpr uint32_t descriptorInputAttachment = 10;
// Types that came with a Vulkan extension are numbered from 1000000000 upwards, so descriptor
// types cannot serve as indices into a small table.
constexpr uint32_t descriptorAccelerationStructure = 1000150000;

// Vulkan format of a scalar or vector vertex input: R, RG, RGB, RGBA of each component type.
uint32_t vertexFormatOf(spvc_basetype baseType, uint32_t components)
{
    // 0 is Vulkan's undefined format. The test also keeps components - 1 from wrapping at 0 and
    // the array lookups below within their four entries.
    if (components < 1 || components > 4)
        return 0;
    const uint32_t c = components - 1;
    switch (baseType) {
    // Vulkan lists three formats for each 32-bit and 64-bit component count (uint, sint, sfloat)
    // and seven for each 16-bit one, hence the steps of 3 and 7. A vec3 of floats gives 100 + 3 *
    // 2 = 106, R32G32B32_SFLOAT; a vec2 of half floats gives 76 + 7 = 83, R16G16_SFLOAT.
    case SPVC_BASETYPE_FP32: return 100 + 3 * c;
    case SPVC_BASETYPE_INT32: return 99 + 3 * c;
    case SPVC_BASETYPE_UINT32: return 98 + 3 * c;
    case SPVC_BASETYPE_FP16: return 76 + 7 * c;
    case SPVC_BASETYPE_INT16: return 75 + 7 * c;
    case SPVC_BASETYPE_UINT16: return 74 + 7 * c;
    case SPVC_BASETYPE_FP64: return 112 + 3 * c;
    case SPVC_BASETYPE_INT64: return 111 + 3 * c;
    case SPVC_BASETYPE_UINT64: return 110 + 3 * c;
    // The 8-bit formats need a table because Vulkan puts the BGR formats between RGB and RGBA, so
    // the last step is 14 and not 7.
    case SPVC_BASETYPE_INT8: return std::array<uint32_t, 4>{ 14, 21, 28, 42 }[c];
    case SPVC_BASETYPE_UINT8: return std::array<uint32_t, 4>{ 13, 20, 27, 41 }[c];
    default: return 0;
    }
}

std::string nameOf(spvc_compiler compiler, SpvId id)
{
    // The text belongs to SPIRV-Cross and goes away with its context, so it is copied. A null
    // pointer must not reach the std::string constructor and becomes an empty name.
    const char *name = spvc_compiler_get_name(compiler, id);
    return name ? std::string(name) : std::string();
}

} // namespace

// Reads everything one module declares while the SPIRV-Cross compiler is alive.
struct ShaderReflectionModuleBuilder {
    ShaderReflectionModule &module;
    spvc_compiler compiler;

    uint32_t arrayDimension(spvc_type type, unsigned dimension) const
    {
        // Depending on the dimension this is either the length itself or the id of the constant
        // that holds it. Taking an id for a length would give a meaningless count, so the next
        // test decides how to read it.
        const SpvId value = spvc_type_get_array_dimension(type, dimension);
        if (spvc_type_array_dimension_is_literal(type, dimension))
            return value; // 0 for a runtime-sized array
        // Sized by a specialisation constant: its default value.
        spvc_constant constant = spvc_compiler_get_constant_handle(compiler, value);
        return constant ? spvc_constant_get_scalar_u32(constant, 0, 0) : 0;
    }

    void readMembers(ReflectedBlockVariable &block, spvc_type structType, uint32_t depth) const
    {
        // Recursive structs cannot exist in SPIR-V, but a malformed module must not recurse forever.
        if (depth > 64 || spvc_type_get_basetype(structType) != SPVC_BASETYPE_STRUCT)
            return;
        // Member names are attached to the struct type itself. An array of the struct has a type
        // id of its own, under which they would not be found.
        const spvc_type_id structId = spvc_type_get_base_type_id(structType);
        const unsigned memberCount = spvc_type_get_num_member_types(structType);
        block.members.reserve(memberCount);
        for (unsigned i = 0; i < memberCount; ++i) {
            // The reference survives the recursion below, which adds to member.members and leaves
            // block.members alone.
            ReflectedBlockVariable &member = block.members.emplace_back();
            const char *memberName = spvc_compiler_get_member_name(compiler, structId, i);
            member.name = memberName ? memberName : "";
            const spvc_type memberType = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(structType, i));
            const spvc_type_id memberBaseId = spvc_type_get_base_type_id(memberType);
            member.typeName = nameOf(compiler, memberBaseId);
            unsigned offset = 0;
            // The offset counts from the struct that directly holds the member. A field at 16
            // inside a nested struct at 64 is stored as 16, and its place in the whole block is 64
            // + 16 = 80. If the call fails, the member keeps its initial offset.
            if (spvc_compiler_type_struct_member_offset(compiler, structType, i, &offset) == SPVC_SUCCESS)
                member.offset = offset;
            size_t size = 0;
            if (spvc_compiler_get_declared_struct_member_size(compiler, structType, i, &size) == SPVC_SUCCESS)
                member.size = static_cast<uint32_t>(size);
            // The handle is taken from the base type, which drops any array around the struct. An
            // array of structs is therefore described once, by the members of a single element.
            if (spvc_type_get_basetype(memberType) == SPVC_BASETYPE_STRUCT)
                readMembers(member, spvc_compiler_get_type_handle(compiler, memberBaseId), depth + 1);
        }
    }

    ReflectedBlockVariable readBlock(const spvc_reflected_resource &resource) const
    {
        ReflectedBlockVariable block;
        block.name = nameOf(compiler, resource.id);
        // The resource's own name is the block type's name; the type name is asked for apart.
        block.typeName = nameOf(compiler, resource.base_type_id);
        // The base type is the block struct without the pointer and array types around it, so for
        // an array of blocks the size and members are those of one block.
        const spvc_type baseType = spvc_compiler_get_type_handle(compiler, resource.base_type_id);
        size_t size = 0;
        if (spvc_compiler_get_declared_struct_size(compiler, baseType, &size) == SPVC_SUCCESS)
            block.size = static_cast<uint32_t>(size);
        readMembers(block, baseType, 0);
        return block;
    }

    void addBindings(spvc_resources resources, spvc_resource_type resourceType, bool isBlock)
    {
        const spvc_reflected_resource *list = nullptr;
        size_t count = 0;
        // A kind of resource whose list cannot be read is left out without changing the module's
        // result.
        if (spvc_resources_get_resource_list_for_type(resources, resourceType, &list, &count) != SPVC_SUCCESS)
            return;
        for (size_t i = 0; i < count; ++i) {
            const spvc_reflected_resource &resource = list[i];
            const spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
            ReflectedDescriptorBinding binding;
            // SPIRV-Cross gives 0 for a missing decoration, so a resource without an explicit
            // binding or set lands at binding 0 or in set 0.
            binding.binding = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding);
            binding.descriptorType = descriptorTypeOf(resourceType, type);
            // For an array declared as [2][3] SPIRV-Cross has 3 at index 0 and 2 at index 1. The
            // loop runs d = 2, 1 and stores 2, 3, the order of the declaration. It reads d - 1
            // because an unsigned counter cannot go below 0 to end the loop.
            const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
            // SPIR-V lists the innermost dimension first.
            for (unsigned d = dimensions; d > 0; --d)
                binding.arrayDimensions.push_back(arrayDimension(type, d - 1));
            if (isBlock)
                binding.block = readBlock(resource);
            const uint32_t setNumber = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationDescriptorSet);
            auto set = std::find_if(module.m_descriptorSets.begin(), module.m_descriptorSets.end(),
                                    [setNumber](const ReflectedDescriptorSet &s) { return s.set == setNumber; });
            // Resources arrive grouped by kind and not by set, so one set is usually filled over
            // several calls. emplace may move the vector's storage, hence the iterator is taken
            // anew from its result.
            if (set == module.m_descriptorSets.end()) {
                set = module.m_descriptorSets.emplace(module.m_descriptorSets.end());
                set->set = setNumber;
            }
            set->bindings.push_back(std::move(binding));
        }
    }

    static uint32_t descriptorTypeOf(spvc_resource_type resourceType, spvc_type type)
    {
        switch (resourceType) {
        case SPVC_RESOURCE_TYPE_UNIFORM_BUFFER: return descriptorUniformBuffer;
        case SPVC_RESOURCE_TYPE_STORAGE_BUFFER: return descriptorStorageBuffer;
        case SPVC_RESOURCE_TYPE_SUBPASS_INPUT: return descriptorInputAttachment;
        case SPVC_RESOURCE_TYPE_SAMPLED_IMAGE: return descriptorCombinedImageSampler;
        case SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS: return descriptorSampler;
        case SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE: return descriptorAccelerationStructure;
        // An image with the Buffer dimension is a texel buffer, which Vulkan binds through a
        // buffer view and counts as a descriptor type of its own. The same split applies to
        // storage images below.
        case SPVC_RESOURCE_TYPE_SEPARATE_IMAGE:
            return spvc_type_get_image_dimension(type) == SpvDimBuffer ? descriptorUniformTexelBuffer : descriptorSampledImage;
        case SPVC_RESOURCE_TYPE_STORAGE_IMAGE:
            return spvc_type_get_image_dimension(type) == SpvDimBuffer ? descriptorStorageTexelBuffer : descriptorStorageImage;
        default: return descriptorUniformBuffer;
        }
    }

    void addPushConstantBlocks(spvc_resources resources)
    {
        const spvc_reflected_resource *list = nullptr;
        size_t count = 0;
        if (spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_PUSH_CONSTANT, &list, &count) != SPVC_SUCCESS)
            return;
        for (size_t i = 0; i < count; ++i) {
            ReflectedBlockVariable block = readBlock(list[i]);
            // A push-constant range starts at the first member the stage declares, not at 0, and
            // must cover whole words.
            if (!block.members.empty()) {
                // Members need not be declared in the order of their offsets, so the smallest is
                // searched for instead of taking the first.
                uint32_t first = block.members.front().offset;
                for (const ReflectedBlockVariable &member : block.members)
                    first = std::min(first, member.offset);
                block.offset = first;
                // The declared size counts from 0 and has to lose the part before the first
                // member: a size of 76 with the first member at 64 leaves 12. The comparison keeps
                // the unsigned subtraction from wrapping.
                block.size = block.size > first ? block.size - first : 0;
            }
            // Rounds up to a multiple of 4, as Vulkan demands for range sizes: 14 gives 17 & ~3 =
            // 16, and 16 stays 16.
            block.size = (block.size + 3u) & ~3u;
            module.m_pushConstantBlocks.push_back(std::move(block));
        }
    }

    void addInputVariables(spvc_resources resources)
    {
        const spvc_reflected_resource *list = nullptr;
        size_t count = 0;
        if (spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count) != SPVC_SUCCESS)
            return;
        for (size_t i = 0; i < count; ++i) {
            const spvc_reflected_resource &resource = list[i];
            ReflectedInputVariable &input = module.m_inputVariables.emplace_back();
            // Asked first because a missing location would read as 0 and look like a real one.
            // Without the decoration the initial value stays.
            if (spvc_compiler_has_decoration(compiler, resource.id, SpvDecorationLocation))
                input.location = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationLocation);
            const spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
            input.format = vertexFormatOf(spvc_type_get_basetype(type), spvc_type_get_vector_size(type));
            input.name = nameOf(compiler, resource.id);
            const char *semantic = spvc_compiler_get_decoration_string(compiler, resource.id, SpvDecorationUserSemantic);
            input.semantic = semantic ? semantic : "";
        }
    }
};

ShaderReflectionResult checkSpirvHeader(std::span<const uint32_t> words)
{
    // The size comes first, since words[0] must not be read from an empty span.
    if (words.size() < spirvHeaderWordCount)
        return ShaderReflectionResult::InvalidCodeSize;
    if (words[0] != spirvMagicNumber)
        return ShaderReflectionResult::InvalidMagicNumber;
    return ShaderReflectionResult::Success;
}

ShaderReflectionModule::ShaderReflectionModule(std::span<const uint32_t> words)
{
    m_result = checkSpirvHeader(words);
    if (m_result != ShaderReflectionResult::Success)
        return;

    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        m_result = ShaderReflectionResult::InternalError;
        return;
    }
    // Without a callback the library keeps its last error to itself instead of printing it.
    spvc_context_set_error_callback(context, [](void *, const char *) {}, nullptr);

    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    // Each call needs the object made by the one before, and || stops at the first failure. The
    // compiler takes over the parsed module, and no backend is chosen because the code is only
    // inspected and not translated.
    if (spvc_context_parse_spirv(context, words.data(), words.size(), &ir) != SPVC_SUCCESS
        || spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS
        || spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        m_result = ShaderReflectionResult::ParseFailed;
        spvc_context_destroy(context);
        return;
    }

    m_shaderStage = stageBitOf(spvc_compiler_get_execution_model(compiler));
    // The builder keeps a reference to this module and the raw compiler handle, so it can be used
    // only until the context is destroyed.
    ShaderReflectionModuleBuilder builder{ *this, compiler };
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, true);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, true);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, false);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, false);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, false);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, false);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_SUBPASS_INPUT, false);
    builder.addBindings(resources, SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE, false);
    builder.addPushConstantBlocks(resources);
    builder.addInputVariables(resources);
    // Frees the parsed module, the compiler and the resource lists in one go, as the context owns
    // them all.
    spvc_context_destroy(context);

    // Set numbers are unique here, so a plain sort is enough. Bindings within a set can share a
    // number, for example when two resources alias one slot; the stable sort keeps those in the
    // order they were read.
    std::sort(m_descriptorSets.begin(), m_descriptorSets.end(),
              [](const ReflectedDescriptorSet &a, const ReflectedDescriptorSet &b) { return a.set < b.set; });
    for (ReflectedDescriptorSet &set : m_descriptorSets)
        std::stable_sort(set.bindings.begin(), set.bindings.end(),
                         [](const ReflectedDescriptorBinding &a, const ReflectedDescriptorBinding &b) { return a.binding < b.binding; });
    m_result = ShaderReflectionResult::Success;
}

// The span points into this module and must not outlive it. On failure the caller's span is
// emptied, so it cannot keep a view from an earlier call. The two methods below work the same way.
ShaderReflectionResult ShaderReflectionModule::enumerateDescriptorSets(std::span<const ReflectedDescriptorSet> &sets) const
{
    sets = m_result == ShaderReflectionResult::Success ? std::span<const ReflectedDescriptorSet>(m_descriptorSets)
                                                       : std::span<const ReflectedDescriptorSet>();
    return m_result;
}

ShaderReflectionResult ShaderReflectionModule::enumeratePushConstantBlocks(std::span<const ReflectedBlockVariable> &blocks) const
{
    blocks = m_result == ShaderReflectionResult::Success ? std::span<const ReflectedBlockVariable>(m_pushConstantBlocks)
                                                         : std::span<const ReflectedBlockVariable>();
    return m_result;
}

ShaderReflectionResult ShaderReflectionModule::enumerateInputVariables(std::span<const ReflectedInputVariable> &inputs) const
{
    inputs = m_result == ShaderReflectionResult::Success ? std::span<const ReflectedInputVariable>(m_inputVariables)
                                                         : std::span<const ReflectedInputVariable>();
    return m_result;
}

} // namespace Brisel::Render
