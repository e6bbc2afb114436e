// Both eyes' camera records, filled by the framework at set 1: the left eye (view 0) first, then the
// right eye (view 1). Every program shader draws both eyes in one multiview pass and picks its eye
// with gl_ViewIndex.
struct EyeCamera {
    mat4 viewMatrix;
    mat4 inverseViewMatrix;
    mat4 projectionMatrix;
    mat4 inverseProjectionMatrix;
    mat4 viewProjectionMatrix;
    mat4 inverseViewProjectionMatrix;
    mat4 viewportMatrix;
};

layout(set = 1, binding = 0) uniform StereoCamera {
    EyeCamera eyes[2];
} camera;
