#version 450
// Writes what it reads from each block of the convention into one pixel of its row: the model
// matrix's translation, the first light, the light count and the first light's position, the
// material's uniform block, and the material's texture.
struct Light {
    vec4 color;
    vec3 direction;
    float intensity;
    uint type;
    float parameter1;
    float parameter2;
    float parameter3;
    vec3 direction2;
    float angle;
    vec3 worldPosition;
    float padding;
};
layout(set = 0, binding = 0) uniform TestEntity { mat4 model; } entity;
layout(set = 2, binding = 0) uniform TestLights { Light lights[8]; int count; } lights;
layout(set = 3, binding = 1) uniform TestMaterial { vec4 tint; vec4 second; } material;
layout(set = 4, binding = 0) uniform sampler2D materialTexture;
layout(location = 0) out vec4 fragColor;
void main()
{
    const int x = int(gl_FragCoord.x);
    if (x == 0)
        fragColor = entity.model[3];
    else if (x == 1)
        fragColor = lights.lights[0].color;
    else if (x == 2)
        fragColor = vec4(float(lights.count) / 10.0, lights.lights[0].worldPosition);
    else if (x == 3)
        fragColor = material.tint;
    else if (x == 4)
        fragColor = material.second;
    else
        fragColor = texture(materialTexture, vec2(0.5));
}
