#version 450

// Writes nothing: the stand-in vertex stage of pipelines that only need a valid program.
void main()
{
}
