/*
 * Fills the resolver with the model's component types and property keys, reading each table up to
 * its null name.
 */
#include "modelsysobj/ModelProfileResolver.h"

#include "modelsysobj/ModelTypes.h"

ModelProfileResolver::ModelProfileResolver()
{
    for (const sp::model::NamedValue* t = sp::model::kComponentTypes; t->name; ++t)
        setComponentType(t->name, t->value);
    for (const sp::model::NamedValue* k = sp::model::kPropertyKeys; k->name; ++k)
        setPropertyKey(k->name, k->value);
}
