// The frustum view's camera: the top view's projection x view (set 4, binding 0, 64 bytes), shared
// by both eyes, so that the eyes' frustums are seen from outside.
layout(set = 4, binding = 0) uniform FrustumMatrixMaterial {
    mat4 viewProjection;
} frustumView;
