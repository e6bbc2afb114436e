#version 450
#extension GL_EXT_multiview : require

// Each layer of a multiview pass gets its own colour: red, blue, then green for any further layer.
layout(location = 0) out vec4 outColor;

void main()
{
    const vec4 colors[3] = vec4[](vec4(1.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 1.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0));
    outColor = colors[min(gl_ViewIndex, 2)];
}
