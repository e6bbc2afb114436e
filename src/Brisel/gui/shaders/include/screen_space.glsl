// Pixel positions of clip positions and back; needs the camera block.

// The pixel position of a clip position.
vec2 viewport(vec4 clipPosition)
{
    return (camera.viewportMatrix * (clipPosition / clipPosition.w)).xy;
}

// The clip position of the given depth and w whose pixel position is pixel.
vec4 unproject(vec2 pixel, float z, float w)
{
    const vec2 resolution = 2.0 * vec2(camera.viewportMatrix[0][0], camera.viewportMatrix[1][1]);
    return vec4(((pixel / resolution) * 2.0 - 1.0) * w, z, w);
}
