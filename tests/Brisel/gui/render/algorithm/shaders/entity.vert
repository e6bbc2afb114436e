#version 450
// A full-screen triangle placed by the entity's model matrix, the block every forward draw binds at set 0.
layout(set = 0, binding = 0) uniform TestEntity { mat4 model; } entity;
void main()
{
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = entity.model * vec4(corner * 2.0 - 1.0, 0.5, 1.0);
}
