#pragma once
// The model's name resolver: the built-in names of the tree plus this
// chassis' component types and property keys.

#include "objtree/NameResolver.h"

class ModelProfileResolver : public sp::sysobj::NameResolver {
public:
    ModelProfileResolver();
    ~ModelProfileResolver() override = default;
};
