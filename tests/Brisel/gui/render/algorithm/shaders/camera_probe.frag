#version 450
// The translation of the first eye block's view matrix over the left half of an 8-pixel-wide target
// and the second eye block's over the right half: the block is declared over both eyes.
layout(set = 1, binding = 0) uniform ProbeCamera { mat4 matrices[14]; } camera;
layout(location = 0) out vec4 color;
void main()
{
    const int eye = gl_FragCoord.x < 4.0 ? 0 : 1;
    color = vec4(camera.matrices[eye * 7][3].xyz, 1.0);
}
