#version 450
layout(location = 0) in vec3 normal;
layout(location = 1) in vec2 texCoord;
layout(location = 0) out vec4 color;

layout(set = 2, binding = 0) uniform Material {
    vec4 diffuse;
} material;
layout(set = 2, binding = 1) uniform sampler2D diffuseMap;

struct Light {
    vec4 direction;
    vec4 color;
};
layout(set = 3, binding = 0) readonly buffer Lights {
    Light lights[];
};

void main()
{
    vec3 lit = max(dot(normalize(normal), -lights[0].direction.xyz), 0.0) * lights[0].color.rgb;
    color = vec4(lit, 1.0) * material.diffuse * texture(diffuseMap, texCoord);
}
