#version 450
// Breaks the convention twice (the entity block in set 3, a texture beside the lights block) and
// gives its material a storage buffer, which materials do not bind.
layout(set = 3, binding = 0) uniform MisplacedEntity { mat4 model; } entity;
layout(set = 2, binding = 0) uniform TestLights { vec4 color; int count; } lights;
layout(set = 2, binding = 1) uniform sampler2D shadow;
layout(set = 4, binding = 0) uniform TestMaterial { vec4 tint; } material;
layout(set = 4, binding = 1) readonly buffer StoredMaterial { vec4 tint; } stored;
layout(set = 5, binding = 0) uniform AppMaterial { vec4 tint; } reserved;
layout(set = 1, binding = 0) uniform TestCamera { mat4 view; } camera;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = entity.model[0] + lights.color + texture(shadow, vec2(0.5)) + material.tint + stored.tint
            + reserved.tint
            + camera.view[0];
}
