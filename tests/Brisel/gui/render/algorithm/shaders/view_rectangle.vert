#version 450
// A rectangle over the left three quarters and the top half of the target, drawn as six vertices
// without inputs; its edges lie on pixel boundaries of an 8 x 6 target.
const vec2 corners[6] = vec2[](vec2(-1.0, -1.0), vec2(-1.0, 0.0), vec2(0.5, 0.0),
                               vec2(0.5, 0.0), vec2(0.5, -1.0), vec2(-1.0, -1.0));
void main()
{
    gl_Position = vec4(corners[gl_VertexIndex], 0.5, 1.0);
}
