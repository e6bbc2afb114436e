#version 450
#extension GL_EXT_multiview : require

#include "phong.frag.glsl"
