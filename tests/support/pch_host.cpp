// Compiled only to build each label's precompiled test header (cmake/Layers.cmake).
