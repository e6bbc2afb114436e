#version 450

// An image over the whole viewport, six vertices without a vertex buffer; texture coordinate
// (0, 0) lands on the top-left corner.

layout(location = 0) out vec2 texCoord;

const vec2 positions[6] = vec2[](vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0),
                                 vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main()
{
    const vec2 position = positions[gl_VertexIndex];
    texCoord = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
