#version 450

// Red and green from the left eye, blue from a weighted grey of the right eye.

layout(set = 0, binding = 0) uniform sampler2DArray colorTexture;

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;

layout(location = 0) out vec4 fragColor;

void main()
{
    const vec3 left = texture(colorTexture, vec3(texCoord, 0.0)).rgb;
    const vec3 right = texture(colorTexture, vec3(texCoord, 1.0)).rgb;
    fragColor = vec4(left.r, left.g, dot(right, vec3(0.15, 0.15, 0.7)), 1.0);
}
