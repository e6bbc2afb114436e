#version 450
#extension GL_EXT_multiview : require
// One colour per eye layer.
layout(location = 0) out vec4 color;
void main()
{
    color = gl_ViewIndex == 0 ? vec4(0.8, 0.2, 0.4, 1.0) : vec4(0.2, 0.6, 1.0, 1.0);
}
