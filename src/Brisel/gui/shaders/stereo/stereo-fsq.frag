#version 450

// Shows one eye's layer of the two-layer stereo image.

layout(set = 0, binding = 0) uniform sampler2DArray colorTexture;

layout(push_constant) uniform PushConstants {
    int arrayLayer;
} pushConstants;

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(colorTexture, vec3(texCoord, float(pushConstants.arrayLayer))).rgb, 1.0);
}
