#version 450

// Two triangles over the whole viewport, drawn as six vertices without a vertex buffer. Vulkan's y
// points down, so texture coordinate (0, 0) lands on the top-left corner. Serves both the
// single-layer and the anaglyph compositing.

layout(location = 0) out vec3 position; // matches the fragment stages' input; never written
layout(location = 1) out vec2 texCoord;

const vec2 positions[6] = vec2[](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0),
                                 vec2(1.0, 1.0), vec2(1.0, -1.0), vec2(-1.0, -1.0));
const vec2 texCoords[6] = vec2[](vec2(0.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0),
                                 vec2(1.0, 1.0), vec2(1.0, 0.0), vec2(0.0, 0.0));

void main()
{
    texCoord = texCoords[gl_VertexIndex];
    gl_Position = vec4(positions[gl_VertexIndex], 0.5, 1.0);
}
