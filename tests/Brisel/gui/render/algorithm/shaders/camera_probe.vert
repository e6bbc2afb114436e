#version 450
#extension GL_EXT_multiview : require
// The whole target, coloured by the translation of the view matrix of the eye's camera block: the
// block is declared over both eyes, so view 1 reads the second half of the buffer.
layout(set = 1, binding = 0) uniform ProbeCamera { mat4 matrices[14]; } camera;
layout(location = 0) out vec4 probe;
void main()
{
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    probe = vec4(camera.matrices[gl_ViewIndex * 7][3].xyz, 1.0);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.5, 1.0);
}
