// The camera block every camera-aware module declares the same way; viewportMatrix maps normalised
// device coordinates to pixels.
layout(set = 1, binding = 0) uniform BriselCamera {
    mat4 viewMatrix;
    mat4 inverseViewMatrix;
    mat4 projectionMatrix;
    mat4 inverseProjectionMatrix;
    mat4 viewProjectionMatrix;
    mat4 inverseViewProjectionMatrix;
    mat4 viewportMatrix;
} camera;
