// Pipeline keys: the hash primitives and the hashes of states, programs and keys against a reference
// written here from the definitions (bytes laid out by hand, MurmurHash2A and FNV-1a spelt out
// again), single changes of the inputs that must give new keys, and equal inputs that must not.
#include <Brisel/gui/render/algorithm/pipeline_hash.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/shader_program.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::RenderAlgorithm;
using Brisel::RenderStateSet;
using Brisel::RenderStateSetOptions;
using Brisel::Render::PipelineKey;
using Bytes = std::vector<uint8_t>;

// --- Reference, from the definitions ---

uint32_t referenceMurmur(const Bytes &bytes, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995;
    // One round: the input word is scrambled by multiply, shift and multiply, then folded into the
    // running hash. Everything is uint32_t, so products wrap modulo 2^32, as the definition needs.
    auto mix = [m](uint32_t h, uint32_t k) {
        k = k * m;
        k = k ^ (k >> 24);
        k = k * m;
        return (h * m) ^ k;
    };
    uint32_t h = seed;
    const size_t words = bytes.size() / 4;
    for (size_t w = 0; w < words; ++w) {
        // Built from the highest byte down, which reads the word as little-endian whatever the
        // host is: the bytes 01 02 03 04 give 0x04030201.
        uint32_t k = 0;
        for (int b = 3; b >= 0; --b)
            k = (k << 8) | bytes[w * 4 + b];
        h = mix(h, k);
    }
    // Zero to three bytes remain after the full words: 5 bytes make one word and a rest of 1, so t
    // is the fifth byte alone. With no rest, t stays 0 and the tail pointer is not read.
    const size_t rest = bytes.size() % 4;
    const uint8_t *tail = bytes.data() + words * 4;
    uint32_t t = 0;
    if (rest == 3)
        t = (uint32_t(tail[2]) << 16) ^ (uint32_t(tail[1]) << 8) ^ tail[0];
    else if (rest == 2)
        t = (uint32_t(tail[1]) << 8) ^ tail[0];
    else if (rest == 1)
        t = tail[0];
    // The tail is mixed even when it is empty, and the length after it. An input of 4 bytes thus
    // takes three rounds: its word, a zero tail and the number 4. Skipping the empty tail would
    // give another hash.
    h = mix(h, t);
    h = mix(h, static_cast<uint32_t>(bytes.size()));
    // Final scrambling, so that the last mixed bytes reach the low bits as well.
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// The byte is XORed in before the multiplication, which is what separates FNV-1a from FNV-1. The
// product wraps modulo 2^64. Empty input returns the starting value, not 0.
uint64_t referenceFnv(const Bytes &bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// Lowest byte first: littleEndian(20, 4) gives 14 00 00 00 in hexadecimal. Written with shifts
// rather than a memory copy, so the result does not depend on the host. The count may be at most
// 8, since a larger shift of a 64-bit value is undefined.
Bytes littleEndian(uint64_t value, int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

// The value is not added as it is: its eight bytes are hashed with FNV first. The shifted copies
// of the seed make the result depend on order, so combining a then b differs from b then a.
// Folding in a value of 0 is still a step that changes the result.
uint64_t referenceCombine(uint64_t seed, uint64_t value)
{
    return seed ^ (referenceFnv(littleEndian(value, 8)) + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

// Converting each char to uint8_t matters for characters from 0x80 upwards: where char is signed
// they would otherwise be sign-extended and disturb the upper bits of the hash.
uint64_t referenceString(const std::string &text)
{
    return referenceFnv(Bytes(text.begin(), text.end()));
}

// A record written out field by field.
struct Record {
    // Appends exactly one byte and no padding. Where the hashed struct has padding after a bool,
    // the caller writes the zero bytes itself.
    Record &u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Record &u32(uint32_t v)
    {
        const Bytes b = littleEndian(v, 4);
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Record &u64(uint64_t v)
    {
        const Bytes b = littleEndian(v, 8);
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The bit pattern is hashed, not the number: 1.5f goes in as 0x3FC00000, and 0.0f and -0.0f
    // count as different.
    Record &f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // MurmurHash2A with the length as seed, widened.
    uint64_t murmur() const { return referenceMurmur(bytes, static_cast<uint32_t>(bytes.size())); }

    Bytes bytes;
};

// Folds from the left starting at 0, so both the order and the number of values matter. An empty
// list gives 0.
uint64_t combineAll(std::initializer_list<uint64_t> values)
{
    uint64_t seed = 0;
    for (uint64_t value : values)
        seed = referenceCombine(seed, value);
    return seed;
}

// --- Inputs ---

std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_PIPELINE_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Bytes beyond the last multiple of four are dropped. An unreadable file shows up as the
    // failed expectation below, not as an exception.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// Only the in-memory sources are set. The paths of the stages stay empty, which referenceProgram
// takes for granted.
std::unique_ptr<Brisel::SpirVSourceShaderProgram> makeProgram(const std::string &vertex, const std::string &fragment)
{
    auto program = std::make_unique<Brisel::SpirVSourceShaderProgram>();
    program->vertexShaderSource.set(loadWords(vertex));
    program->fragmentShaderSource.set(loadWords(fragment));
    return program;
}

VelGpu::VertexOptions meshFormat()
{
    VelGpu::VertexOptions format;
    // The last offset is 2^32, beyond 32 bits. A hash that cut offsets to 32 bits would see 0
    // there and disagree with the reference. No pipeline is made from this format, so the value
    // needs no real buffer.
    format.attributes = { { 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 },
                          { 1, 0, VelGpu::Format::R32G32_SFLOAT, 12 },
                          { 2, 1, VelGpu::Format::R32G32B32_SFLOAT, 0x100000000ull } };
    format.buffers = { { 0, 20, 0 }, { 1, 12, 1 } };
    return format;
}

// Values away from the plain defaults, so that a field missing from the hash is likely to show.
// KeyInputs starts from these too, and a change made in the key test must differ from the value
// given here.
RenderStateSetOptions fullStates()
{
    RenderStateSetOptions options;
    options.primitiveRasterizer.topology = VelGpu::PrimitiveTopology::LineStrip;
    options.primitiveRasterizer.primitiveRestart = true;
    options.primitiveRasterizer.cullMode = VelGpu::CullModeFlagBits::Back;
    options.primitiveRasterizer.frontFace = VelGpu::FrontFace::Clockwise;
    options.primitiveRasterizer.polygonMode = VelGpu::PolygonMode::Line;
    options.primitiveRasterizer.patchControlPoints = 3;
    options.primitiveRasterizer.depthBias = { true, 1.5f, 0.25f, -2.0f };
    options.primitiveRasterizer.lineWidth = 2.5f;
    options.multisample.samples = RenderAlgorithm::SamplesCount::Samples4;
    options.depthStencil.format = VelGpu::Format::D32_SFLOAT;
    options.depthStencil.depthWritesEnabled = true;
    options.depthStencil.depthCompareOperation = VelGpu::CompareOperation::LessOrEqual;
    options.depthStencil.stencilTestEnabled = true;
    // The three operations have different numbers, and front and back differ from each other, so
    // swapping two of the operations or the two faces changes the hash.
    options.depthStencil.stencilFront = { 1, 2, 3, VelGpu::CompareOperation::Equal, 0xFF, 0x0F, 7 };
    options.depthStencil.stencilBack = { 4, 5, 6, VelGpu::CompareOperation::Greater, 0xF0, 0x3C, 9 };
    options.depthStencil.resolveDepthStencil = true;
    VelGpu::RenderTargetOptions blended{ VelGpu::Format::R8G8B8A8_UNORM, 0xF, {} };
    blended.blending = { true, { 0, 6, 7 }, { 1, 1, 0 } };
    // The targets differ in format, write mask and blending, which lets a test swap them and
    // expect a new key.
    options.colorBlend.renderTargets = { blended, { VelGpu::Format::R16G16B16A16_SFLOAT, 0x7, {} } };
    return options;
}

Record stencilRecord(const VelGpu::StencilOperationOptions &s)
{
    // Seven 32-bit fields without gaps, 28 bytes in all. The length is also the seed, so a field
    // left out would change the seed as well as the data.
    Record record;
    record.u32(s.failOp).u32(s.passOp).u32(s.depthFailOp).u32(static_cast<uint32_t>(s.compareOp)).u32(s.compareMask)
            .u32(s.writeMask).u32(s.reference);
    return record;
}

// Works on two levels: each property is hashed from its own bytes, the results are combined within
// their state, and the four state hashes are combined at the end. The order of the entries is part
// of the definition, so moving one here changes the expected value.
uint64_t referenceStates(const RenderStateSetOptions &o)
{
    const auto &r = o.primitiveRasterizer;
    // Sizes matter because they seed the hash: a bool is one byte, an enum or count four. The
    // depth bias is hashed as one block, its bool followed by three zero bytes so that the floats
    // start at offset 4, which gives 16 bytes.
    const uint64_t rasterizer = combineAll({
            Record().u32(static_cast<uint32_t>(r.topology)).murmur(),
            Record().u8(r.primitiveRestart).murmur(),
            Record().u32(r.cullMode.toInt()).murmur(),
            Record().u32(static_cast<uint32_t>(r.frontFace)).murmur(),
            Record().u32(static_cast<uint32_t>(r.polygonMode)).murmur(),
            Record().u32(r.patchControlPoints).murmur(),
            Record().u8(r.depthBias.enabled).u8(0).u8(0).u8(0).f32(r.depthBias.biasConstantFactor)
                    .f32(r.depthBias.biasClamp).f32(r.depthBias.biasSlopeFactor).murmur(),
            Record().f32(r.lineWidth).murmur(),
    });
    const auto &d = o.depthStencil;
    const uint64_t depthStencil = combineAll({
            Record().u32(static_cast<uint32_t>(d.format)).murmur(),
            Record().u8(d.depthTestEnabled).murmur(),
            Record().u8(d.depthWritesEnabled).murmur(),
            Record().u32(static_cast<uint32_t>(d.depthCompareOperation)).murmur(),
            Record().u8(d.stencilTestEnabled).murmur(),
            stencilRecord(d.stencilFront).murmur(),
            stencilRecord(d.stencilBack).murmur(),
            Record().u8(d.resolveDepthStencil).murmur(),
    });
    const uint64_t multisample = combineAll({ Record().u32(static_cast<uint32_t>(o.multisample.samples)).murmur() });
    // One step for each target, in list order. A list without targets leaves 0, which is still
    // combined at the end. The zero bytes after the blending flag fill it up to four, so a target
    // takes 36 bytes.
    uint64_t colorBlend = 0;
    for (const VelGpu::RenderTargetOptions &t : o.colorBlend.renderTargets)
        colorBlend = referenceCombine(colorBlend, Record()
                                                          .u32(static_cast<uint32_t>(t.format))
                                                          .u32(t.writeMask)
                                                          .u8(t.blending.blendingEnabled).u8(0).u8(0).u8(0)
                                                          .u32(t.blending.color.operation)
                                                          .u32(t.blending.color.srcFactor)
                                                          .u32(t.blending.color.dstFactor)
                                                          .u32(t.blending.alpha.operation)
                                                          .u32(t.blending.alpha.srcFactor)
                                                          .u32(t.blending.alpha.dstFactor)
                                                          .murmur());
    return combineAll({ rasterizer, depthStencil, multisample, colorBlend });
}

// The seed is the length in bytes, not in words. An empty list gives 0: seed, tail and length are
// all 0, and the mixing steps keep a 0 at 0.
uint64_t referenceCode(const std::vector<uint32_t> &words)
{
    Bytes bytes;
    for (uint32_t word : words) {
        const Bytes b = littleEndian(word, 4);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return referenceMurmur(bytes, static_cast<uint32_t>(bytes.size()));
}

// Paths, reflected sets (bindings by number, count, type, stages, block size, then block type
// name), push-constant ranges, then the words: six stages in path order, then the five ray-tracing
// lists, each its length first.
uint64_t referenceProgram(const Brisel::ShaderProgram &program, const std::vector<uint32_t> &vertexWords,
                          const std::vector<uint32_t> &fragmentWords)
{
    // Six steps, one for each stage path, taken although the paths are empty. A program with a
    // path set would need its text here, so this reference fits programs like those from
    // makeProgram.
    uint64_t hash = 0;
    for (int stage = 0; stage < 6; ++stage)
        hash = referenceCombine(hash, referenceString(""));
    for (const Brisel::ResourceSet &set : program.resourceSets()) {
        // The set's number goes in before its bindings, so that the same binding in another set
        // gives another hash.
        hash = referenceCombine(hash, Record().u32(set.set).murmur());
        for (const Brisel::ResourceBinding &b : set.bindings) {
            // Five 32-bit numbers, 20 bytes, hashed as one record. The type name varies in length,
            // so it takes a step of its own through the string hash.
            hash = referenceCombine(hash, Record().u32(b.binding).u32(b.count).u32(b.type).u32(b.stages)
                                                  .u32(b.block.size).murmur());
            hash = referenceCombine(hash, referenceString(b.block.typeName));
        }
    }
    for (const VelGpu::PushConstantRange &range : program.pushConstantRanges())
        hash = referenceCombine(hash, Record().u32(range.offset).u32(range.size).u32(range.shaderStages).murmur());
    // Vertex and fragment words come first, then four stages without code. The words are gathered
    // in a separate hash that starts from 0 and enters the result as one value at the end.
    uint64_t code = combineAll({ referenceCode(vertexWords), referenceCode(fragmentWords), referenceCode({}),
                                 referenceCode({}), referenceCode({}), referenceCode({}) });
    // Each list contributes its length, here 0, and then its elements, of which there are none.
    for (int list = 0; list < 5; ++list)
        code = referenceCombine(code, 0);
    return referenceCombine(hash, code);
}

TEST(PipelineHashTest, MurmurHash2AMatchesTheReferenceForEveryTailLength)
{
    Bytes bytes;
    // Lengths 0 to 11 cover each remainder from 0 to 3 after no, one and two full words. The
    // buffer grows by one byte at the end of each round, so its size equals the length being
    // tested.
    for (int length = 0; length <= 11; ++length) {
        // The length itself is the seed that the keys use; the other two check that the seed is
        // honoured independently of the length.
        for (const uint32_t seed : { uint32_t(length), 0u, 0xdeadbeefu })
            EXPECT_EQ(Brisel::Render::murmurHash2A(bytes.data(), bytes.size(), seed), referenceMurmur(bytes, seed))
                    << "length " << length << ", seed " << seed;
        // The cast keeps the low eight bits: the first byte is 0x9d, the fourth 157 + 111 = 268,
        // which becomes 12.
        bytes.push_back(static_cast<uint8_t>(0x9d + 37 * length)); // high bits set in some bytes
    }
}

TEST(PipelineHashTest, CombineAndStringHashMatchTheReference)
{
    // The seeds run from 0 to all bits set, so the shifts and the wrapping sum are exercised at
    // both ends of the range.
    for (const uint64_t seed : { 0ull, 1ull, 0x0123456789abcdefull, ~0ull }) {
        for (const uint64_t value : { 0ull, 0xffull, 0xfedcba9876543210ull }) {
            uint64_t combined = seed;
            Brisel::Render::hashCombine(combined, value);
            EXPECT_EQ(combined, referenceCombine(seed, value)) << seed << " " << value;
        }
    }
    // The last text holds bytes above 0x7f, which catches an implementation that hashes signed
    // characters.
    for (const std::string text : { "", "a", "shaders/null.vert.spv", "\xff\x80" })
        EXPECT_EQ(Brisel::Render::hashString(text), referenceString(text)) << text;
}

TEST(PipelineHashTest, StateHashesMatchTheReference)
{
    const RenderStateSetOptions options = fullStates();
    const RenderStateSet states(options);
    EXPECT_EQ(Brisel::Render::hashRenderStateSet(states), referenceStates(options));

    // Defaults, one colour target without blending.
    RenderStateSetOptions defaults;
    // A second set, mostly at its defaults: it checks that values nobody has set enter the hash as
    // well, and that a list with one target is folded once.
    defaults.colorBlend.renderTargets = { { VelGpu::Format::B8G8R8A8_SRGB, 0xF, {} } };
    EXPECT_EQ(Brisel::Render::hashRenderStateSet(RenderStateSet(defaults)), referenceStates(defaults));
}

TEST(PipelineHashTest, ProgramAndKeyHashesMatchTheReference)
{
    const std::vector<uint32_t> vertex = loadWords("inputs.vert");
    const std::vector<uint32_t> fragment = loadWords("red.frag");
    const auto program = makeProgram("inputs.vert", "red.frag");
    // Makes sure that reflection found something. With no sets or bindings the loops in
    // referenceProgram would not run, and the comparison would hold without testing them.
    ASSERT_EQ(program->resourceSets().size(), 1u) << "the camera block";
    ASSERT_EQ(program->resourceSets()[0].bindings.size(), 1u);
    EXPECT_EQ(program->resourceSets()[0].bindings[0].block.typeName, "Camera");
    const uint64_t programHash = referenceProgram(*program, vertex, fragment);
    EXPECT_EQ(Brisel::Render::hashShaderProgram(*program), programHash);

    const VelGpu::VertexOptions format = meshFormat();
    uint64_t vertexHash = 0;
    // The zero after the format stands for the four bytes of padding that put the 64-bit offset at
    // position 16, which makes 24 bytes for each attribute. Attributes are folded first, then the
    // buffers into the same hash, at 12 bytes each.
    for (const VelGpu::VertexAttribute &a : format.attributes)
        vertexHash = referenceCombine(vertexHash, Record()
                                                          .u32(a.location)
                                                          .u32(a.binding)
                                                          .u32(static_cast<uint32_t>(a.format))
                                                          .u32(0)
                                                          .u64(a.offset)
                                                          .murmur());
    for (const VelGpu::VertexBufferLayout &l : format.buffers)
        vertexHash = referenceCombine(vertexHash, Record().u32(l.binding).u32(l.stride).u32(l.inputRate).murmur());

    const RenderStateSetOptions stateOptions = fullStates();
    const RenderStateSet states(stateOptions);
    // The two counts have different widths: samples is hashed from 4 bytes, views from 8. As the
    // length is the seed, using the same width for both would give other values.
    const uint64_t samples = Record().u32(4).murmur();
    const uint64_t views = Record().u64(2).murmur();
    // The order is vertex format, program, states, samples, views. The five hashes are folded in
    // one flat chain.
    EXPECT_EQ(PipelineKey(&format, program.get(), &states, 4, 2).hash,
              combineAll({ vertexHash, programHash, referenceStates(stateOptions), samples, views }));
    // Missing inputs are left out.
    EXPECT_EQ(PipelineKey(nullptr, program.get(), nullptr, 4, 2).hash, combineAll({ programHash, samples, views }));
    EXPECT_EQ(PipelineKey(&format, nullptr, nullptr, 4, 2).hash, combineAll({ vertexHash, samples, views }));
}

// Everything a key is made from, built from scratch each time.
struct KeyInputs {
    // Built anew by each test case, with its own program and states on the heap, so no two
    // instances share an address or see each other's changes.
    KeyInputs()
        : format(meshFormat())
        , program(makeProgram("inputs.vert", "red.frag"))
        , states(std::make_unique<RenderStateSet>(fullStates()))
    {
    }

    // The key is made again on each call, so a change applied to the members shows in the next
    // one. A reset states pointer or a cleared hasFormat is passed on as null, which is how an
    // input is left out.
    PipelineKey key() const { return PipelineKey(hasFormat ? &format : nullptr, program.get(), states.get(), samples, views); }

    VelGpu::VertexOptions format;
    bool hasFormat = true;
    std::unique_ptr<Brisel::SpirVSourceShaderProgram> program;
    std::unique_ptr<RenderStateSet> states;
    // The count handed to the key directly. It is independent of the one stored in the states,
    // which fullStates sets to Samples4.
    uint32_t samples = 1;
    uint64_t views = 1;
};

TEST(PipelineKeyTest, EachSingleChangeGivesANewKey)
{
    // The return type is spelt out because plain deduction would return a copy, and the setters
    // would then change a temporary instead of the inputs.
    const auto rasterizer = [](KeyInputs &in) -> Brisel::PrimitiveRasterizerState & {
        return in.states->primitiveRasterizerState();
    };
    const auto depthStencil = [](KeyInputs &in) -> Brisel::DepthStencilState & { return in.states->depthStencilState(); };
    // This one does return a copy, on purpose: the list is edited locally and has to be written
    // back with set, or the change has no effect.
    const auto targets = [](KeyInputs &in) {
        return in.states->colorBlendState().renderTargets.get();
    };
    struct Change {
        const char *name;
        std::function<void(KeyInputs &)> apply;
    };
    const std::vector<Change> changes = {
        { "line width", [&](KeyInputs &in) { rasterizer(in).lineWidth.set(2.0f); } },
        { "cull mode", [&](KeyInputs &in) { rasterizer(in).cullMode.set(VelGpu::CullModeFlagBits::Front); } },
        { "depth bias slope", [&](KeyInputs &in) {
             // The property holds the whole struct, so one field is changed by reading it, editing
             // the copy and setting it again. The other fields keep their values from fullStates.
             VelGpu::DepthBiasOptions bias = rasterizer(in).depthBias.get();
             bias.biasSlopeFactor = 2.0f;
             rasterizer(in).depthBias.set(bias);
         } },
        { "stencil front write mask", [&](KeyInputs &in) {
             VelGpu::StencilOperationOptions stencil = depthStencil(in).stencilFront.get();
             // One bit away from the 0x0F in fullStates; the back compare mask below likewise goes
             // from 0xF0 to 0xF1. A hash that skipped the masks would not notice.
             stencil.writeMask = 0x0E;
             depthStencil(in).stencilFront.set(stencil);
         } },
        { "stencil back compare mask", [&](KeyInputs &in) {
             VelGpu::StencilOperationOptions stencil = depthStencil(in).stencilBack.get();
             stencil.compareMask = 0xF1;
             depthStencil(in).stencilBack.set(stencil);
         } },
        { "depth compare", [&](KeyInputs &in) { depthStencil(in).depthCompareOperation.set(VelGpu::CompareOperation::Less); } },
        { "colour write mask", [&](KeyInputs &in) {
             auto list = targets(in);
             // The second target starts with 0x7, so this adds the fourth channel.
             list[1].writeMask = 0xF;
             in.states->colorBlendState().renderTargets.set(list);
         } },
        { "blend factor", [&](KeyInputs &in) {
             auto list = targets(in);
             list[0].blending.alpha.dstFactor = 7;
             in.states->colorBlendState().renderTargets.set(list);
         } },
        { "colour targets reordered", [&](KeyInputs &in) {
             auto list = targets(in);
             // The same two targets with nothing edited, so a new key can come only from their
             // order.
             std::swap(list[0], list[1]);
             in.states->colorBlendState().renderTargets.set(list);
         } },
        { "set's sample count", [&](KeyInputs &in) {
             // The sample count passed to the key stays 1. This change reaches the key through the
             // hash of the states, while "sample count" below changes the argument itself.
             in.states->multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples8);
         } },
        { "view count", [](KeyInputs &in) { in.views = 2; } },
        { "sample count", [](KeyInputs &in) { in.samples = 4; } },
        { "words of an in-memory program", [](KeyInputs &in) { in.program->fragmentShaderSource.set(loadWords("green.frag")); } },
        { "stage path", [](KeyInputs &in) { in.program->geometryShader.set("other.geom.spv"); } },
        { "attribute offset", [](KeyInputs &in) { in.format.attributes[2].offset = 4; } },
        { "attribute format", [](KeyInputs &in) { in.format.attributes[1].format = VelGpu::Format::R32G32B32_SFLOAT; } },
        { "buffer stride", [](KeyInputs &in) { in.format.buffers[0].stride = 24; } },
        { "input rate", [](KeyInputs &in) { in.format.buffers[1].inputRate = 0; } },
        { "no vertex format", [](KeyInputs &in) { in.hasFormat = false; } },
        { "no states", [](KeyInputs &in) { in.states.reset(); } },
    };

    // The unchanged key goes in first and each new one is added after its checks. A change is thus
    // compared with the original and with the changes before it, which makes the keys differ
    // pairwise.
    std::vector<std::pair<std::string, uint64_t>> seen{ { "unchanged", KeyInputs().key().hash } };
    for (const Change &change : changes) {
        // Fresh inputs for each change, so that changes do not pile up and a new key is due to the
        // one just applied.
        KeyInputs inputs;
        change.apply(inputs);
        const uint64_t hash = inputs.key().hash;
        for (const auto &[name, other] : seen)
            EXPECT_NE(hash, other) << change.name << " gives the key of " << name;
        seen.emplace_back(change.name, hash);
    }
}

TEST(PipelineKeyTest, EqualInputsBuiltSeparatelyGiveEqualKeys)
{
    // Two instances with equal contents at different addresses: equal keys mean that no pointer
    // value entered the hash.
    const KeyInputs first;
    const KeyInputs second;
    EXPECT_EQ(first.key(), second.key());

    // A set built with options and one whose values were set one by one (so that other states
    // count as present) hash alike: presence takes no part.
    KeyInputs byHand;
    const RenderStateSetOptions options = fullStates();
    // Starts from a default set and fills it in two ways, by assigning whole states taken from a
    // temporary set and by setting single properties. The values end up as in fullStates.
    byHand.states = std::make_unique<RenderStateSet>();
    byHand.states->primitiveRasterizerState() = RenderStateSet(options).primitiveRasterizerState();
    byHand.states->multisampleState().samples.set(options.multisample.samples);
    byHand.states->depthStencilState() = RenderStateSet(options).depthStencilState();
    byHand.states->colorBlendState().renderTargets.set(options.colorBlend.renderTargets);
    EXPECT_EQ(byHand.key(), first.key());

    // Writing the same words again leaves the program's hash as it was.
    byHand.program->fragmentShaderSource.set(loadWords("green.frag"));
    // The words pass through green.frag and come back, so a hash kept from the step between would
    // differ here. The key has to follow the present contents, not the number of writes.
    byHand.program->fragmentShaderSource.set(loadWords("red.frag"));
    EXPECT_EQ(byHand.key(), first.key());
}

} // namespace
} // namespace OkrelTest
