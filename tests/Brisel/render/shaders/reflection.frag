#version 450
// Fragment stage of the reflection fixture: samplers, arrays, a storage block and push constants.

layout(location = 0) in vec3 normal;
layout(location = 1) in vec2 texCoord;
layout(location = 0) out vec4 color;

layout(set = 1, binding = 0) uniform BriselCamera {
    mat4 view;
    mat4 projection;
    vec3 position;
} camera;

layout(set = 2, binding = 1) uniform sampler2D diffuseTexture;
layout(set = 2, binding = 2) uniform sampler2D shadowMaps[4];
layout(set = 2, binding = 3) uniform sampler2D grid[2][3];

struct Light {
    vec4 color;
    vec3 direction;
    float intensity;
};

layout(set = 3, binding = 0) readonly buffer SceneLights {
    uint count;
    Light lights[8];
} sceneLights;

layout(push_constant) uniform Tint {
    layout(offset = 16) vec4 tint;
    float strength;
} tintBlock;

void main()
{
    vec4 sum = texture(diffuseTexture, texCoord) + texture(shadowMaps[1], texCoord) + texture(grid[1][2], texCoord);
    for (uint i = 0; i < sceneLights.count; ++i)
        sum += sceneLights.lights[i].color * sceneLights.lights[i].intensity;
    color = sum * tintBlock.tint * tintBlock.strength + vec4(normal + camera.position, 1.0);
}
