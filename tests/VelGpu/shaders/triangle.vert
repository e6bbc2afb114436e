#version 450

// A triangle over the centre of the target that leaves its corners uncovered.
const vec2 positions[3] = vec2[](vec2(-0.6, -0.6), vec2(0.6, -0.6), vec2(0.0, 0.6));

void main()
{
    gl_Position = vec4(positions[gl_VertexIndex % 3], 0.0, 1.0);
}
