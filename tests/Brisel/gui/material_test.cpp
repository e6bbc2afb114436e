/*
 * Checks how a material stores its textures, uniform buffers, program and callback, and when it
 * announces a change. Most tests go through CountedMaterial and compare its running count after
 * each step, so the steps depend on their order. Shader programs have their changed signal emitted
 * by hand, which shows whether the material is still connected to them.
 */
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelBindings/binding.h>

#include <gtest/gtest.h>

using namespace Brisel;

namespace {

using Textures = std::vector<Material::BindingAndTexture>;
using Buffers = std::vector<Material::BindingAndUBO>;

// The connected slot keeps this, so the object has to stay where it was constructed: a copied or
// moved one would not be counted properly.
struct CountedMaterial {
    Material material;
    int changes = 0;
    CountedMaterial()
    {
        material.changed.connect([this](Material *m) {
            EXPECT_EQ(m, &material);
            ++changes;
        });
    }
};

TEST(Material, Defaults)
{
    Material material;
    EXPECT_EQ(material.shaderProgram.get(), nullptr);
    EXPECT_TRUE(material.textures.get().empty());
    EXPECT_TRUE(material.uniformBuffers.get().empty());
    EXPECT_FALSE(material.uboDataCallback());
    EXPECT_TRUE(material.byteBlocks().empty());
    Material other;
    EXPECT_EQ(&material.byteBlocks(), &other.byteBlocks()); // one list shared by every material
}

TEST(Material, SetTextureReplacesByBindingOrAppends)
{
    // Declared before the material, which keeps plain pointers to them, so they are destroyed
    // after it.
    Texture2D a, b, c;
    CountedMaterial counted;
    Material &material = counted.material;
    material.setTexture(2, 0, &a);
    material.setTexture(2, 1, &b);
    material.setTexture(2, 0, &c);
    // The first two numbers form the key. Setting (2, 0) again replaces &a by &c in its old place,
    // so the entry stays ahead of (2, 1).
    EXPECT_EQ(material.textures.get(), (Textures{ { 2, 0, &c }, { 2, 1, &b } }));
    EXPECT_EQ(counted.changes, 3);

    material.setTexture(2, 0, &c); // the same texture again
    EXPECT_EQ(counted.changes, 3);
    material.setTexture(3, 0, nullptr); // stored like any other pointer
    EXPECT_EQ(material.textures.get(), (Textures{ { 2, 0, &c }, { 2, 1, &b }, { 3, 0, nullptr } }));
    EXPECT_EQ(counted.changes, 4);
}

TEST(Material, SetUniformBufferReplacesBufferAndOffset)
{
    Buffer u, v;
    CountedMaterial counted;
    Material &material = counted.material;
    material.setUniformBuffer(3, 0, &u, 0);
    material.setUniformBuffer(3, 0, &u, 64);
    // The stored entry has the offset before the buffer, the reverse of the setter's argument
    // order.
    EXPECT_EQ(material.uniformBuffers.get(), (Buffers{ { 3, 0, 64, &u } }));
    // The second call changed only the offset, from 0 to 64, and that counts as a change.
    EXPECT_EQ(counted.changes, 2);

    material.setUniformBuffer(3, 1, &v, 0);
    material.setUniformBuffer(3, 0, &v, 64);
    material.setUniformBuffer(3, 0, &v, 64);
    EXPECT_EQ(material.uniformBuffers.get(), (Buffers{ { 3, 0, 64, &v }, { 3, 1, 0, &v } }));
    // Of the last three calls one appends, one swaps the buffer and one repeats what is stored, so
    // the count rises by two.
    EXPECT_EQ(counted.changes, 4);
}

TEST(Material, BoundListsThrowAndLeaveTheMaterialUnchanged)
{
    Texture2D texture;
    Buffer buffer;
    CountedMaterial counted;
    Material &material = counted.material;
    VelBindings::Property<Textures> textureSource{ Textures{ { 2, 0, &texture } } };
    VelBindings::Property<Buffers> bufferSource{ Buffers{ { 2, 1, 16, &buffer } } };
    VelBindings::Property<ShaderProgram *> programSource{ nullptr };
    material.textures.setUpdater(VelBindings::makeBinding(textureSource));
    material.uniformBuffers.setUpdater(VelBindings::makeBinding(bufferSource));
    material.shaderProgram.setUpdater(VelBindings::makeBinding(programSource));
    // Taken after the bindings are in place, because installing them may itself announce changes.
    const int changes = counted.changes;

    try {
        material.setTexture(2, 0, nullptr);
        // FAIL leaves the test here if no exception came.
        FAIL() << "a bound textures list accepted a texture";
    } catch (const VelBindings::ReadOnlyProperty &error) {
        // Pins the library's exact wording, so a change to that message shows up here.
        EXPECT_STREQ(error.what(), "Cannot set value on a read-only property. This property likely holds the result "
                                   "of a binding expression.");
    }
    EXPECT_THROW(material.setUniformBuffer(2, 1, nullptr, 0), VelBindings::ReadOnlyProperty);
    // May be destroyed before the material, as the refused set never stores its address.
    SpirVSourceShaderProgram program;
    EXPECT_THROW(material.shaderProgram.set(&program), VelBindings::ReadOnlyProperty);

    EXPECT_EQ(material.textures.get(), (Textures{ { 2, 0, &texture } }));
    EXPECT_EQ(material.uniformBuffers.get(), (Buffers{ { 2, 1, 16, &buffer } }));
    EXPECT_EQ(material.shaderProgram.get(), nullptr);
    EXPECT_EQ(counted.changes, changes);
}

TEST(Material, ForwardsChangesOfItsCurrentProgramOnly)
{
    SpirVSourceShaderProgram p, q;
    CountedMaterial counted;
    Material &material = counted.material;
    material.shaderProgram.set(&p);
    EXPECT_EQ(counted.changes, 1);
    p.changed.emit(&p);
    EXPECT_EQ(counted.changes, 2);

    material.shaderProgram.set(&q);
    EXPECT_EQ(counted.changes, 3);
    p.changed.emit(&p);
    // Switching to q must also drop the connection to p, so p's signal no longer counts.
    EXPECT_EQ(counted.changes, 3);
    q.changed.emit(&q);
    EXPECT_EQ(counted.changes, 4);

    material.shaderProgram.set(nullptr);
    q.changed.emit(&q);
    // The fifth change is the switch to null; q's signal after it adds nothing.
    EXPECT_EQ(counted.changes, 5);
}

TEST(Material, UboDataCallbackIsAlwaysAnnounced)
{
    CountedMaterial counted;
    Material &material = counted.material;
    material.setUboDataCallback([](uint32_t set, uint32_t binding) { return std::vector<uint8_t>{ uint8_t(set), uint8_t(binding) }; });
    EXPECT_EQ(counted.changes, 1);
    // Calls the stored function directly to show that set and binding arrive in that order.
    EXPECT_EQ(material.uboDataCallback()(2, 5), (std::vector<uint8_t>{ 2, 5 }));

    material.setUboDataCallback({});
    EXPECT_EQ(counted.changes, 2);
    EXPECT_FALSE(material.uboDataCallback());
    material.setUboDataCallback({});
    // Replacing an empty callback by an empty one still counts, unlike the texture and buffer
    // setters, which stay silent on a repeat.
    EXPECT_EQ(counted.changes, 3);
}

TEST(Material, AnnouncesItsDestructionFirst)
{
    // Lives outside the inner block so that it can still emit once the material is gone.
    SpirVSourceShaderProgram program;
    Material *seen = nullptr;
    {
        Material material;
        material.shaderProgram.set(&program);
        material.aboutToBeDestroyed.connect([&](Material *m) {
            seen = m;
            EXPECT_EQ(m->shaderProgram.get(), &program); // still whole
        });
    }
    // Only a flag by now: the material it points to is destroyed, so it must not be dereferenced.
    EXPECT_NE(seen, nullptr);
    program.changed.emit(&program); // the destroyed material no longer listens
}

} // namespace
