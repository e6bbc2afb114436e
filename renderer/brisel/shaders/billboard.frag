#version 450

// The cursor image (set 4, binding 0) tinted by the cursor's colour; alpha is the image's times
// the colour's.

#include "color_block.glsl"

layout(set = 4, binding = 0) uniform sampler2D cursorTexture;

layout(location = 0) in vec2 texCoord;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = texture(cursorTexture, texCoord) * material.color;
}
